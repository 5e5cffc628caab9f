#include "printing/printer_discovery.h"

#include "app/failure.h"
#include "app/version.h"
#include "platform/platform.h"

#include <QMessageBox>

#include <algorithm>
#include <string>
#include <vector>

namespace quillet {

namespace {

// Appends each non-blank name not yet listed, exactly as given: the toolkit finds a printer only by
// its exact name, so a trimmed one would name no printer. Names differing only in case or white
// space are distinct printers.
void append_names(QStringList& list, const QStringList& names)
{
    for (const QString& name : names) {
        if (!name.trimmed().isEmpty() && !list.contains(name, Qt::CaseSensitive))
            list << name;
    }
}

// Lower-cased code points: the order must not depend on the user's locale, and UTF-16 unit order
// would put supplementary characters before U+E000..U+FFFF.
std::u32string sort_key(const QString& name)
{
    const QString lower = name.toLower();
    std::u32string key;
    key.reserve(size_t(lower.size()));
    for (char32_t c : lower.toUcs4())
        key.push_back(c);
    return key;
}

} // namespace

std::optional<QString> _windows_default_printer_name(const Platform& platform)
{
    const std::optional<QString> answer = platform.spooler_default_printer();
    if (!answer || answer->isEmpty())
        return std::nullopt;
    // Trimmed only to tell a blank answer; a real name stays exactly as the spooler gives it.
    if (answer->trimmed().isEmpty())
        return QString();
    return answer;
}

std::optional<QString> default_printer_name(const Platform& platform)
{
    if (const auto spooler = _windows_default_printer_name(platform); spooler && !spooler->isEmpty())
        return spooler;
    if (const auto toolkit = platform.toolkit_default_printer(); toolkit && !toolkit->isEmpty())
        return toolkit;
    return std::nullopt;
}

PrinterList _available_printers(const Platform& platform)
{
    const std::optional<QString> default_name = default_printer_name(platform);
    if (!default_name)
        throw Failure(NO_DEFAULT_PRINTER_TEXT);

    QStringList found;
    if (const auto spooler = platform.spooler_printers())
        append_names(found, *spooler);
    append_names(found, platform.toolkit_printers());

    struct Entry {
        std::u32string key;
        QString name;
    };
    std::vector<Entry> others;
    for (const QString& name : found) {
        if (name != *default_name)
            others.push_back({sort_key(name), name});
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });

    PrinterList list;
    list.default_name = *default_name;
    list.names << *default_name;
    for (const Entry& entry : others)
        list.names << entry.name;
    return list;
}

namespace {

const QString WINDOWS_ONLY_BUTTON_TEXT =
    QStringLiteral("Este botão foi preparado para Windows / This button was prepared for Windows.");

// Starts the system's printing preferences for printer_name; failed_text (followed by a blank line)
// leads the box of a failure to start.
void start_printer_preferences(Platform& platform, QWidget* parent, const QString& printer_name,
                               const QString& failed_text)
{
    // By full path: Windows would look a bare rundll32.exe up in the program's and the current
    // folder before the system's, and start whatever it found there.
    const std::optional<QString> system_folder = platform.system_folder();
    if (!system_folder || system_folder->isEmpty()) {
        QMessageBox::critical(parent, APP_NAME,
                              failed_text + QStringLiteral("\n\n") +
                                  QStringLiteral("A pasta do sistema do Windows não foi encontrada / "
                                                 "The Windows system folder was not found."));
        return;
    }
    QString error;
    const QStringList arguments{QStringLiteral("printui.dll,PrintUIEntry"), QStringLiteral("/e"),
                                QStringLiteral("/n"), printer_name};
    const QString program = *system_folder + QStringLiteral("\\rundll32.exe");
    if (!platform.start_detached(program, arguments, QString(), &error))
        QMessageBox::critical(parent, APP_NAME, failed_text + QStringLiteral("\n\n") + error);
}

} // namespace

void open_default_printer_preferences(Platform& platform, QWidget* parent)
{
    if (!platform.is_windows()) {
        QMessageBox::warning(parent, APP_NAME, WINDOWS_ONLY_BUTTON_TEXT);
        return;
    }
    // The spooler's own default only: the preferences dialog is the spooler's, for a printer it knows.
    const std::optional<QString> name = _windows_default_printer_name(platform);
    if (!name || name->isEmpty()) {
        QMessageBox::warning(parent, APP_NAME, NO_DEFAULT_PRINTER_TEXT);
        return;
    }
    start_printer_preferences(platform, parent, *name,
                              QStringLiteral("Não foi possível abrir as preferências da impressora padrão / "
                                             "Could not open the default printer preferences."));
}

void open_printer_preferences(Platform& platform, QWidget* parent, const QString& printer_name)
{
    if (!platform.is_windows()) {
        QMessageBox::warning(parent, APP_NAME, WINDOWS_ONLY_BUTTON_TEXT);
        return;
    }
    start_printer_preferences(platform, parent, printer_name,
                              QStringLiteral("Não foi possível abrir as preferências da impressora "
                                             "selecionada / Could not open the selected printer's "
                                             "preferences."));
}

} // namespace quillet
