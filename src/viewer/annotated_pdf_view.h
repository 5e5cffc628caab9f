#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPdfView>
#include <QRect>

class QPdfPageRenderer;

namespace quillet {

// A QPdfView whose pages are drawn with their annotations, as the print job draws them. Qt PDF
// 6.4's view renders pages without annotations and offers no way to ask for them, so this view
// paints the pages itself, on the view's own layout, from renders that carry the Annotations flag.
// Everything else (zoom modes, scrolling, the page navigator) stays QPdfView's.
class AnnotatedPdfView : public QPdfView {
    Q_OBJECT

public:
    explicit AnnotatedPdfView(QWidget* parent = nullptr);

    // Where each page lies in the scrolled document, in viewport pixels (page index to rectangle).
    QHash<int, QRect> page_geometries() const;
    // The rendered images this view keeps, at most PAGE_CACHE_LIMIT.
    qsizetype cached_pages() const { return cache_.size(); }

    static constexpr int PAGE_CACHE_LIMIT = 20;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Render {
        QSize size; // as requested; a failed render is a null image of the requested size
        QImage image;
    };
    QSize wanted_size(const QRect& page_rect) const;
    void keep_render(int page, QSize size, const QImage& image);
    void clear_renders();

    QPdfPageRenderer* renderer_;
    // Logical pixels per point, taken as QPdfView takes it (the primary screen when it is built).
    qreal screen_resolution_;
    QHash<int, Render> cache_;
    QList<int> recently_used_;
};

} // namespace quillet
