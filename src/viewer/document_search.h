#pragma once

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

class QPdfDocument;
class QPdfSearchModel;
class QTimer;

namespace quillet {

// Finds a text in one document with Qt PDF's search model, a few pages at a time between the
// event loop's other work, so that typing and painting go on while a long file is searched.
class DocumentSearch : public QObject {
    Q_OBJECT

public:
    struct Match {
        int page = -1;
        QList<QRectF> rects_pt; // from the page's top left, in points
    };

    DocumentSearch(QPdfDocument* document, QObject* parent);

    // Starts over for text (empty: no search); the first next() or previous() picks a match.
    void set_text(const QString& text);
    QString text() const { return text_; }
    // The match after (before) the current one, wrapping round; without a current one, the first
    // at or after (the last at or before) from_page, as soon as the search reaches it.
    void next(int from_page);
    void previous(int from_page);

    int count() const { return int(matches_.size()); }
    bool finished() const { return next_page_ >= page_count_; }
    int current_index() const { return current_; }
    Match current_match() const { return matches_.value(current_); }

    // Pages searched in one turn of the event loop, at most.
    static constexpr int SLICE_MS = 12;

Q_SIGNALS:
    // More matches found, or the search finished.
    void progressed();
    void current_changed();

private:
    enum class Wanted { None, Forward, Backward };
    void search_slice();
    void settle_wanted();
    void set_current(int index);

    QPdfDocument* document_;
    QPdfSearchModel* model_;
    QTimer* timer_;
    QString text_;
    QList<Match> matches_;
    int page_count_ = 0;
    int next_page_ = 0;
    int current_ = -1;
    Wanted wanted_ = Wanted::None;
    int wanted_from_ = 0;
};

} // namespace quillet
