#include "printing_fixtures.h"

#include "fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>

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
    if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched))
        ++shown;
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
