#pragma once

#include <QByteArrayList>
#include <QList>
#include <QRectF>
#include <QString>

namespace quillet::test {

// Pages of the kinds a label printer and an office printer get all day, made in code.
enum class InkFixture {
    vector_label, // bars, a QR code, text and hairlines, all black
    colour_logo,  // the vector label with a logo of flat colours (an RGB image)
    grey_logo,    // the vector label with a shaded grey logo (an 8-bit grey image)
    noisy_scan,   // a 300-dpi grey JPEG scan of a label: dark paper tint, noise, soft edges
    clean_scan,   // the same scan on light paper with little noise
    bilevel_scan, // the same scan as a 1-bit image
    office_page,  // an A4 page of black text, thin grey rules and a dashed line
};

// The name a fixture is written under (vector, colour-logo, ...).
QString ink_fixture_name(InkFixture kind);

// Writes the fixture as a PDF at path; empty when qrencode cannot make its QR code.
QString write_ink_fixture(const QString& path, InkFixture kind);

// The four codes on each scan, as zbarimg reports them ("CODE-128:..." and "QR-Code:...").
QByteArrayList scan_fixture_symbols();

// Where the Code 128 barcodes of the labels lie, and the logo, in points from the page's top-left
// corner.
QList<QRectF> label_fixture_barcodes();
QRectF label_fixture_logo();

} // namespace quillet::test
