#pragma once

#include <QRectF>
#include <QString>

#include <optional>

class QStatusBar;
class QWidget;

namespace quillet {

class Platform;
struct UpdateSetup;

// What the print and update commands need from the window that runs them. The commands see only
// this, so they build without the document tabs (and without the PDF module those need).
class CommandWindow {
public:
    // The parent of the commands' dialogs and boxes.
    virtual QWidget* command_parent() = 0;
    virtual Platform& platform() const = 0;
    virtual QStatusBar* status_bar() = 0;
    // The file of the current tab; empty when no document is open.
    virtual QString current_file_path() const = 0;
    // The current tab's page count and the page it shows (from 0), for the print dialog's page
    // choice; 0 and 0 when no document is open.
    virtual int current_page_count() const = 0;
    virtual int current_page() const = 0;
    // The region marked on the current tab's pages, in page points; none when nothing is marked.
    virtual std::optional<QRectF> current_marked_region() const { return std::nullopt; }
    // While set, the window keeps its controls locked against a second job.
    virtual void set_printing(bool printing) = 0;
    virtual void update_ui_state() = 0;
    // Where the update commands reach.
    virtual const UpdateSetup& update_config() const = 0;

protected:
    ~CommandWindow() = default;
};

} // namespace quillet
