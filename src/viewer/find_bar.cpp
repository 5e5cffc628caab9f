#include "viewer/find_bar.h"

#include "viewer/annotated_pdf_view.h"
#include "viewer/document_search.h"
#include "viewer/pdf_tab.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

namespace quillet {

FindBar::FindBar(QWidget* parent) : QWidget(parent), typing_pause_(new QTimer(this))
{
    setObjectName(QStringLiteral("findBar"));
    field = new QLineEdit();
    field->setPlaceholderText(QStringLiteral("Localizar no documento / Find in document"));
    field->setClearButtonEnabled(true);
    field->installEventFilter(this);
    status = new QLabel();
    // Room for the longest count, so that the bar does not shift as the count grows.
    status->setMinimumWidth(
        status->fontMetrics().horizontalAdvance(QStringLiteral("8888 de 8888… / 8888 of 8888…")));
    btn_previous = new QToolButton();
    btn_previous->setText(QStringLiteral("▲"));
    btn_previous->setToolTip(QStringLiteral("Anterior / Previous (Shift+Enter)"));
    btn_next = new QToolButton();
    btn_next->setText(QStringLiteral("▼"));
    btn_next->setToolTip(QStringLiteral("Próximo / Next (Enter)"));
    btn_close = new QToolButton();
    btn_close->setText(QStringLiteral("✕"));
    btn_close->setToolTip(QStringLiteral("Fechar / Close (Esc)"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Localizar / Find:")));
    layout->addWidget(field, 1);
    layout->addWidget(btn_previous);
    layout->addWidget(btn_next);
    layout->addWidget(status);
    layout->addStretch();
    layout->addWidget(btn_close);

    typing_pause_->setSingleShot(true);
    typing_pause_->setInterval(TYPING_PAUSE_MS);
    connect(typing_pause_, &QTimer::timeout, this, &FindBar::search_typed_text);
    connect(field, &QLineEdit::textChanged, typing_pause_, qOverload<>(&QTimer::start));
    connect(btn_next, &QToolButton::clicked, this, &FindBar::find_next);
    connect(btn_previous, &QToolButton::clicked, this, &FindBar::find_previous);
    connect(btn_close, &QToolButton::clicked, this, &FindBar::close_bar);
    hide();
}

void FindBar::set_tab(PdfTab* tab)
{
    if (tab == tab_)
        return;
    disconnect(progress_connection_);
    disconnect(current_connection_);
    tab_ = tab;
    if (tab_ && !isHidden()) {
        DocumentSearch* search = tab_->search();
        progress_connection_ = connect(search, &DocumentSearch::progressed, this, &FindBar::show_status);
        current_connection_ = connect(search, &DocumentSearch::current_changed, this, &FindBar::show_status);
        if (search->text() != field->text())
            search_typed_text();
    }
    show_status();
}

void FindBar::open()
{
    const bool was_hidden = isHidden();
    show();
    if (was_hidden) {
        // Connect to the current document now that the bar is in use.
        PdfTab* tab = tab_;
        tab_ = nullptr;
        set_tab(tab);
    }
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
}

void FindBar::close_bar()
{
    typing_pause_->stop();
    if (tab_)
        tab_->search()->set_text(QString());
    hide();
    if (tab_)
        tab_->view->setFocus();
}

void FindBar::search_typed_text()
{
    typing_pause_->stop();
    if (!tab_)
        return;
    DocumentSearch* search = tab_->search();
    search->set_text(field->text());
    // As in a browser: the first match from the page in view on shows while the rest is searched.
    search->next(tab_->current_page());
}

void FindBar::find_next()
{
    if (isHidden()) {
        open();
        return;
    }
    if (!tab_)
        return;
    if (typing_pause_->isActive() || tab_->search()->text() != field->text())
        search_typed_text();
    else
        tab_->search()->next(tab_->current_page());
}

void FindBar::find_previous()
{
    if (isHidden()) {
        open();
        return;
    }
    if (!tab_)
        return;
    if (typing_pause_->isActive() || tab_->search()->text() != field->text()) {
        typing_pause_->stop();
        tab_->search()->set_text(field->text());
    }
    tab_->search()->previous(tab_->current_page());
}

void FindBar::show_status()
{
    const DocumentSearch* search = tab_ && !isHidden() ? tab_->search() : nullptr;
    if (!search || search->text().isEmpty()) {
        status->clear();
    } else if (search->current_index() >= 0) {
        const QString n = QString::number(search->current_index() + 1);
        // While the search goes on, the count so far, marked as such.
        const QString total = QString::number(search->count()) + (search->finished() ? "" : "…");
        status->setText(QStringLiteral("%1 de %2 / %1 of %2").arg(n, total));
    } else if (search->finished()) {
        status->setText(search->count() == 0 ? QStringLiteral("Não encontrado / Not found") : QString());
    } else {
        status->setText(QStringLiteral("Procurando… / Searching…"));
    }
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                find_previous();
            else
                find_next();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close_bar();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillet
