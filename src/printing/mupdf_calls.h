#pragma once

// How the rasteriser's own sources call MuPDF: only they include this header, and through it MuPDF's.
#include "app/failure.h"
#include "printing/page_rasteriser.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace quillet {

// Runs one MuPDF call; its error becomes our Failure with MuPDF's own text. The body must only call
// MuPDF: a longjmp out of it may skip no C++ destructor, which is why owners are filled outside.
template <typename Result, typename Body> Result mupdf_value(fz_context* ctx, Body body)
{
    Result result{};
    fz_var(result);
    fz_try(ctx)
    {
        result = body();
    }
    fz_catch(ctx)
    {
        // MuPDF's own text for this is "malloc of N bytes failed", which says nothing to a user.
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            throw Failure(NOT_ENOUGH_MEMORY_TEXT, Failure::Kind::out_of_memory);
        throw Failure(QString::fromUtf8(fz_caught_message(ctx)));
    }
    return result;
}

template <typename Body> void mupdf_call(fz_context* ctx, Body body)
{
    mupdf_value<int>(ctx, [&] {
        body();
        return 0;
    });
}

struct PixmapDrop {
    fz_context* ctx;
    void operator()(fz_pixmap* pixmap) const { fz_drop_pixmap(ctx, pixmap); }
};

struct DeviceDrop {
    fz_context* ctx;
    void operator()(fz_device* device) const { fz_drop_device(ctx, device); }
};

struct ContextDrop {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};

struct StreamDrop {
    fz_context* ctx;
    void operator()(fz_stream* stream) const { fz_drop_stream(ctx, stream); }
};

} // namespace quillet
