#include "label_fixtures.h"

#include "printing_fixtures.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <vector>

namespace quillet::test {

namespace {

// Bar and space widths of the 107 Code 128 symbols by value; the last one is the stop character.
const char* const CODE128_PATTERNS[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
const int START_B = 104;
const int STOP = 106;

// Code 39 symbols: five bars and four spaces each, bar first, 1 for a wide element.
const struct {
    char symbol;
    const char* elements;
} CODE39_PATTERNS[] = {
    {'0', "000110100"}, {'1', "100100001"}, {'2', "001100001"}, {'3', "101100000"}, {'4', "000110001"},
    {'5', "100110000"}, {'6', "001110000"}, {'7', "000100101"}, {'8', "100100100"}, {'9', "001100100"},
    {'A', "100001001"}, {'B', "001001001"}, {'C', "101001000"}, {'D', "000011001"}, {'E', "100011000"},
    {'F', "001011000"}, {'G', "000001101"}, {'H', "100001100"}, {'I', "001001100"}, {'J', "000011100"},
    {'K', "100000011"}, {'L', "001000011"}, {'M', "101000010"}, {'N', "000010011"}, {'O', "100010010"},
    {'P', "001010010"}, {'Q', "000000111"}, {'R', "100000110"}, {'S', "001000110"}, {'T', "000010110"},
    {'U', "110000001"}, {'V', "011000001"}, {'W', "111000000"}, {'X', "010010001"}, {'Y', "110010000"},
    {'Z', "011010000"}, {'-', "010000101"}, {'*', "010010100"}};

constexpr double LABEL_W_PT = 288.0;
constexpr double LABEL_H_PT = 432.0;

// "x y w h re" for a rectangle given from the page's top-left corner.
QByteArray rect_op(double x, double y, double w, double h)
{
    return QByteArray::number(x, 'f', 3) + ' ' + QByteArray::number(LABEL_H_PT - y - h, 'f', 3) + ' ' +
           QByteArray::number(w, 'f', 3) + ' ' + QByteArray::number(h, 'f', 3) + " re\n";
}

QByteArray point(QPointF p)
{
    return QByteArray::number(p.x(), 'f', 3) + ' ' + QByteArray::number(LABEL_H_PT - p.y(), 'f', 3);
}

} // namespace

QList<int> code128_modules(const QByteArray& text)
{
    QList<int> values{START_B};
    int checksum = START_B;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int value = text[i] - 32;
        values << value;
        checksum += value * int(i + 1);
    }
    values << checksum % 103 << STOP;
    QList<int> widths;
    for (int value : values) {
        for (const char* w = CODE128_PATTERNS[value]; *w; ++w)
            widths << *w - '0';
    }
    return widths;
}

QList<int> code39_modules(const QByteArray& text, int wide)
{
    QList<int> widths;
    for (char c : "*" + text + "*") {
        for (const auto& pattern : CODE39_PATTERNS) {
            if (pattern.symbol != c)
                continue;
            if (!widths.isEmpty())
                widths << 1; // the narrow gap between characters
            for (const char* e = pattern.elements; *e; ++e)
                widths << (*e == '1' ? wide : 1);
        }
    }
    return widths;
}

QByteArray bar_ops(const QList<int>& modules, double module_pt, QRectF* bars_pt, double page_h_pt)
{
    QByteArray ops;
    double x = bars_pt->x();
    bool bar = true;
    for (int m : modules) {
        const double w = m * module_pt;
        if (bar)
            ops += QByteArray::number(x, 'f', 3) + ' ' +
                   QByteArray::number(page_h_pt - bars_pt->y() - bars_pt->height(), 'f', 3) + ' ' +
                   QByteArray::number(w, 'f', 3) + ' ' + QByteArray::number(bars_pt->height(), 'f', 3) +
                   " re\n";
        x += w;
        bar = !bar;
    }
    bars_pt->setRight(x);
    return ops + "f\n";
}

QList<QPair<double, double>> bar_edges(const QList<int>& modules, double module_pt, double left_pt)
{
    QList<QPair<double, double>> bars;
    double x = left_pt;
    for (qsizetype i = 0; i < modules.size(); ++i) {
        const double w = modules[i] * module_pt;
        if (i % 2 == 0)
            bars << qMakePair(x, x + w);
        x += w;
    }
    return bars;
}

QList<QList<bool>> qr_modules(const QByteArray& text)
{
    if (QStandardPaths::findExecutable(QStringLiteral("qrencode")).isEmpty())
        return {};
    // Two characters a module, "##" for a dark one; no quiet zone (the label leaves one).
    const QString art =
        run_program(QStringLiteral("qrencode"),
                    {QStringLiteral("-t"), QStringLiteral("ASCII"), QStringLiteral("-m"), QStringLiteral("0"),
                     QStringLiteral("-l"), QStringLiteral("M"), QString::fromLatin1(text)});
    QList<QList<bool>> rows;
    for (const QString& line : art.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QList<bool> row;
        for (qsizetype i = 0; i + 1 < line.size(); i += 2)
            row << (line[i] == QLatin1Char('#'));
        rows << row;
    }
    return rows;
}

bool write_label_pdf(const QString& path, LabelLayout* layout)
{
    LabelLayout label;
    // Module widths and origins that fall between the pixels of a 203-dpi printer (2.82 px a point).
    label.barcodes = {{"SHIP-4711-X", QRectF(18.3, 30.6, 0, 72), 0.93},
                      {"0123456789", QRectF(24.7, 130.2, 0, 60), 1.17}};
    label.qr_text = "https://example.invalid/t/4711?w=2.3kg";
    // 0.28 px at 203 dpi, lying within one row (column) of pixels.
    label.hairlines = {{QLineF(20, 330.37, 268, 330.37), 0.1}, {QLineF(150.61, 345, 150.61, 420), 0.1}};
    const double qr_x = 40.4, qr_y = 220.8, qr_module = 2.37;

    const QList<QList<bool>> qr = qr_modules(label.qr_text);
    if (qr.isEmpty())
        return false;

    QByteArray content = "0 g\n";
    for (LabelLayout::Barcode& barcode : label.barcodes)
        content += bar_ops(code128_modules(barcode.text), barcode.module_pt, &barcode.bars_pt, LABEL_H_PT);
    for (qsizetype r = 0; r < qr.size(); ++r) {
        for (qsizetype c = 0; c < qr[r].size(); ++c) {
            if (qr[r][c])
                content += rect_op(qr_x + c * qr_module, qr_y + r * qr_module, qr_module, qr_module);
        }
    }
    content += "f\n";
    for (const LabelLayout::Hairline& hairline : label.hairlines)
        content += QByteArray::number(hairline.width_pt) + " w " + point(hairline.line_pt.p1()) + " m " +
                   point(hairline.line_pt.p2()) + " l S\n";

    write_raw_pdf(
        path, {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
               "<</Type/Page/Parent 2 0 R/MediaBox[0 0 288 432]/Contents 4 0 R>>",
               "<</Length " + QByteArray::number(content.size()) + ">>stream\n" + content + "\nendstream"});
    if (layout)
        *layout = label;
    return true;
}

QImage floyd_steinberg(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width();
    const int h = rgb.height();
    std::vector<float> grey(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* line = rgb.constScanLine(y);
        for (int x = 0; x < w; ++x)
            grey[size_t(y) * w + x] =
                0.299f * line[3 * x] + 0.587f * line[3 * x + 1] + 0.114f * line[3 * x + 2];
    }
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* line = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const float old = grey[size_t(y) * w + x];
            const float value = old < 128.0f ? 0.0f : 255.0f;
            line[x] = uchar(value);
            const float error = old - value;
            const auto spread = [&](int dx, int dy, float share) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && nx < w && ny < h)
                    grey[size_t(ny) * w + nx] += error * share;
            };
            spread(1, 0, 7.0f / 16);
            spread(-1, 1, 3.0f / 16);
            spread(0, 1, 5.0f / 16);
            spread(1, 1, 1.0f / 16);
        }
    }
    return out;
}

QStringList zbar_symbols(const QImage& image, const QString& work_dir)
{
    const QString file = QDir(work_dir).filePath(QStringLiteral("zbar-input.png"));
    if (!image.save(file))
        return {};
    QStringList symbols = run_program(QStringLiteral("zbarimg"), {QStringLiteral("-q"), file})
                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    symbols.sort();
    return symbols;
}

} // namespace quillet::test
