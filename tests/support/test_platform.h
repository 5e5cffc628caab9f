#pragma once

#include "platform/platform.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillet::test {

// The real platform, with the Windows-only answers chosen by the test. Every member left
// unset falls through to the native behaviour.
class TestPlatform : public NativePlatform {
public:
    std::optional<bool> windows;
    std::optional<bool> packaged;
    // Set has_spooler to answer the spooler calls; nullopt members then mean "the call failed".
    bool has_spooler = false;
    std::optional<QString> spooler_default;
    std::optional<QStringList> spooler_list;
    bool has_toolkit = false;
    std::optional<QString> toolkit_default;
    QStringList toolkit_list;
    std::optional<bool> installer_trusted; // nullopt: the native check
    QString installer_error = QStringLiteral("The installer's signature did not verify.");
    bool capture_detached = false; // record detached starts instead of starting them
    bool detached_start_fails = false;
    QList<QUrl> opened_urls;

    struct DetachedStart {
        QString program;
        QStringList arguments;
        QString working_dir;
    };
    QList<DetachedStart> detached_starts;
    // The detached starts as one list: each start's program, then its arguments.
    QStringList detached_command_lines() const
    {
        QStringList lines;
        for (const DetachedStart& start : detached_starts)
            lines << start.program << start.arguments;
        return lines;
    }
    QStringList verified_paths;

    bool is_windows() const override { return windows ? *windows : NativePlatform::is_windows(); }
    bool is_packaged() const override { return packaged ? *packaged : NativePlatform::is_packaged(); }
    std::optional<QString> spooler_default_printer() const override
    {
        return has_spooler ? spooler_default : NativePlatform::spooler_default_printer();
    }
    std::optional<QStringList> spooler_printers() const override
    {
        return has_spooler ? spooler_list : NativePlatform::spooler_printers();
    }
    std::optional<QString> toolkit_default_printer() const override
    {
        return has_toolkit ? toolkit_default : NativePlatform::toolkit_default_printer();
    }
    QStringList toolkit_printers() const override
    {
        return has_toolkit ? toolkit_list : NativePlatform::toolkit_printers();
    }
    bool start_detached(const QString& program, const QStringList& arguments, const QString& working_dir,
                        QString* error) override
    {
        if (!capture_detached)
            return NativePlatform::start_detached(program, arguments, working_dir, error);
        detached_starts.append({program, arguments, working_dir});
        if (detached_start_fails && error)
            *error = QStringLiteral("start refused by the test");
        return !detached_start_fails;
    }
    bool verify_installer(const QString& path, QString* error) override
    {
        verified_paths << path;
        if (!installer_trusted)
            return NativePlatform::verify_installer(path, error);
        if (!*installer_trusted && error)
            *error = installer_error;
        return *installer_trusted;
    }
    void open_url(const QUrl& url) override { opened_urls << url; }

    // The installer's version resource: answered when answers_installer_version is set, with
    // nullopt meaning "could not be read"; else the native reader.
    bool answers_installer_version = false;
    std::optional<QString> installer_version_answer;
    QStringList version_read_paths;
    std::optional<QString> installer_version(const QString& path, QString* error) override
    {
        version_read_paths << path;
        if (!answers_installer_version)
            return NativePlatform::installer_version(path, error);
        if (!installer_version_answer && error)
            *error = QStringLiteral("no version resource (test)");
        return installer_version_answer;
    }

    // Printer set-up. Set answers_copies to answer DC_COPIES with max_copies (nullopt: the call
    // failed); the printers asked about are recorded.
    bool answers_copies = false;
    std::optional<int> max_copies;
    mutable QStringList copies_asked_for;
    std::optional<int> spooler_max_copies(const QString& printer_name) const override
    {
        copies_asked_for << printer_name;
        return answers_copies ? max_copies : NativePlatform::spooler_max_copies(printer_name);
    }
    // Set answers_colour to answer the printer's colour capability with has_colour.
    bool answers_colour = false;
    std::optional<bool> has_colour;
    std::optional<bool> printer_has_colour(const QString& printer_name) const override
    {
        return answers_colour ? has_colour : NativePlatform::printer_has_colour(printer_name);
    }
    // Set answers_system_folder to answer GetSystemDirectoryW with system_folder_answer.
    bool answers_system_folder = false;
    std::optional<QString> system_folder_answer;
    std::optional<QString> system_folder() const override
    {
        return answers_system_folder ? system_folder_answer : NativePlatform::system_folder();
    }
};

} // namespace quillet::test
