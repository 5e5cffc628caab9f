/*
 * Shows one sheet of the coming print job at a time, placed on a drawing of the paper, with a line
 * of text about its size and the number of sheets. The widget's own thread numbers every question
 * by raising asked_ and hands it to a Worker, which opens the document, plans the sheets and
 * renders the one wanted on its own thread. The answer comes back as a Result through a queued
 * call to take, which drops it unless its number is still the newest. paintEvent draws only from
 * what take last accepted and from the current request's paper.
 */
#include "printing/print_preview.h"

#include "app/failure.h"
#include "printing/band_pipeline.h"
#include "printing/page_rasteriser.h"
#include "printing/print_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace quillet {

namespace {

// Where the preview draws the paper, in its own pixels.
constexpr int CANVAS_W = 220;
constexpr int CANVAS_H = 300;

// Rounded down, so a page shrunk by 0.996 reads 99 % and not 100 %. The small addend absorbs
// floating-point error: 0.29 * 100 comes out just under 29 and would otherwise read 28.
int percent_of(double shrink)
{
    return int(std::floor(shrink * 100.0 + 1e-6));
}

// Thrown out of the planning callback to abandon a plan; run catches it and posts no answer.
struct Superseded {};

} // namespace

QString placement_text(const PagePlacement& placement)
{
    // Only odd quarter turns count as turned: a half turn leaves width and height as they were.
    const bool turned = placement.quarter_turns % 2 != 0;
    const bool shrunk = placement.shrink < 1.0;
    const int percent = percent_of(placement.shrink);
    if (turned && shrunk)
        return QStringLiteral("Girada e reduzida para %1 % para caber / Turned and shrunk to %1 % to fit")
            .arg(percent);
    if (turned)
        return QStringLiteral("Girada para caber / Turned to fit");
    if (shrunk)
        return QStringLiteral("Reduzida para %1 % para caber / Shrunk to %1 % to fit").arg(percent);
    return QStringLiteral("Tamanho real (100 %) / True size (100 %)");
}

PreviewPaper preview_paper(const QPrinter& printer)
{
    PreviewPaper paper;
    paper.paper_pt = printer.pageLayout().fullRect(QPageLayout::Point).size();
    // The same choice of grid as the job makes: the printer's own pixels where it renders on them,
    // else the layout at MIN_RENDER_DPI, as render_scaled_page uses.
    paper.grid = device_grid(printer);
    if (!renders_on_device_grid(paper.grid))
        paper.grid = layout_grid(printer, MIN_RENDER_DPI, MIN_RENDER_DPI);
    return paper;
}

QString sheet_count_text(int sheets)
{
    if (sheets == 1)
        return QStringLiteral("1 folha / 1 sheet");
    return QStringLiteral("%1 folhas / %1 sheets").arg(sheets);
}

// One answer of the worker. A failure text takes precedence over the rest, and sheets at 0 means
// there is nothing to print; placement and image count only when neither holds. index is the sheet
// really rendered, which may differ from the one asked for.
struct PrintPreview::Result {
    quint64 generation = 0;
    int index = 0;
    int sheets = 0;
    PagePlacement placement;
    QImage image;
    QString failure;
};

// One thread that keeps the document open and the last plan of sheets, and works on the newest
// request only: one asked for while it works makes the work in hand stop at the next page.
class PrintPreview::Worker {
public:
    explicit Worker(PrintPreview* view) : view_(view), thread_([this] { run(); }) {}
    // Blocks until the thread has ended: planning stops at its next callback, but a render in hand
    // is completed first. A request still waiting is dropped, since run looks at stop_ before
    // taking it.
    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void ask(const PreviewRequest& request, int index, quint64 generation, double zoom)
    {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            // Replaces a request not yet taken, so there is no queue: of several quick questions
            // only the last is worked on.
            pending_ = Job{request, index, generation, zoom};
        }
        changed_.notify_all();
    }

private:
    struct Job {
        PreviewRequest request;
        int index;
        quint64 generation;
        double zoom; // preview pixels a point of paper
    };

    bool superseded()
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return stop_ || pending_.has_value();
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The condition is tested under the lock before sleeping, so a request made while
                // the thread was busy is not missed, and a spurious wake-up does no harm.
                changed_.wait(lock, [&] { return stop_ || pending_.has_value(); });
                if (stop_)
                    break;
                job = std::move(*pending_);
                // A moved-from optional still holds a value; without the reset superseded() would
                // be true at once and every plan would be abandoned.
                pending_.reset();
            }
            Result result;
            result.generation = job.generation;
            try {
                work(job, result);
            } catch (const Superseded&) {
                continue;
            } catch (...) {
                // Nothing may escape run, as an exception leaving a thread's function ends the
                // program. The lambda rethrows the exception being handled so that failure_of can
                // examine it.
                result.failure = failure_of([] { throw; })->message();
            }
            // Queued, so take runs on the widget's thread with its own copy of the result, and the
            // widget's members need no lock.
            QMetaObject::invokeMethod(
                view_, [view = view_, result] { view->take(result); }, Qt::QueuedConnection);
        }
        document_.reset(); // on this thread, like every other use of it
    }

    void work(const Job& job, Result& result)
    {
        const PreviewRequest& request = job.request;
        if (!document_ || file_ != request.file_path) {
            // Both are dropped before opening: the plan belongs to the old file, and if opening
            // throws, document_ stays null so that the next request tries again.
            document_.reset();
            plan_.reset();
            document_ = std::make_unique<RasterDocument>(request.file_path);
            file_ = request.file_path;
        }
        const QList<int>& pages = request.pages; // empty: every page
        if (request.area.is_whole_page()) {
            // Sheet k is the k-th page chosen: nothing to look at first, however many pages there are.
            const qint64 count = pages.isEmpty() ? document_->page_count() : pages.size();
            result.sheets = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
            if (result.sheets == 0)
                return;
            // Must follow the check for 0, as clamp needs a range that is not reversed. With 3
            // sheets, a request for index 7 gives 2.
            result.index = std::clamp(job.index, 0, result.sheets - 1);
            render_sheet(request, job, Sheet{pages.isEmpty() ? result.index : pages[result.index], {}},
                         result);
            return;
        }
        const auto same_area = [](const AreaOptions& a, const AreaOptions& b) {
            return a.choice == b.choice && a.region == b.region && a.trim == b.trim;
        };
        // The plan is kept while file, pages and area stay the same, so stepping through sheets or
        // changing paper, ink or rotation does not look at every page again.
        if (!plan_ || plan_pages_ != pages || !same_area(plan_area_, request.area)) {
            plan_.reset();
            std::vector<Sheet> sheets = plan_sheets(*document_, pages, request.area, [this] {
                if (superseded())
                    throw Superseded{};
            });
            // Stored only once planning has run to its end, together with the pages and area it
            // was made for; an abandoned plan leaves none behind.
            plan_ = std::move(sheets);
            plan_pages_ = pages;
            plan_area_ = request.area;
        }
        result.sheets = int(plan_->size());
        if (plan_->empty())
            return;
        result.index = std::clamp(job.index, 0, result.sheets - 1);
        render_sheet(request, job, (*plan_)[size_t(result.index)], result);
    }

    // The job's render of sheet, at the preview's scale instead of the printer's.
    void render_sheet(const PreviewRequest& request, const Job& job, const Sheet& sheet, Result& result)
    {
        const RasterPage page = document_->load_page(sheet.page);
        const QSizeF size_pt = sheet.area.isEmpty() ? page.size_pt() : sheet.area.size();
        result.placement = place_page_for_job(request.paper.grid, size_pt, request.rotate_to_fit);
        result.placement.area = sheet.area;
        const double to_preview = job.zoom * 72.0;
        // Crisp black and white is made for the printer's own dots. At the preview's fifty-odd pixels
        // an inch its threshold merges and drops barcode modules that the paper shows sharp, and its
        // dither is finer than a preview pixel, so the sheet is shown in the grey it averages to: no
        // colour, as on the paper.
        const Ink ink = request.ink == Ink::crisp ? Ink::grey : request.ink;
        // Dividing by the grid's dpi takes the printer's resolution out again, on each axis by
        // itself, so unequal dpi do not distort the picture. At 600 dpi a true-size zoom of 600 /
        // 72 becomes 1, then job.zoom, say 0.354; a page shrunk to half gets 0.177.
        RenderGeometry geometry{result.placement.zoom_x / request.paper.grid.dpi_x * to_preview,
                                result.placement.zoom_y / request.paper.grid.dpi_y * to_preview,
                                result.placement.quarter_turns, ink, sheet.area};
        render_page_into(page, geometry, result.image, BandLayout{1, PRINT_BAND_ROWS});
    }

    PrintPreview* view_;
    // Guards stop_ and pending_, the members both threads touch. The document and the plan with
    // its keys are used on the worker thread alone and need no lock.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::optional<Job> pending_;
    std::unique_ptr<RasterDocument> document_;
    QString file_;
    std::optional<std::vector<Sheet>> plan_;
    QList<int> plan_pages_;
    AreaOptions plan_area_;
    std::thread thread_; // last: it starts once everything it uses exists
};

PrintPreview::PrintPreview(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // An empty widget that only reserves the space: paintEvent of the parent draws there. It must
    // stay the layout's first item, because paper_rect finds it by that position.
    auto* canvas = new QWidget();
    canvas->setFixedSize(CANVAS_W, CANVAS_H);
    layout->addWidget(canvas, 0, Qt::AlignHCenter);

    btn_previous = new QPushButton(QStringLiteral("‹"));
    btn_next = new QPushButton(QStringLiteral("›"));
    position_label = new QLabel();
    position_label->setAlignment(Qt::AlignCenter);
    auto* steps = new QHBoxLayout();
    steps->addWidget(btn_previous);
    steps->addWidget(position_label, 1);
    steps->addWidget(btn_next);
    layout->addLayout(steps);

    text_line = new QLabel();
    text_line->setObjectName(QStringLiteral("panelHint"));
    text_line->setWordWrap(true);
    text_line->setFixedWidth(CANVAS_W + 40);
    layout->addWidget(text_line);
    layout->addStretch(1);

    connect(btn_previous, &QPushButton::clicked, this, [this] { ask(index_ - 1); });
    connect(btn_next, &QPushButton::clicked, this, [this] { ask(index_ + 1); });
    btn_previous->setEnabled(false);
    btn_next->setEnabled(false);
    worker_ = std::make_unique<Worker>(this);
}

PrintPreview::~PrintPreview()
{
    // The worker first, while everything it may post to still stands.
    worker_.reset();
}

// Also true after a failure or an empty answer, since show_nothing brings the two numbers level.
bool PrintPreview::settled() const
{
    return shown_ == asked_;
}

void PrintPreview::show_request(const PreviewRequest& request)
{
    // Compared before request_ is overwritten. A change of paper, copies, ink or rotation keeps
    // the sheet in view; other pages or another area start again at the first.
    const bool same_sheets = request.file_path == request_.file_path && request.pages == request_.pages &&
                             request.area.choice == request_.area.choice &&
                             request.area.region == request_.area.region &&
                             request.area.trim == request_.area.trim;
    request_ = request;
    ask(same_sheets ? index_ : 0);
}

void PrintPreview::show_nothing(const QString& text)
{
    // Raising the number makes any answer still on its way stale, so it cannot replace this text
    // later. index_ is left alone, and a later request for the same sheets returns to it.
    ++asked_;
    shown_ = asked_;
    has_sheet_ = false;
    sheets_ = -1;
    image_ = QImage();
    text_line->setText(text);
    position_label->clear();
    btn_previous->setEnabled(false);
    btn_next->setEnabled(false);
    update();
    Q_EMIT sheet_shown();
}

QRectF PrintPreview::paper_rect() const
{
    const QSizeF paper = request_.paper.paper_pt;
    if (paper.isEmpty())
        return {};
    // The 2 pixels leave room for the outline. For A4, about 595 x 842 points, the factors are 218
    // / 595 = 0.366 and 298 / 842 = 0.354; the smaller makes the whole sheet fit.
    const double zoom = std::min((CANVAS_W - 2) / paper.width(), (CANVAS_H - 2) / paper.height());
    const QSizeF size = paper * zoom;
    const QWidget* canvas = layout()->itemAt(0)->widget();
    const QRectF area(canvas->geometry());
    return QRectF(area.center().x() - size.width() / 2, area.top() + (area.height() - size.height()) / 2,
                  size.width(), size.height());
}

void PrintPreview::ask(int index)
{
    ++asked_;
    const QRectF paper = paper_rect();
    const double zoom = paper.isEmpty() ? 1.0 : paper.width() / request_.paper.paper_pt.width();
    // Only the lower end is limited here, as the worker alone knows the number of sheets. The
    // device pixel ratio gives a dense screen an image with as many pixels as it shows: 0.354
    // becomes 0.708 at a ratio of 2.
    worker_->ask(request_, std::max(0, index), asked_, zoom * devicePixelRatioF());
}

void PrintPreview::take(const Result& result)
{
    if (result.generation != asked_)
        return; // an answer to a question since replaced
    shown_ = result.generation;
    if (!result.failure.isEmpty()) {
        show_nothing(result.failure);
        return;
    }
    if (result.sheets == 0) {
        show_nothing(NOTHING_TO_PRINT_TEXT);
        return;
    }
    has_sheet_ = true;
    index_ = result.index;
    sheets_ = result.sheets;
    placement_ = result.placement;
    image_ = result.image;
    // The text counts the paper of all copies, the position label the sheets of one set: 3 sheets
    // in 2 copies read as 6 sheets and "1 / 3".
    text_line->setText(placement_text(placement_) + QStringLiteral(" · ") +
                       sheet_count_text(sheets_ * std::max(1, request_.copies)));
    position_label->setText(QStringLiteral("%1 / %2").arg(index_ + 1).arg(sheets_));
    btn_previous->setEnabled(index_ > 0);
    btn_next->setEnabled(index_ + 1 < sheets_);
    update();
    Q_EMIT sheet_shown();
}

void PrintPreview::paintEvent(QPaintEvent*)
{
    const QRectF paper = paper_rect();
    if (paper.isEmpty())
        return;
    QPainter painter(this);
    // Points of paper to preview pixels; the grid's pixels to points on each axis.
    const double zoom = paper.width() / request_.paper.paper_pt.width();
    const DeviceGrid& grid = request_.paper.grid;
    // From the grid's pixels, counted from the paper's corner, to this widget's coordinates by way
    // of points. At 600 dpi, x = 1200 is 144 points, which at a zoom of 0.354 lies about 51 pixels
    // from the paper's left edge.
    const auto from_device = [&](const QRectF& r) {
        const double kx = grid.dpi_x > 0 ? 72.0 / grid.dpi_x : 0;
        const double ky = grid.dpi_y > 0 ? 72.0 / grid.dpi_y : 0;
        return QRectF(paper.x() + r.x() * kx * zoom, paper.y() + r.y() * ky * zoom, r.width() * kx * zoom,
                      r.height() * ky * zoom);
    };
    painter.fillRect(paper, Qt::white);
    if (has_sheet_ && !image_.isNull()) {
        const QRectF placed = from_device(QRectF(placement_.position, placement_.pixels));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The target is the placement's rectangle, not the image's own size, so an image rendered
        // for a dense screen still lands at the right size.
        painter.drawImage(placed, image_);
    }
    painter.setPen(QPen(QColor(0x8a, 0x8f, 0x99), 1, Qt::DashLine));
    painter.drawRect(from_device(grid.printable));
    painter.setPen(QPen(QColor(0x3a, 0x3f, 0x4a), 1));
    painter.drawRect(paper);
}

} // namespace quillet
