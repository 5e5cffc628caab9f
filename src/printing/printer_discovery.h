#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace quillet {

class Platform;

// The printers the dialog offers: distinct names, the default printer first.
struct PrinterList {
    QStringList names;
    QString default_name;
};

inline const QString NO_DEFAULT_PRINTER_TEXT = QStringLiteral(
    "Nenhuma impressora padrão foi encontrada no Windows / No default Windows printer was found.");

// The spooler's default printer, exactly as the spooler names it; nullopt when the spooler has none
// or cannot be asked. A name of white space only comes back empty, which every caller takes as no
// default.
std::optional<QString> _windows_default_printer_name(const Platform& platform);

// The spooler's default when it names one, else the toolkit's default as the toolkit gives it;
// nullopt when neither names a printer.
std::optional<QString> default_printer_name(const Platform& platform);

// Spooler and toolkit names merged and ordered, blank ones dropped and the others kept exactly as
// given; throws Failure when there is no default printer.
PrinterList _available_printers(const Platform& platform);

// Opens the system's printing preferences for the spooler's default printer; reports its own failures
// in boxes parented to parent.
void open_default_printer_preferences(Platform& platform, QWidget* parent);

// The same for printer_name, exactly as given (the print options dialog's chosen printer).
void open_printer_preferences(Platform& platform, QWidget* parent, const QString& printer_name);

} // namespace quillet
