#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quillet {

// What the viewer asks of the system. MainWindow receives one; tests hand it a subclass of
// NativePlatform that answers the Windows-only questions, while everything else stays real.
class Platform {
public:
    virtual ~Platform() = default;

    virtual bool is_windows() const = 0;
    virtual bool is_packaged() const = 0;

    // Spooler answers; nullopt when the call fails (always so off Windows).
    virtual std::optional<QString> spooler_default_printer() const = 0;
    virtual std::optional<QStringList> spooler_printers() const = 0;

    // Toolkit answers (QPrinterInfo); nullopt for a null default printer.
    virtual std::optional<QString> toolkit_default_printer() const = 0;
    virtual QStringList toolkit_printers() const = 0;

    // Starts program without a shell and without waiting: no inherited handles, output
    // discarded, on Windows detached in a new process group. False with *error on failure.
    virtual bool start_detached(const QString& program, const QStringList& arguments,
                                const QString& working_dir, QString* error) = 0;

    // True when the file carries a valid signature of the trusted publisher; else *error says why.
    virtual bool verify_installer(const QString& path, QString* error) = 0;

    // The installer's own version, as its version resource states it; nullopt with *error when
    // none can be read (always so off Windows).
    virtual std::optional<QString> installer_version(const QString& path, QString* error) = 0;

    virtual void open_url(const QUrl& url) = 0;

    // Printer set-up.
    // The most copies the printer's driver makes by itself (DC_COPIES); nullopt when the spooler
    // cannot say (always so off Windows).
    virtual std::optional<int> spooler_max_copies(const QString& printer_name) const = 0;
    // Whether the printer prints colour: on Windows the driver's own answer (DC_COLORDEVICE),
    // elsewhere what the toolkit learns from CUPS (the PPD's *ColorDevice); nullopt when it
    // cannot be told, which callers count as colour.
    virtual std::optional<bool> printer_has_colour(const QString& printer_name) const = 0;
    // The resolution across and down the printer prints at with its default settings; nullopt
    // when the spooler cannot say (always so off Windows).
    virtual std::optional<QSize> printer_resolution(const QString& printer_name) const = 0;
    // The Windows system folder (GetSystemDirectoryW), where system programs are started from by
    // full path; nullopt when it cannot be found (always so off Windows).
    virtual std::optional<QString> system_folder() const = 0;
};

class NativePlatform : public Platform {
public:
    bool is_windows() const override;
    bool is_packaged() const override;
    std::optional<QString> spooler_default_printer() const override;
    std::optional<QStringList> spooler_printers() const override;
    std::optional<QString> toolkit_default_printer() const override;
    QStringList toolkit_printers() const override;
    bool start_detached(const QString& program, const QStringList& arguments, const QString& working_dir,
                        QString* error) override;
    bool verify_installer(const QString& path, QString* error) override;
    std::optional<QString> installer_version(const QString& path, QString* error) override;
    void open_url(const QUrl& url) override;

    std::optional<int> spooler_max_copies(const QString& printer_name) const override;
    std::optional<bool> printer_has_colour(const QString& printer_name) const override;
    std::optional<QSize> printer_resolution(const QString& printer_name) const override;
    std::optional<QString> system_folder() const override;
};

} // namespace quillet
