#include "viewer/document_search.h"

#include <QElapsedTimer>
#include <QPdfDocument>
#include <QPdfLink>
#include <QPdfSearchModel>
#include <QTimer>

namespace quillet {

DocumentSearch::DocumentSearch(QPdfDocument* document, QObject* parent)
    : QObject(parent), document_(document), model_(new QPdfSearchModel(this)), timer_(new QTimer(this))
{
    model_->setDocument(document);
    // Zero interval: a slice whenever the event loop has nothing else to do.
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, &DocumentSearch::search_slice);
}

void DocumentSearch::set_text(const QString& text)
{
    text_ = text;
    model_->setSearchString(text);
    matches_.clear();
    current_ = -1;
    wanted_ = Wanted::None;
    page_count_ = text.isEmpty() ? 0 : document_->pageCount();
    next_page_ = 0;
    if (finished())
        timer_->stop();
    else
        timer_->start();
    Q_EMIT progressed();
    Q_EMIT current_changed();
}

void DocumentSearch::search_slice()
{
    QElapsedTimer clock;
    clock.start();
    const int before = count();
    while (!finished() && clock.elapsed() < SLICE_MS) {
        const int page = next_page_++;
        for (const QPdfLink& link : model_->resultsOnPage(page))
            matches_.append(Match{page, link.rectangles()});
    }
    if (finished())
        timer_->stop();
    if (count() != before || finished())
        Q_EMIT progressed();
    settle_wanted();
}

void DocumentSearch::next(int from_page)
{
    if (text_.isEmpty())
        return;
    if (current_ >= 0) {
        set_current((current_ + 1) % count());
        return;
    }
    wanted_ = Wanted::Forward;
    wanted_from_ = from_page;
    settle_wanted();
}

void DocumentSearch::previous(int from_page)
{
    if (text_.isEmpty())
        return;
    if (current_ >= 0) {
        set_current((current_ + count() - 1) % count());
        return;
    }
    wanted_ = Wanted::Backward;
    wanted_from_ = from_page;
    settle_wanted();
}

void DocumentSearch::settle_wanted()
{
    // The matches come in page order, so the answer is known once the search has passed from_page
    // (forward: any match there or after; backward: the page itself) or has finished.
    if (wanted_ == Wanted::Forward) {
        for (int i = 0; i < count(); ++i) {
            if (matches_[i].page >= wanted_from_) {
                set_current(i);
                return;
            }
        }
        if (finished() && count() > 0)
            set_current(0);
    } else if (wanted_ == Wanted::Backward && (finished() || next_page_ > wanted_from_)) {
        int index = count() - 1;
        while (index >= 0 && matches_[index].page > wanted_from_)
            --index;
        if (index >= 0)
            set_current(index);
        else if (finished() && count() > 0)
            set_current(count() - 1);
    }
}

void DocumentSearch::set_current(int index)
{
    wanted_ = Wanted::None;
    current_ = index;
    Q_EMIT current_changed();
}

} // namespace quillet
