#include "viewer/main_window.h"

#include "app/failure.h"
#include "app/settings_store.h"
#include "app/version.h"
#include "platform/platform.h"
#include "viewer/find_bar.h"
#include "viewer/pdf_tab.h"
#include "viewer/region_marker.h"
#include "viewer/side_card.h"
#include "viewer/style_sheet.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace quillet {

namespace {

// Windows paths name the same file whatever the letter case and slash direction.
QString path_key(const QString& path, bool windows)
{
    if (!windows)
        return path;
    QString key = path;
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return key.toCaseFolded();
}

bool is_local_pdf(const QUrl& url)
{
    return url.isLocalFile() && url.toLocalFile().toLower().endsWith(QLatin1String(".pdf"));
}

QLabel* section_title(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("sectionTitle"));
    return label;
}

} // namespace

MainWindow::MainWindow(Platform& platform, QWidget* parent) : QMainWindow(parent), platform_(platform)
{
    setWindowTitle(APP_NAME);
    resize(1560, 940);
    setAcceptDrops(true);
    settings = new QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION, this);
    last_dir = settings->value(QStringLiteral("last_dir"), QDir::homePath()).toString();

    tabs = new QTabWidget();
    tabs->setDocumentMode(true);
    tabs->setTabsClosable(true);
    tabs->setMovable(false);
    connect(tabs, &QTabWidget::tabCloseRequested, this, &MainWindow::close_tab);
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        update_ui_state();
        // The tab left behind has dropped its renders.
        _release_memory_soon();
    });
    file_list = new QListWidget();
    connect(file_list, &QListWidget::currentRowChanged, this, &MainWindow::sync_tab_from_list);

    QWidget* left = _build_left_panel();

    auto* centre = new QWidget();
    auto* centre_layout = new QVBoxLayout(centre);
    centre_layout->setContentsMargins(0, 0, 0, 0);
    centre_layout->setSpacing(0);
    find_bar = new FindBar();
    centre_layout->addWidget(find_bar);
    centre_layout->addWidget(tabs, 1);

    QWidget* right = _build_right_panel();

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(left);
    splitter->addWidget(centre);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    splitter->setSizes({340, 930, 330});
    setCentralWidget(splitter);

    _build_toolbar();
    _build_shortcuts();
    _build_reading_keys();
    _apply_style();
    update_ui_state();
}

QWidget* MainWindow::_build_left_panel()
{
    auto* left = new QWidget();
    auto* layout = new QVBoxLayout(left);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Quillet v") + APP_VERSION);
    title->setObjectName(QStringLiteral("appTitle"));
    layout->addWidget(title);

    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("sideCard"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(14, 14, 14, 14);
    card_layout->setSpacing(10);
    card_layout->addWidget(section_title(QStringLiteral("Ações rápidas / Quick actions")));

    btn_open = new QPushButton(QStringLiteral("Abrir PDF / Open PDF"));
    btn_open->setObjectName(QStringLiteral("primaryButton"));
    btn_print = new QPushButton(QStringLiteral("Imprimir / Print (Ctrl+P)"));
    btn_print->setObjectName(QStringLiteral("accentButton"));
    btn_close_current = new QPushButton(QStringLiteral("Fechar PDF aberto / Close open PDF"));
    btn_close_all = new QPushButton(QStringLiteral("Fechar todos os PDFs / Close all PDFs"));
    btn_printer_prefs = new QPushButton(QStringLiteral("⚙ Preferências de impressão / Printing preferences"));
    btn_printer_prefs->setObjectName(QStringLiteral("gearButton"));
    btn_check_updates = new QPushButton(QStringLiteral("Verificar atualizações / Check for updates"));
    btn_check_updates->setObjectName(QStringLiteral("gearButton"));

    connect(btn_open, &QPushButton::clicked, this, &MainWindow::open_pdfs);
    connect(btn_print, &QPushButton::clicked, this, &MainWindow::print_current_pdf);
    connect(btn_close_current, &QPushButton::clicked, this, &MainWindow::close_current_tab);
    connect(btn_close_all, &QPushButton::clicked, this, &MainWindow::close_all_tabs);
    connect(btn_printer_prefs, &QPushButton::clicked, this, &MainWindow::open_default_printer_preferences);
    connect(btn_check_updates, &QPushButton::clicked, this, &MainWindow::check_for_updates_manual);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->addWidget(btn_open, 0, 0);
    grid->addWidget(btn_print, 0, 1);
    grid->addWidget(btn_close_current, 1, 0);
    grid->addWidget(btn_close_all, 1, 1);
    card_layout->addLayout(grid);
    card_layout->addWidget(btn_printer_prefs);
    card_layout->addWidget(btn_check_updates);
    layout->addWidget(card);

    layout->addWidget(section_title(QStringLiteral("PDFs abertos / Open PDFs")));
    layout->addWidget(file_list, 1);
    return left;
}

QWidget* MainWindow::_build_right_panel()
{
    auto* right = new QWidget();
    right->setMinimumWidth(310);
    right->setMaximumWidth(360);
    auto* layout = new QVBoxLayout(right);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(new SideCard(QStringLiteral("Card 1"),
                                   QStringLiteral("Espaço futuro para um recurso adicional ou parceiro.")));
    layout->addWidget(new SideCard(QStringLiteral("Card 2"),
                                   QStringLiteral("Pode virar um módulo de presets por impressora.")));
    layout->addWidget(
        new SideCard(QStringLiteral("Card 3"),
                     QStringLiteral("Área reservada para suporte, catálogo ou recurso premium.")));
    layout->addWidget(new SideCard(QStringLiteral("Card 4"),
                                   QStringLiteral("Espaço útil para uma futura função complementar.")));
    layout->addStretch();
    return right;
}

void MainWindow::_build_toolbar()
{
    auto* toolbar = new QToolBar(QStringLiteral("Navegação / Navigation"), this);
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(16, 16));
    addToolBar(Qt::TopToolBarArea, toolbar);

    // With no current tab these actions do nothing.
    auto tab_action = [this, toolbar](const QString& text, void (PdfTab::*operation)()) {
        return toolbar->addAction(text, this, [this, operation] {
            if (PdfTab* tab = current_tab())
                (tab->*operation)();
        });
    };
    action_prev_page = tab_action(QStringLiteral("Página anterior / Previous page"), &PdfTab::prev_page);
    action_next_page = tab_action(QStringLiteral("Próxima página / Next page"), &PdfTab::next_page);
    toolbar->addSeparator();
    action_fit_width = tab_action(QStringLiteral("Ajustar largura / Fit width"), &PdfTab::fit_width);
    action_fit_page = tab_action(QStringLiteral("Ajustar página / Fit page"), &PdfTab::fit_page);
    toolbar->addSeparator();

    toolbar->addWidget(new QLabel(QStringLiteral("Zoom:")));
    zoom_combo = new QComboBox();
    zoom_combo->setEditable(false);
    for (const int percent : ZOOM_STEPS)
        zoom_combo->addItem(QString::number(percent) + QLatin1Char('%'));
    // Selected before connecting, so that opening the window applies no zoom.
    zoom_combo->setCurrentText(QStringLiteral("100%"));
    connect(zoom_combo, &QComboBox::currentTextChanged, this, &MainWindow::change_zoom);
    toolbar->addWidget(zoom_combo);
    toolbar->addSeparator();

    toolbar->addWidget(new QLabel(QStringLiteral("Ir para página / Go to page:")));
    page_spin = new QSpinBox();
    page_spin->setRange(1, 1);
    connect(page_spin, &QSpinBox::editingFinished, this, &MainWindow::go_to_page);
    toolbar->addWidget(page_spin);
    _add_reading_toolbar_items(toolbar);
    toolbar->addSeparator();

    // Each tab keeps its own region; the toggle shows whether the current tab is marking.
    action_mark_region = toolbar->addAction(QStringLiteral("Marcar região / Mark region"));
    action_mark_region->setCheckable(true);
    action_mark_region->setToolTip(QStringLiteral(
        "Arraste sobre a página para marcar a parte a imprimir (ou Shift+arrastar); Esc limpa / Drag on "
        "the page to mark the part to print (or Shift+drag); Esc clears"));
    connect(action_mark_region, &QAction::triggered, this, [this](bool on) {
        if (PdfTab* tab = current_tab())
            tab->region_marker->set_marking(on);
    });
}

void MainWindow::_sync_mark_region()
{
    const PdfTab* tab = current_tab();
    action_mark_region->setEnabled(tab != nullptr);
    action_mark_region->setChecked(tab && tab->region_marker->marking());
}

void MainWindow::_build_shortcuts()
{
    auto make = [this](QKeySequence::StandardKey key, void (MainWindow::*slot)()) {
        auto* action = new QAction(this);
        // All of the platform's bindings: on Windows Close is Ctrl+F4 first, then Ctrl+W.
        action->setShortcuts(key);
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    shortcut_open = make(QKeySequence::Open, &MainWindow::open_pdfs);
    shortcut_close = make(QKeySequence::Close, &MainWindow::close_current_tab);
    shortcut_print = make(QKeySequence::Print, &MainWindow::print_current_pdf);
}

void MainWindow::_apply_style()
{
    setStyleSheet(app_style_sheet());
}

PdfTab* MainWindow::current_tab() const
{
    return qobject_cast<PdfTab*>(tabs->currentWidget());
}

void MainWindow::_set_last_dir(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    last_dir = folder;
    settings->setValue(QStringLiteral("last_dir"), folder);
}

void MainWindow::open_pdfs()
{
    const QStringList files =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Abrir PDFs / Open PDFs"), last_dir,
                                      QStringLiteral("Arquivos PDF / PDF files (*.pdf)"));
    if (files.isEmpty())
        return;
    _set_last_dir(QFileInfo(files.first()).absolutePath());
    for (const QString& file : files)
        add_pdf(file);
}

void MainWindow::add_pdf(const QString& file_path)
{
    if (!QFileInfo::exists(file_path)) {
        QMessageBox::warning(this, APP_NAME,
                             QStringLiteral("Arquivo não encontrado / File not found:\n") + file_path);
        return;
    }
    const bool windows = platform_.is_windows();
    const QString key = path_key(file_path, windows);
    for (int i = 0; i < tabs->count(); ++i) {
        auto* tab = qobject_cast<PdfTab*>(tabs->widget(i));
        if (tab && path_key(tab->file_path, windows) == key) {
            tabs->setCurrentIndex(i);
            file_list->setCurrentRow(i);
            return;
        }
    }

    PdfTab* tab = nullptr;
    try {
        tab = new PdfTab(file_path);
    } catch (const Failure& failure) {
        QMessageBox::critical(this, APP_NAME, failure.message());
        return;
    }
    _set_last_dir(QFileInfo(file_path).absolutePath());
    _follow_tab(tab);
    connect(tab->region_marker, &RegionMarker::changed, this, &MainWindow::_sync_mark_region);

    const QString name = QFileInfo(file_path).fileName();
    tabs->setCurrentIndex(tabs->addTab(tab, name));
    auto* item = new QListWidgetItem(name);
    item->setToolTip(file_path);
    item->setData(Qt::UserRole, file_path);
    file_list->addItem(item);
    file_list->setCurrentRow(tabs->currentIndex());
    update_ui_state();
}

void MainWindow::sync_tab_from_list(int row)
{
    if (row >= 0 && row < tabs->count() && tabs->currentIndex() != row)
        tabs->setCurrentIndex(row);
}

void MainWindow::close_tab(int index)
{
    if (index < 0 || index >= tabs->count())
        return;
    QWidget* widget = tabs->widget(index);
    _remember_position(qobject_cast<PdfTab*>(widget));
    tabs->removeTab(index);
    widget->deleteLater();
    _release_memory_soon();
    delete file_list->takeItem(index);
    update_ui_state();
}

void MainWindow::close_current_tab()
{
    close_tab(tabs->currentIndex());
}

void MainWindow::close_all_tabs()
{
    while (tabs->count() > 0)
        close_tab(0);
}

void MainWindow::change_zoom(const QString& text)
{
    PdfTab* tab = current_tab();
    if (!tab)
        return;
    QString number = text;
    number.remove(QLatin1Char('%'));
    bool ok = false;
    const int percent = number.trimmed().toInt(&ok);
    if (ok)
        tab->set_zoom_percent(percent);
}

void MainWindow::go_to_page()
{
    if (PdfTab* tab = current_tab())
        tab->go_to_page(page_spin->value() - 1);
}

void MainWindow::update_ui_state()
{
    PdfTab* tab = current_tab();
    const bool has_tab = tab != nullptr;
    page_spin->setEnabled(has_tab);
    zoom_combo->setEnabled(has_tab);
    btn_print->setEnabled(has_tab && !_is_printing);
    btn_close_current->setEnabled(has_tab && !_is_printing);
    btn_close_all->setEnabled(has_tab && !_is_printing);
    btn_open->setEnabled(!_is_printing);
    btn_printer_prefs->setEnabled(!_is_printing);
    btn_check_updates->setEnabled(!_is_printing);
    _sync_mark_region();

    if (has_tab) {
        // While a tab is being added its row does not exist yet.
        const int index = tabs->currentIndex();
        if (index < file_list->count())
            file_list->setCurrentRow(index);
        page_spin->setMaximum(qMax(1, tab->page_count()));
        page_spin->setValue(tab->current_page() + 1);
    } else {
        page_spin->setMaximum(1);
        page_spin->setValue(1);
    }
    _show_reading_state();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (is_local_pdf(url)) {
                event->acceptProposedAction();
                return;
            }
        }
    }
    event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    bool met_pdf = false;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (is_local_pdf(url)) {
            met_pdf = true;
            add_pdf(url.toLocalFile());
        }
    }
    if (met_pdf && tabs->count() > 0) {
        if (PdfTab* tab = current_tab())
            _set_last_dir(QFileInfo(tab->file_path).absolutePath());
    }
    event->acceptProposedAction();
}

} // namespace quillet
