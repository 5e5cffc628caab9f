#include "printing/printer_choices.h"

#include "app/settings_store.h"

#include <QSettings>
#include <QStringList>

namespace quillet {

namespace {

// One value listing the printers that turn pages, not a key per printer: a printer's name may
// hold the store's group separators ("\\server\label"), and the Windows registry would take "HP"
// and "hp", two printers to the spooler, for one key.
const QString ROTATE_KEY = QStringLiteral("rotate_to_fit");

} // namespace

bool remembered_rotate_to_fit(const QString& printer_name)
{
    const QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    return settings.value(ROTATE_KEY).toStringList().contains(printer_name, Qt::CaseSensitive);
}

void remember_rotate_to_fit(const QString& printer_name, bool rotate)
{
    QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    QStringList printers = settings.value(ROTATE_KEY).toStringList();
    if (printers.contains(printer_name, Qt::CaseSensitive) == rotate)
        return;
    if (rotate)
        printers << printer_name;
    else
        printers.removeAll(printer_name);
    if (printers.isEmpty())
        settings.remove(ROTATE_KEY);
    else
        settings.setValue(ROTATE_KEY, printers);
}

} // namespace quillet
