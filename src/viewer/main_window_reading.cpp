#include "viewer/main_window.h"

#include "viewer/find_bar.h"
#include "viewer/memory_release.h"
#include "viewer/pdf_tab.h"
#include "viewer/reading_positions.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

// How a reader moves through the open documents: the page label, the reading keys, find, the side
// panel and the page each file is reopened at.
namespace quillet {

namespace {

// The platform's bindings for a standard key, with the ones readers press on every system added
// where the platform leaves them out (F3 for find next on Linux, Ctrl+= beside Ctrl++).
QList<QKeySequence> bindings(QKeySequence::StandardKey key, const QList<QKeySequence>& also = {})
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    for (const QKeySequence& extra : also) {
        if (!keys.contains(extra))
            keys.append(extra);
    }
    return keys;
}

} // namespace

void MainWindow::_add_reading_toolbar_items(QToolBar* toolbar)
{
    page_label = new QLabel();
    page_label->setObjectName(QStringLiteral("pageLabel"));
    toolbar->addWidget(page_label);
    toolbar->addSeparator();
    action_side_panel = toolbar->addAction(QStringLiteral("Painel lateral / Side panel"));
    action_side_panel->setCheckable(true);
    connect(action_side_panel, &QAction::toggled, this, [this](bool shown) {
        if (PdfTab* tab = current_tab())
            tab->set_side_panel_visible(shown);
    });
}

void MainWindow::_build_reading_keys()
{
    // Window-wide, not application-wide like Open, Close and Print: a dialog's own keys win there.
    auto make = [this](const QList<QKeySequence>& keys, auto operation) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, operation);
        addAction(action);
        return action;
    };
    auto on_tab = [this](void (PdfTab::*operation)()) {
        return [this, operation] {
            if (PdfTab* tab = current_tab())
                (tab->*operation)();
        };
    };
    shortcut_zoom_in = make(bindings(QKeySequence::ZoomIn, {QKeySequence(Qt::CTRL | Qt::Key_Plus),
                                                            QKeySequence(Qt::CTRL | Qt::Key_Equal)}),
                            on_tab(&PdfTab::zoom_in));
    shortcut_zoom_out = make(bindings(QKeySequence::ZoomOut, {QKeySequence(Qt::CTRL | Qt::Key_Minus)}),
                             on_tab(&PdfTab::zoom_out));
    shortcut_actual_size = make({QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] {
        if (PdfTab* tab = current_tab())
            tab->set_zoom_percent(100);
    });
    shortcut_fit_width = make({QKeySequence(Qt::CTRL | Qt::Key_1)}, on_tab(&PdfTab::fit_width));
    shortcut_fit_page = make({QKeySequence(Qt::CTRL | Qt::Key_2)}, on_tab(&PdfTab::fit_page));
    shortcut_first_page = make({QKeySequence(Qt::Key_Home)}, on_tab(&PdfTab::first_page));
    shortcut_last_page = make({QKeySequence(Qt::Key_End)}, on_tab(&PdfTab::last_page));
    shortcut_next_tab =
        make(bindings(QKeySequence::NextChild, {QKeySequence(Qt::CTRL | Qt::Key_Tab)}), [this] {
            if (tabs->count() > 1)
                tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count());
        });
    shortcut_previous_tab =
        make(bindings(QKeySequence::PreviousChild, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)}),
             [this] {
                 if (tabs->count() > 1)
                     tabs->setCurrentIndex((tabs->currentIndex() + tabs->count() - 1) % tabs->count());
             });
    shortcut_find = make(bindings(QKeySequence::Find), [this] {
        if (current_tab())
            find_bar->open();
    });
    shortcut_find_next = make(bindings(QKeySequence::FindNext, {QKeySequence(Qt::Key_F3)}), [this] {
        if (current_tab())
            find_bar->find_next();
    });
    shortcut_find_previous =
        make(bindings(QKeySequence::FindPrevious, {QKeySequence(Qt::SHIFT | Qt::Key_F3)}), [this] {
            if (current_tab())
                find_bar->find_previous();
        });
}

void MainWindow::_show_reading_state()
{
    PdfTab* tab = current_tab();
    // The view's own page, which the page box (written only by the refresh) does not follow.
    page_label->setText(tab ? QStringLiteral("p. %1 / %2").arg(tab->current_page() + 1).arg(tab->page_count())
                            : QString());
    action_side_panel->setEnabled(tab != nullptr);
    {
        const QSignalBlocker quiet(action_side_panel);
        action_side_panel->setChecked(tab && tab->side_panel_visible());
    }
    find_bar->set_tab(tab);
    if (!tab)
        find_bar->close_bar();
}

void MainWindow::_follow_tab(PdfTab* tab)
{
    connect(tab, &PdfTab::current_page_changed, this, [this, tab] {
        if (tab == current_tab())
            _show_reading_state();
    });
    _restore_position(tab);
}

void MainWindow::_release_memory_soon()
{
    // Whatever a closed tab leaves in the allocator's free lists (its renders, its document, Qt
    // PDF's page data) goes back to the system once it is gone: queued behind its deletion.
    QMetaObject::invokeMethod(
        this, [] { release_freed_memory(); }, Qt::QueuedConnection);
}

void MainWindow::_remember_position(const PdfTab* tab)
{
    if (!tab)
        return;
    ReadingPositions(*settings).remember(
        tab->file_path, {tab->current_page(), tab->view->zoomMode(), tab->view->zoomFactor()});
}

void MainWindow::_restore_position(PdfTab* tab)
{
    const std::optional<ReadingPosition> position = ReadingPositions(*settings).recall(tab->file_path);
    if (!position)
        return;
    // Applied once the tab has its size: the page's place in the column depends on the view's width.
    // A file that has shrunk since opens at its last page.
    const int page = qMin(position->page, tab->page_count() - 1);
    auto apply = [tab, page, position = *position] {
        if (position.zoom_mode == QPdfView::ZoomMode::Custom)
            tab->set_zoom_percent(qRound(position.zoom_factor * 100));
        else if (position.zoom_mode == QPdfView::ZoomMode::FitInView)
            tab->fit_page();
        tab->go_to_page(page);
    };
    apply();
    QTimer::singleShot(0, tab, apply);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    for (int i = 0; i < tabs->count(); ++i)
        _remember_position(qobject_cast<PdfTab*>(tabs->widget(i)));
    QMainWindow::closeEvent(event);
}

} // namespace quillet
