// Renders every page of a PDF with Qt PDF as QPdfView draws it: QPdfDocument::render with the view's
// default render options, over white (the view paints the page white under PDFium's transparent
// output), into OUT-PREFIX-N.png, N from 1. For compare_qtpdf_with_mupdf.sh.
//   qtpdf_pages FILE.pdf DPI OUT-PREFIX
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <cmath>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: qtpdf_pages FILE.pdf DPI OUT-PREFIX\n");
        return 2;
    }
    QPdfDocument document;
    if (document.load(args[1]) != QPdfDocument::Error::None) {
        std::fprintf(stderr, "Qt PDF cannot open %s\n", qPrintable(args[1]));
        return 1;
    }
    const double dpi = args[2].toDouble();
    for (int page = 0; page < document.pageCount(); ++page) {
        const QSizeF points = document.pagePointSize(page);
        // Pixel sizes rounded as MuPDF rounds its page bounds.
        const QSize pixels(int(std::ceil(points.width() * dpi / 72 - 0.001)),
                           int(std::ceil(points.height() * dpi / 72 - 0.001)));
        const QImage drawn = document.render(page, pixels, QPdfDocumentRenderOptions());
        if (drawn.isNull()) {
            std::fprintf(stderr, "Qt PDF rendered no image for page %d\n", page + 1);
            return 1;
        }
        QImage page_image(drawn.size(), QImage::Format_RGB32);
        page_image.fill(Qt::white);
        QPainter(&page_image).drawImage(0, 0, drawn);
        const QString out = QStringLiteral("%1-%2.png").arg(args[3]).arg(page + 1);
        if (!page_image.save(out)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
            return 1;
        }
    }
    std::printf("pages %d\n", document.pageCount());
    return 0;
}
