#include "printing/printer_choices.h"

#include "app/settings_store.h"
#include "platform/platform.h"

#include <QPrinterInfo>
#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace quillet {

namespace {

// One value listing the printers that turn pages, not a key per printer: a printer's name may
// hold the store's group separators ("\\server\label"), and the Windows registry would take "HP"
// and "hp", two printers to the spooler, for one key.
const QString ROTATE_KEY = QStringLiteral("rotate_to_fit");
// The printers printed to with crisp black and white ticked, and those with it unticked: the
// default differs from printer to printer, so both choices are kept.
const QString CRISP_ON_KEY = QStringLiteral("crisp_black_and_white");
const QString CRISP_OFF_KEY = QStringLiteral("crisp_black_and_white_off");

// Adds printer_name to the list under key, or takes it out.
void set_listed(QSettings& settings, const QString& key, const QString& printer_name, bool listed)
{
    QStringList printers = settings.value(key).toStringList();
    if (printers.contains(printer_name, Qt::CaseSensitive) == listed)
        return;
    if (listed)
        printers << printer_name;
    else
        printers.removeAll(printer_name);
    if (printers.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, printers);
}

} // namespace

bool remembered_rotate_to_fit(const QString& printer_name)
{
    const QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    return settings.value(ROTATE_KEY).toStringList().contains(printer_name, Qt::CaseSensitive);
}

void remember_rotate_to_fit(const QString& printer_name, bool rotate)
{
    QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    set_listed(settings, ROTATE_KEY, printer_name, rotate);
}

bool crisp_black_and_white_by_default(std::optional<bool> colour, const QList<int>& resolutions)
{
    if (colour.value_or(true) || resolutions.isEmpty())
        return false;
    return std::all_of(resolutions.begin(), resolutions.end(), [](int dpi) { return dpi <= CRISP_MAX_DPI; });
}

bool crisp_black_and_white_by_default(const Platform& platform, const QString& printer_name)
{
    // The spooler's resolution of the printer's default settings when it gives one: a label
    // printer may list a finer mode (203 x 406 dpi) that jobs must ask for. Otherwise the
    // resolutions CUPS lists (Qt reads one number from each, the first).
    const std::optional<QSize> resolution = platform.printer_resolution(printer_name);
    return crisp_black_and_white_by_default(
        platform.printer_has_colour(printer_name),
        resolution ? QList<int>{resolution->width(), resolution->height()}
                   : QPrinterInfo::printerInfo(printer_name).supportedResolutions());
}

bool remembered_crisp_black_and_white(const QString& printer_name, bool by_default)
{
    const QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    if (settings.value(CRISP_ON_KEY).toStringList().contains(printer_name, Qt::CaseSensitive))
        return true;
    if (settings.value(CRISP_OFF_KEY).toStringList().contains(printer_name, Qt::CaseSensitive))
        return false;
    return by_default;
}

void remember_crisp_black_and_white(const QString& printer_name, bool crisp)
{
    QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    set_listed(settings, CRISP_ON_KEY, printer_name, crisp);
    set_listed(settings, CRISP_OFF_KEY, printer_name, !crisp);
}

} // namespace quillet
