#include "printing_fixtures.h"

#include "fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace quillet::test {

QString write_raw_pdf(const QString& path, const QList<QByteArray>& objects)
{
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R>>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return write_file(path, out);
}

QByteArray pdf_stream(const QByteArray& data, const QByteArray& dictionary)
{
    return "<</Length " + QByteArray::number(data.size()) + dictionary + ">>stream\n" + data + "\nendstream";
}

QString write_empty_pdf(const QString& path)
{
    return write_raw_pdf(path, {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 0/Kids[]>>"});
}

QString write_pdf_failing_on_page_two(const QString& path)
{
    return write_raw_pdf(
        path,
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 2/Kids[3 0 R 5 0 R]>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 150]/Contents 4 0 R>>",
         pdf_stream("0 0 1 rg 20 20 100 60 re f 0 g 10 10 m 190 140 l S"),
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 150]/Contents 6 0 R/Resources<</XObject<</I 7 0 R>>>>>>",
         pdf_stream("100 0 0 100 0 0 cm /I Do"),
         pdf_stream(QByteArray(30, '\xff'), "/Type/XObject/Subtype/Image/Width 100000/Height 100000"
                                            "/BitsPerComponent 8/ColorSpace/DeviceRGB")});
}

QString write_noise_pdf(const QString& path, int pages, QSizeF size_pt)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(size_pt, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::LosslessImageRendering);
    QRandomGenerator random(11);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        QImage noise(size_pt.toSize(), QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = random.generate() | 0xff000000u;
        }
        painter.drawImage(QRectF(QPointF(0, 0), size_pt), noise);
    }
    painter.end();
    return path;
}

QString write_sized_pdf(const QString& path, QSizeF size_pt)
{
    const QByteArray w = QByteArray::number(size_pt.width(), 'f', 3);
    const QByteArray h = QByteArray::number(size_pt.height(), 'f', 3);
    const QByteArray content = "2 w 4 4 " + QByteArray::number(size_pt.width() - 8, 'f', 3) + ' ' +
                               QByteArray::number(size_pt.height() - 8, 'f', 3) + " re S 0 0 m " + w + ' ' +
                               h + " l S 0 " + h + " m " + w + " 0 l S";
    return write_raw_pdf(path,
                         {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
                          "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + w + ' ' + h + "]/Contents 4 0 R>>",
                          pdf_stream(content)});
}

QString write_pdf_with_annotations(const QString& path)
{
    // PDF coordinates run up from the bottom-left corner.
    const QRectF& sq = PRINTABLE_SQUARE_PT;
    const QByteArray square_rect = QByteArray::number(sq.left()) + ' ' +
                                   QByteArray::number(200 - sq.bottom()) + ' ' +
                                   QByteArray::number(sq.right()) + ' ' + QByteArray::number(200 - sq.top());
    return write_raw_pdf(
        path,
        {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[6 0 R]/DA(/Helv 12 Tf 0 g)"
         "/DR<</Font<</Helv 8 0 R>>>>>>>>",
         "<</Type/Pages/Count 1/Kids[3 0 R]>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Contents 4 0 R/Annots[5 0 R 6 0 R]>>",
         pdf_stream("0 g 4 w 2 2 296 196 re S"),
         "<</Type/Annot/Subtype/Square/F 4/C[1 0 0]/IC[1 0 0]/Rect[" + square_rect + "]/AP<</N 9 0 R>>>>",
         "<</Type/Annot/Subtype/Widget/FT/Tx/T(name)/V(Quillet)/F 4/Rect[160 80 280 110]"
         "/DA(/Helv 14 Tf 0 g)/AP<</N 7 0 R>>>>",
         pdf_stream("/Tx BMC BT /Helv 14 Tf 0 g 4 9 Td (Quillet) Tj ET EMC",
                    "/Type/XObject/Subtype/Form/BBox[0 0 120 30]/Resources<</Font<</Helv 8 0 R>>>>"),
         "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>",
         pdf_stream("1 0 0 rg 0 0 " + QByteArray::number(sq.width()) + ' ' + QByteArray::number(sq.height()) +
                        " re f",
                    "/Type/XObject/Subtype/Form/BBox[0 0 " + QByteArray::number(sq.width()) + ' ' +
                        QByteArray::number(sq.height()) + "]")});
}

QString write_encrypted_pdf(const QString& source, const QString& path, const QByteArray& user_password,
                            const QByteArray& owner_password, bool printing_allowed)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return QString();
    const QByteArray in = source.toUtf8();
    const QByteArray out = path.toUtf8();
    pdf_write_options options = pdf_default_write_options;
    options.do_encrypt = PDF_ENCRYPT_AES_256;
    options.permissions = printing_allowed ? ~0 : ~(PDF_PERM_PRINT | PDF_PERM_PRINT_HQ);
    std::strncpy(options.upwd_utf8, user_password.constData(), sizeof options.upwd_utf8 - 1);
    std::strncpy(options.opwd_utf8, owner_password.constData(), sizeof options.opwd_utf8 - 1);
    pdf_document* doc = nullptr;
    bool saved = false;
    fz_var(doc);
    fz_var(saved);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, in.constData());
        pdf_save_document(ctx, doc, out.constData(), &options);
        saved = true;
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        qWarning("write_encrypted_pdf: %s", fz_caught_message(ctx));
    }
    fz_drop_context(ctx);
    return saved ? path : QString();
}

int open_descriptors(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        if (!target.isEmpty() && fd.symLinkTarget() == target)
            ++count;
    }
    return count;
}

QString run_program(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

ProgressWatch::ProgressWatch()
{
    qApp->installEventFilter(this);
}

ProgressWatch::~ProgressWatch()
{
    qApp->removeEventFilter(this);
}

bool ProgressWatch::any_visible()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QProgressDialog*>(w) && w->isVisible())
            return true;
    }
    return false;
}

bool ProgressWatch::eventFilter(QObject* watched, QEvent* event)
{
    auto* progress = qobject_cast<QProgressDialog*>(watched);
    if (progress && event->type() == QEvent::Show) {
        ++shown;
        maximum = progress->maximum();
    } else if (progress && event->type() == QEvent::Hide) {
        value_at_close = progress->value();
    }
    return false;
}

bool cups_scheduler_answers()
{
    return run_program(QStringLiteral("lpstat"), {QStringLiteral("-r")})
        .startsWith(QLatin1String("scheduler is running"));
}

QString queue_default_paper(const QString& queue)
{
    const QString out =
        run_program(QStringLiteral("lpoptions"), {QStringLiteral("-p"), queue, QStringLiteral("-l")});
    const QRegularExpression line(QStringLiteral("^PageSize/[^:]*:.*\\*(\\S+)"),
                                  QRegularExpression::MultilineOption);
    return line.match(out).captured(1);
}

} // namespace quillet::test
