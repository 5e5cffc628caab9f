#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <memory>

class QPainter;
class QPrinter;

namespace quillet {

inline const QString JOB_REFUSED_TEXT =
    QStringLiteral("O spooler recusou o trabalho de impressão ou ele foi cancelado / The spooler refused "
                   "the print job or it was cancelled.");

// Where the bands of a page go: onto the printer's own pixels, 1:1, at their own depth.
class BandOutput {
public:
    virtual ~BandOutput() = default;
    // Puts band (Format_Mono, Format_Grayscale8 or Format_BGR888) with its top-left pixel at `at`,
    // in device pixels from the paper's top-left corner. The band's memory may be reused as soon as
    // this returns. Throws Failure (JOB_REFUSED_TEXT) when the device refuses it.
    virtual void put(const QImage& band, QPoint at) = 0;
};

// The output for printer, on which painter is active. On Qt's Windows engine the bands go straight
// to the printer's device context; on every other engine through painter.
std::unique_ptr<BandOutput> band_output(QPrinter& printer, QPainter& painter);

} // namespace quillet
