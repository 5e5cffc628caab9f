#pragma once

#include "printing/print_commands.h"
#include "printing/print_options.h"
#include "update/update_setup.h"

#include <QMainWindow>
#include <QString>

#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSettings;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolBar;

namespace quillet {

class FindBar;
class PdfTab;
class Platform;

// The shell: builds the panes, keeps tabs and list in step, refreshes the controls. Printing and
// update commands are thin and live with their subsystems (printing/, update/), which reach the
// window only through CommandWindow (the print command through PrintWindow, with the window's own
// print operations).
class MainWindow : public QMainWindow, public PrintWindow {
    Q_OBJECT

public:
    explicit MainWindow(Platform& platform, QWidget* parent = nullptr);

    Platform& platform() const override { return platform_; }

    // Document set
    void open_pdfs();
    void add_pdf(const QString& file_path);
    void close_tab(int index);
    void close_current_tab();
    void close_all_tabs();
    void change_zoom(const QString& text);
    void go_to_page();
    void sync_tab_from_list(int row);
    void update_ui_state() override;
    PdfTab* current_tab() const;
    void _set_last_dir(const QString& folder);

    // CommandWindow (main_window_commands.cpp)
    QWidget* command_parent() override { return this; }
    QStatusBar* status_bar() override;
    QString current_file_path() const override;
    int current_page_count() const override;
    int current_page() const override;
    std::optional<QRectF> current_marked_region() const override;
    void set_printing(bool printing) override { _is_printing = printing; }
    const UpdateSetup& update_config() const override { return update_setup; }

    // Printing (src/printing/print_commands.cpp, print_setup_dialog.cpp, print_job.cpp)
    void print_current_pdf();
    void open_default_printer_preferences();
    std::optional<PrintOptions> _ask_print_options() override;
    void _print_pdf_internal(const QString& file_path, int copies = 1, const QString& printer_name = {},
                             const PageOptions& options = {}) override;

    // Updates (src/update/update_check.cpp, update_install.cpp)
    void check_for_updates_manual();
    void _check_for_updates(bool show_if_current = false);
    // latest_version: the manifest's, which the packaged Windows hand-off requires of the installer.
    void _download_and_install_update(const QString& download_url, const QString& latest_version = {});
    // Where the update commands reach; the program keeps the defaults.
    UpdateSetup update_setup;

    bool _is_printing = false;
    QSettings* settings = nullptr;
    QString last_dir;

    QTabWidget* tabs = nullptr;
    QListWidget* file_list = nullptr;
    QPushButton* btn_open = nullptr;
    QPushButton* btn_print = nullptr;
    QPushButton* btn_close_current = nullptr;
    QPushButton* btn_close_all = nullptr;
    QPushButton* btn_printer_prefs = nullptr;
    QPushButton* btn_check_updates = nullptr;
    QComboBox* zoom_combo = nullptr;
    QSpinBox* page_spin = nullptr;
    QAction* action_prev_page = nullptr;
    QAction* action_next_page = nullptr;
    QAction* action_fit_width = nullptr;
    QAction* action_fit_page = nullptr;
    QAction* action_mark_region = nullptr;
    QAction* shortcut_open = nullptr;
    QAction* shortcut_close = nullptr;
    QAction* shortcut_print = nullptr;

    // Reading (main_window_reading.cpp): where the view is, the reading keys, find, the side
    // panel and the page each file was left at.
    QLabel* page_label = nullptr;
    QAction* action_side_panel = nullptr;
    FindBar* find_bar = nullptr;
    QAction* shortcut_zoom_in = nullptr;
    QAction* shortcut_zoom_out = nullptr;
    QAction* shortcut_actual_size = nullptr;
    QAction* shortcut_fit_width = nullptr;
    QAction* shortcut_fit_page = nullptr;
    QAction* shortcut_first_page = nullptr;
    QAction* shortcut_last_page = nullptr;
    QAction* shortcut_next_tab = nullptr;
    QAction* shortcut_previous_tab = nullptr;
    QAction* shortcut_find = nullptr;
    QAction* shortcut_find_next = nullptr;
    QAction* shortcut_find_previous = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* _build_left_panel();
    QWidget* _build_right_panel();
    void _build_toolbar();
    void _build_shortcuts();
    void _apply_style();
    void _add_reading_toolbar_items(QToolBar* toolbar);
    void _build_reading_keys();
    void _show_reading_state();
    void _follow_tab(PdfTab* tab);
    void _remember_position(const PdfTab* tab);
    void _restore_position(PdfTab* tab);
    void _sync_mark_region();
    void _release_memory_soon();

    Platform& platform_;
    QTimer* release_timer_ = nullptr;
    static constexpr int RELEASE_DELAY_MS = 300;
};

} // namespace quillet
