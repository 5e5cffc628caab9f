#include "viewer/side_panel.h"

#include <QHeaderView>
#include <QListView>
#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfPageRenderer>
#include <QTreeView>

namespace quillet {

ThumbnailModel::ThumbnailModel(QPdfDocument* document, QObject* parent)
    : QAbstractListModel(parent), document_(document), renderer_(new QPdfPageRenderer(this))
{
    renderer_->setDocument(document);
    renderer_->setRenderMode(QPdfPageRenderer::RenderMode::MultiThreaded);
    connect(renderer_, &QPdfPageRenderer::pageRendered, this,
            [this](int page, QSize, const QImage& image, QPdfDocumentRenderOptions, quint64) {
                keep(page, image);
            });
    connect(document, &QPdfDocument::statusChanged, this, [this] {
        beginResetModel();
        images_.clear();
        recently_used_.clear();
        requested_.clear();
        endResetModel();
    });
}

int ThumbnailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || document_->status() != QPdfDocument::Status::Ready ? 0
                                                                                  : document_->pageCount();
}

QSize ThumbnailModel::thumbnail_size(int page) const
{
    const QSizeF pt = document_->pagePointSize(page);
    if (pt.isEmpty())
        return {THUMBNAIL_WIDTH, THUMBNAIL_WIDTH * 297 / 210};
    return {THUMBNAIL_WIDTH, qMax(1, qRound(THUMBNAIL_WIDTH * pt.height() / pt.width()))};
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const
{
    const int page = index.row();
    if (!index.isValid() || page >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return QString::number(page + 1);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter | Qt::AlignTop);
    if (role != Qt::DecorationRole)
        return {};
    const auto found = images_.constFind(page);
    if (found != images_.cend())
        return *found;
    // The view asks only for the rows it shows: that is when a page is worth rendering.
    if (!requested_.contains(page)) {
        requested_.insert(page);
        renderer_->requestPage(page, thumbnail_size(page));
    }
    QImage blank(thumbnail_size(page), QImage::Format_RGB32);
    blank.fill(Qt::white);
    return blank;
}

void ThumbnailModel::keep(int page, const QImage& image)
{
    requested_.remove(page);
    if (page >= rowCount())
        return;
    recently_used_.removeOne(page);
    recently_used_.append(page);
    images_.insert(page, image);
    while (recently_used_.size() > THUMBNAIL_LIMIT)
        images_.remove(recently_used_.takeFirst());
    const QModelIndex changed = index(page);
    Q_EMIT dataChanged(changed, changed, {Qt::DecorationRole});
}

SidePanel::SidePanel(QPdfDocument* document, QWidget* parent) : QTabWidget(parent)
{
    outline = new QPdfBookmarkModel(this);
    outline->setDocument(document);
    outline_view = new QTreeView();
    outline_view->setModel(outline);
    outline_view->setHeaderHidden(true);
    outline_view->setUniformRowHeights(true);
    // A click goes there (as in every reader), Enter too.
    auto go_to_entry = [this](const QModelIndex& index) {
        Q_EMIT place_chosen(index.data(int(QPdfBookmarkModel::Role::Page)).toInt(),
                            index.data(int(QPdfBookmarkModel::Role::Location)).toPointF());
    };
    connect(outline_view, &QTreeView::clicked, this, go_to_entry);
    connect(outline_view, &QTreeView::activated, this, go_to_entry);

    thumbnails = new ThumbnailModel(document, this);
    thumbnail_view = new QListView();
    thumbnail_view->setModel(thumbnails);
    thumbnail_view->setViewMode(QListView::IconMode);
    thumbnail_view->setFlow(QListView::TopToBottom);
    thumbnail_view->setWrapping(false);
    thumbnail_view->setMovement(QListView::Static);
    thumbnail_view->setResizeMode(QListView::Adjust);
    // Uniform sizes: the view then lays out thousands of rows without asking each one for its size
    // (which would render them all).
    thumbnail_view->setUniformItemSizes(true);
    thumbnail_view->setIconSize(
        QSize(ThumbnailModel::THUMBNAIL_WIDTH, ThumbnailModel::THUMBNAIL_WIDTH * 3 / 2));
    thumbnail_view->setSpacing(6);
    auto go_to_thumbnail = [this](const QModelIndex& index) { Q_EMIT place_chosen(index.row(), QPointF()); };
    connect(thumbnail_view, &QListView::clicked, this, go_to_thumbnail);
    connect(thumbnail_view, &QListView::activated, this, go_to_thumbnail);

    addTab(outline_view, QStringLiteral("Sumário / Outline"));
    addTab(thumbnail_view, QStringLiteral("Miniaturas / Thumbnails"));
    setMinimumWidth(180);
}

} // namespace quillet
