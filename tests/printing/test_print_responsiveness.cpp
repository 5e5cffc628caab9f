// The window during a slow render: the print job's progress dialog keeps repainting while a page
// takes seconds to render, so the system never marks the program as not responding.
#include "app/job_progress_dialog.h"
#include "printing/print_job.h"
#include "printing_fixtures.h"
#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPrinter>
#include <QTimer>
#include <QtMath>
#include <QtTest>

#include <vector>

using namespace quillet;
using namespace quillet::test;

namespace {

// Pages of 2 x 2 in that take seconds to render yet makes a small image (406 x 406 px at 203 dpi,
// two bands), so that painting it costs next to nothing: stars of many points drawn over and over,
// each crossing every row of the page.
QString write_slow_page(const QString& path, int stars, int points)
{
    QByteArray star = "0 0 m\n";
    for (int i = 0; i <= points; ++i) {
        const double angle = 2 * M_PI * i * (points / 2 - 1) / points;
        star += QByteArray::number(70 * std::cos(angle), 'f', 2) + ' ' +
                QByteArray::number(70 * std::sin(angle), 'f', 2) + (i == 0 ? " m\n" : " l\n");
    }
    star += "h f\n";
    QByteArray content;
    for (int i = 0; i < stars; ++i) {
        const double a = 0.001 * i;
        content += "q " + QByteArray::number(0.1 + 0.8 * (i % 7) / 7.0, 'f', 2) + " g " +
                   QByteArray::number(std::cos(a), 'f', 4) + ' ' + QByteArray::number(std::sin(a), 'f', 4) +
                   ' ' + QByteArray::number(-std::sin(a), 'f', 4) + ' ' +
                   QByteArray::number(std::cos(a), 'f', 4) + " 72 72 cm /S Do Q\n";
    }
    // Two pages of the same content: the job must step the progress once for each.
    const QByteArray page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 144 144]/Contents 5 0 R"
                            "/Resources<</XObject<</S 6 0 R>>>>>>";
    return write_raw_pdf(path, {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 2/Kids[3 0 R 4 0 R]>>",
                                page, page, pdf_stream(content),
                                pdf_stream(star, "/Type/XObject/Subtype/Form/BBox[-80 -80 80 80]")});
}

// Asks the visible progress dialog to repaint every few milliseconds and notes when it does paint.
class RepaintClock : public QObject {
public:
    RepaintClock()
    {
        qApp->installEventFilter(this);
        connect(&ticker_, &QTimer::timeout, this, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<JobProgressDialog*>(widget) && widget->isVisible())
                    widget->update();
            }
        });
        ticker_.start(10);
        clock_.start();
    }
    ~RepaintClock() override { qApp->removeEventFilter(this); }

    std::vector<qint64> paints_ms;
    QList<int> values; // the dialog's progress value at each paint, each value once

    qint64 longest_gap_ms() const
    {
        qint64 gap = 0;
        for (size_t i = 1; i < paints_ms.size(); ++i)
            gap = std::max(gap, paints_ms[i] - paints_ms[i - 1]);
        return gap;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (auto* dialog = qobject_cast<JobProgressDialog*>(watched)) {
                paints_ms.push_back(clock_.elapsed());
                if (values.isEmpty() || values.last() != dialog->value())
                    values << dialog->value();
            }
        }
        return false;
    }

private:
    QTimer ticker_;
    QElapsedTimer clock_;
};

} // namespace

class PrintResponsivenessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void progress_dialog_repaints_while_slow_pages_render();
};

void PrintResponsivenessTest::progress_dialog_repaints_while_slow_pages_render()
{
    const QString dir = make_temp_dir();
    const QString source = write_slow_page(dir + QStringLiteral("/slow.pdf"), 1500, 301);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir + QStringLiteral("/slow-out.pdf"));
    printer.setResolution(203);
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(2, 2), QPageSize::Inch), QPageLayout::Portrait,
                                      QMarginsF(), QPageLayout::Millimeter));
    printer.setFullPage(false);

    QWidget window;
    window.show();
    RepaintClock clock;
    QElapsedTimer job;
    job.start();
    print_pdf_on_printer(printer, source, 1, &window);
    const qint64 job_ms = job.elapsed();

    // Without a render of seconds the measurement would prove nothing.
    QVERIFY2(job_ms >= 1000, qPrintable(QStringLiteral("the job took only %1 ms").arg(job_ms)));
    QVERIFY2(clock.paints_ms.size() >= 10, qPrintable(QString::number(clock.paints_ms.size())));
    // One step a page, in order, each shown.
    QCOMPARE(clock.values, (QList<int>{0, 1, 2}));
    // While a page renders this thread only waits in its event loop. A render that held it would
    // leave a gap of a whole page, half the job; a loaded 2-core machine, and Wine's message
    // pumping on it, was seen to delay a waiting thread by up to a second. So the bound is a
    // fraction of the job that no held page can meet, not a fixed number of milliseconds.
    QVERIFY2(clock.longest_gap_ms() <= job_ms / 4,
             qPrintable(QStringLiteral("longest gap between repaints %1 ms in a job of %2 ms, %3 repaints")
                            .arg(clock.longest_gap_ms())
                            .arg(job_ms)
                            .arg(clock.paints_ms.size())));
}

QTEST_MAIN(PrintResponsivenessTest)
#include "test_print_responsiveness.moc"
