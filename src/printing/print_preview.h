#pragma once

#include "printing/page_placement.h"
#include "printing/page_rasteriser.h"
#include "printing/print_options.h"

#include <QImage>
#include <QSizeF>
#include <QWidget>

#include <memory>

class QLabel;
class QPrinter;
class QPushButton;

namespace quillet {

// The line under the preview: how the sheet is placed and why, and how many sheets print, e.g.
// "Tamanho real (100 %) / True size (100 %) · 4 folhas / 4 sheets".
QString placement_text(const PagePlacement& placement);
QString sheet_count_text(int sheets);

// printer's paper and the grid the job renders on for it.
PreviewPaper preview_paper(const QPrinter& printer);

// What to preview: the document's pages (in order; empty: every page) as the job would print them.
struct PreviewRequest {
    QString file_path;
    QList<int> pages;
    AreaOptions area;
    bool rotate_to_fit = false;
    int copies = 1;
    PreviewPaper paper;
    Ink ink = Ink::colour; // the job's (job_ink)
};

// The first sheet a job will print (and, through "‹" and "›", the others) as it lands on the paper:
// the paper's outline, its printable rectangle dashed, and the area placed and turned as the job
// places it, from a small render by the job's own renderer. Renders and the scan of the pages run
// on a thread of its own, the newest request replacing any older one, so typing never waits.
class PrintPreview : public QWidget {
    Q_OBJECT

public:
    explicit PrintPreview(QWidget* parent = nullptr);
    ~PrintPreview() override;

    // Shows request from its first sheet (the same sheet when only the printer or copies change).
    void show_request(const PreviewRequest& request);
    // Shows that there is nothing to preview, with text saying why.
    void show_nothing(const QString& text);

    int sheet_index() const { return index_; }
    int sheet_count() const { return sheets_; } // per set of copies; -1 while unknown
    // The shown sheet's render, as it is drawn on the paper.
    const QImage& sheet_image() const { return image_; }
    // Becomes true when the shown sheet is the one last asked for.
    bool settled() const;

    QLabel* text_line = nullptr;
    QPushButton* btn_previous = nullptr;
    QPushButton* btn_next = nullptr;
    QLabel* position_label = nullptr;

Q_SIGNALS:
    void sheet_shown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Worker;
    struct Result;
    void ask(int index);
    void take(const Result& result);
    QRectF paper_rect() const;

    std::unique_ptr<Worker> worker_;
    PreviewRequest request_;
    quint64 asked_ = 0;
    quint64 shown_ = 0;
    int index_ = 0;
    int sheets_ = -1;
    PagePlacement placement_;
    QImage image_;
    bool has_sheet_ = false;
};

} // namespace quillet
