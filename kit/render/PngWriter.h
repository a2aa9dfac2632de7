#pragma once

#include <memory>
#include <string>

#include "kit/foundation/Result.h"

namespace kit {

// A PNG file written a band of rows at a time from cairo's pixels, so that neither the whole
// picture nor the whole file need be in memory at once (a contact sheet is tens of megabytes as
// either). The rows are cairo's ARGB32 words, drawn on opaque white, so their premultiplied values
// are the plain ones; the file is 8-bit RGBA in sRGB. Shots and sheets are working pictures, looked
// at and compared, not archived: no row filters and quick compression write a frame in a fraction of
// the default's time for a slightly larger file.
class PngWriter {
public:
    // Creates (or empties) `path` and writes the header of a `width` by `height` picture.
    static Result<PngWriter> open(const std::string& path, int width, int height);
    PngWriter(PngWriter&&) noexcept;
    PngWriter& operator=(PngWriter&&) noexcept;
    // A writer given up on before finish() takes its partial file away with it.
    ~PngWriter();

    // The next `count` rows, each `width` ARGB32 words, `stride` bytes apart. After a failure the
    // writer takes no more rows.
    Result<void> append(const unsigned char* rows, int stride, int count);
    // After the last row: ends and closes the file. A failure (or rows missing) removes it.
    Result<void> finish();

private:
    struct State;
    explicit PngWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kit
