#pragma once

class QPdfDocument;
class QWidget;

namespace quillet {

// Asks a loaded document for every page's size once, a slice at a time with the event loop's
// painting in between, and with a progress dialog when it takes longer than a moment. The view's
// layout asks for all of them at once; PDFium answers the first time for each page by walking the
// page tree, which for a flat tree of thousands of pages takes seconds under Wine. Afterwards
// PDFium answers from its cache, so the layout that follows is quick.
inline constexpr int WARMUP_SLICE_MS = 100;
// The progress dialog shows only for a walk longer than this.
inline constexpr int WARMUP_PROGRESS_AFTER_MS = 400;

void warm_page_sizes(QPdfDocument& document, QWidget* progress_parent, int slice_ms = WARMUP_SLICE_MS);

} // namespace quillet
