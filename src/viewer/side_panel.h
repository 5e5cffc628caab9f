#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QTabWidget>

class QListView;
class QPdfBookmarkModel;
class QPdfDocument;
class QPdfPageRenderer;
class QTreeView;

namespace quillet {

// Small pictures of the pages, each rendered when a view first asks for it (the rows in sight) and
// at most THUMBNAIL_LIMIT kept, so that a file of thousands of pages costs no more than a short one.
class ThumbnailModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ThumbnailModel(QPdfDocument* document, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static constexpr int THUMBNAIL_WIDTH = 120;
    static constexpr int THUMBNAIL_LIMIT = 300;
    QSize thumbnail_size(int page) const;
    qsizetype rendered_count() const { return images_.size(); }

private:
    void keep(int page, const QImage& image);

    QPdfDocument* document_;
    QPdfPageRenderer* renderer_;
    QHash<int, QImage> images_;
    QList<int> recently_used_;
    mutable QSet<int> requested_;
};

// Beside the view: the document's outline and its page thumbnails, each a way to a place.
class SidePanel : public QTabWidget {
    Q_OBJECT

public:
    explicit SidePanel(QPdfDocument* document, QWidget* parent = nullptr);

    static constexpr int START_WIDTH = 330;

    QTreeView* outline_view = nullptr;
    QListView* thumbnail_view = nullptr;
    QPdfBookmarkModel* outline = nullptr;
    ThumbnailModel* thumbnails = nullptr;

Q_SIGNALS:
    // A page chosen, with the place on it in points from its top left ((0, 0): the top).
    void place_chosen(int page, QPointF location_pt);
};

} // namespace quillet
