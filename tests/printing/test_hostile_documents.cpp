// Small files that declare far more than they hold: each print ends cleanly, printed as MuPDF reads
// it or refused with the program's own words, never by a crash or by exhausting the machine. What
// they cost in time and memory is measured by the bench, not here.
#include "fixtures.h"
#include "pdf_readback.h"
#include "printing_fixtures.h"
#include "test_env.h"

#include "app/failure.h"
#include "printing/print_job.h"

#include <QPageLayout>
#include <QPrinter>
#include <QtTest>

using namespace quillet;
using namespace quillet::test;

namespace {

// rows rows of runs (a byte, how many times), coded for /RunLengthDecode and then deflated: a
// stream that decodes to hundreds of megabytes from a few kilobytes.
QByteArray run_length_rows(const QList<QPair<char, int>>& runs, int rows)
{
    QByteArray row;
    for (const auto& [byte, count] : runs) {
        for (int left = count; left > 0; left -= 128) {
            row += char(257 - std::min(left, 128)); // repeat the next byte this many times
            row += byte;
        }
    }
    QByteArray coded = row.repeated(rows);
    coded += char(128);                // the end of the data
    return qCompress(coded, 9).mid(4); // without Qt's length prefix: zlib's own format
}

// One A4 page drawing image (an image XObject's dictionary and data) over its left half.
QString write_image_page(const QString& path, const QByteArray& image, const QByteArray& data,
                         const QByteArray& before = "")
{
    return write_raw_pdf(path, {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
                                "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R"
                                "/Resources<</XObject<</I 5 0 R>>>>>>",
                                pdf_stream(before + "q 297.5 0 0 842 0 0 cm /I Do Q"),
                                pdf_stream(data, "/Type/XObject/Subtype/Image" + image)});
}

// A CCITT Group 4 image of side pixels square, every row white: each row is coded as the same as
// the row above, one bit. Drawn with /Decode [1 0], it paints black (as an image mask: paints).
QByteArray g4_white_rows(int side)
{
    return QByteArray((side + 7) / 8, '\xff');
}

QByteArray g4_dictionary(int side)
{
    const QByteArray s = QByteArray::number(side);
    return "/Width " + s + "/Height " + s + "/Filter/CCITTFaxDecode/DecodeParms<</K -1/Columns " + s +
           "/Rows " + s + ">>/Decode[1 0]";
}

struct Printed {
    int pages = 0;
    QImage first; // the first page on the device's dots
    QString failure;
};

Printed print_at_203(const QString& source, const QString& output)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(output);
    printer.setResolution(203);
    printer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
    printer.setFullPage(false);
    Printed printed;
    try {
        print_pdf_on_printer(printer, source, 1, nullptr);
    } catch (const Failure& failure) {
        printed.failure = failure.message();
    }
    if (!QFileInfo::exists(output) || QFileInfo(output).size() == 0)
        return printed;
    const QList<ReadbackPage> pages = read_placed_images(output);
    printed.pages = int(pages.size());
    if (!pages.isEmpty() && !pages[0].images.isEmpty())
        printed.first = assemble_device_page(pages[0], 203).image;
    return printed;
}

// The share of black pixels, or -1 when any pixel is neither black nor white.
double black_share(const QImage& rgb888)
{
    qint64 black = 0;
    for (int y = 0; y < rgb888.height(); ++y) {
        const uchar* p = rgb888.constScanLine(y);
        for (int x = 0; x < rgb888.width(); ++x, p += 3) {
            if (p[0] != p[1] || p[1] != p[2] || (p[0] != 0 && p[0] != 255))
                return -1;
            black += p[0] == 0 ? 1 : 0;
        }
    }
    return double(black) / (double(rgb888.width()) * rgb888.height());
}

} // namespace

class HostileDocumentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { dir_ = make_temp_dir(); }
    void declared_huge_black_and_white_images_print_data();
    void declared_huge_black_and_white_images_print();
    void pages_the_file_does_not_hold_end_the_job_in_its_own_words_data();
    void pages_the_file_does_not_hold_end_the_job_in_its_own_words();

private:
    QString dir_;
};

// Above 2^31 samples MuPDF's painter cannot index a full-size decode, and holding one took gigabytes:
// each of these once ended the job by a crash.
void HostileDocumentsTest::declared_huge_black_and_white_images_print_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("black"); // the share of the printed page
    QTest::newRow("1-bit image of 51200 x 51200 in stripes, run lengths deflated") << "stripes" << 0.25;
    QTest::newRow("1-bit image of 51200 x 51200, CCITT G4") << "g4" << 0.5;
    QTest::newRow("image mask of 51200 x 51200, CCITT G4") << "mask" << 0.5;
    QTest::newRow("RGB image of 20000 x 20000 all black, run lengths deflated") << "rgb" << 0.5;
}

void HostileDocumentsTest::declared_huge_black_and_white_images_print()
{
    QFETCH(QString, kind);
    QFETCH(double, black);
    const QString source = dir_ + QStringLiteral("/huge-") + kind + QStringLiteral(".pdf");
    const int side = kind == QLatin1String("rgb") ? 20000 : 51200;
    const QByteArray s = QByteArray::number(side);
    if (kind == QLatin1String("stripes")) {
        // 20 stripes across, the first black (0 in DeviceGray), each 2560 pixels: 320 bytes.
        QList<QPair<char, int>> runs;
        for (int stripe = 0; stripe < 20; ++stripe)
            runs << qMakePair(stripe % 2 ? '\xff' : '\0', side / 160);
        write_image_page(source,
                         "/Width " + s + "/Height " + s +
                             "/BitsPerComponent 1/ColorSpace/DeviceGray/Filter[/FlateDecode/RunLengthDecode]",
                         run_length_rows(runs, side));
    } else if (kind == QLatin1String("g4")) {
        write_image_page(source, g4_dictionary(side) + "/BitsPerComponent 1/ColorSpace/DeviceGray",
                         g4_white_rows(side));
    } else if (kind == QLatin1String("mask")) {
        write_image_page(source, g4_dictionary(side) + "/ImageMask true", g4_white_rows(side), "0 g ");
    } else {
        write_image_page(source,
                         "/Width " + s + "/Height " + s +
                             "/BitsPerComponent 8/ColorSpace/DeviceRGB/Filter[/FlateDecode/RunLengthDecode]",
                         run_length_rows({qMakePair('\0', side * 3)}, side));
    }
    QVERIFY(QFileInfo(source).size() < 100000);

    const Printed printed = print_at_203(source, source + QStringLiteral("-out.pdf"));
    QCOMPARE(printed.failure, QString());
    QCOMPARE(printed.pages, 1);
    const double share = black_share(printed.first);
    QVERIFY2(std::abs(share - black) < 0.01, qPrintable(QStringLiteral("black share %1").arg(share)));
}

void HostileDocumentsTest::pages_the_file_does_not_hold_end_the_job_in_its_own_words_data()
{
    QTest::addColumn<QByteArray>("count"); // the page tree's /Count
    QTest::addColumn<int>("held");         // the pages its /Kids hold
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("pages_out"); // -1: no job at all
    const auto said = [](const char* count, int page) {
        return QStringLiteral("O PDF diz ter %1 páginas, mas a página %2 não existe nele. ")
                   .arg(QLatin1String(count))
                   .arg(page) +
               QStringLiteral("%1") +
               QStringLiteral("The PDF says it has %1 pages, but page %2 is not in it. ")
                   .arg(QLatin1String(count))
                   .arg(page) +
               QStringLiteral("%2");
    };
    // Once every page number up to the count was listed before the first page: seconds and gigabytes.
    QTest::newRow("one page, counted as two billion")
        << QByteArray("2000000000") << 1
        << said("2000000000", 2)
               .arg(QStringLiteral("Páginas impressas antes dela: 1. / "),
                    QStringLiteral("Pages printed before it: 1."))
        << 2;
    QTest::newRow("pages run out after two of five")
        << QByteArray("5") << 2
        << said("5", 3).arg(QStringLiteral("Páginas impressas antes dela: 2. / "),
                            QStringLiteral("Pages printed before it: 2."))
        << 3;
    QTest::newRow("no page at all, counted as three")
        << QByteArray("3") << 0
        << said("3", 1).arg(QStringLiteral("Nada foi impresso. / "), QStringLiteral("Nothing was printed."))
        << -1;
}

// The pages the file holds print; the page begun for the first missing one stays empty, as after any
// failing page, and the text says how many went out.
void HostileDocumentsTest::pages_the_file_does_not_hold_end_the_job_in_its_own_words()
{
    QFETCH(QByteArray, count);
    QFETCH(int, held);
    QFETCH(QString, message);
    QFETCH(int, pages_out);
    QList<QByteArray> objects = {"<</Type/Catalog/Pages 2 0 R>>", QByteArray(),
                                 pdf_stream("0 0 1 rg 20 20 100 60 re f")};
    QByteArray kids;
    for (int p = 0; p < held; ++p) {
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects << "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 150]/Contents 3 0 R>>";
    }
    objects[1] = "<</Type/Pages/Count " + count + "/Kids[" + kids + "]>>";
    const QString source =
        write_raw_pdf(dir_ + QStringLiteral("/count-") + count + QStringLiteral(".pdf"), objects);
    const QString output = source + QStringLiteral("-out.pdf");

    const Printed printed = print_at_203(source, output);
    QCOMPARE(printed.failure, message);
    if (pages_out < 0) {
        QVERIFY(!QFileInfo::exists(output) || QFileInfo(output).size() == 0);
        return;
    }
    QCOMPARE(printed.pages, pages_out);
    const QList<ReadbackPage> pages = read_placed_images(output);
    for (int k = 0; k < held; ++k)
        QVERIFY(device_page_is(pages[k], 203, mupdf_render(source, k, 203)));
    QCOMPARE(pages.last().images.size(), 0);
}

QTEST_MAIN(HostileDocumentsTest)
#include "test_hostile_documents.moc"
