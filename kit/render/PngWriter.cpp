#include "kit/render/PngWriter.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kit {

namespace {

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// A working picture has nothing to warn about that anyone would act on.
void onWarning(png_structp, png_const_charp) {}

}  // namespace

struct PngWriter::State {
    std::string path;
    int width = 0, height = 0, written = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    bool created = false, failed = false, finished = false;
    std::string error;  // libpng's (or the system's) words for what went wrong

    ~State() {
        png_destroy_write_struct(&png, &info);
        if (file) std::fclose(file);
        if (created && !finished) std::remove(path.c_str());
    }

    Error failure() {
        failed = true;
        return fail("cannot write " + path + (error.empty() ? "" : ": " + error));
    }

    // Runs libpng calls. An error in them jumps back here, over nothing that needs destroying (the
    // calls own no C++ objects), and leaves the writer failed.
    template <class Calls>
    bool run(const Calls& calls) {
        if (setjmp(png_jmpbuf(png))) return false;
        calls();
        return true;
    }
};

PngWriter::PngWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
PngWriter::PngWriter(PngWriter&&) noexcept = default;
PngWriter& PngWriter::operator=(PngWriter&&) noexcept = default;
PngWriter::~PngWriter() = default;

Result<PngWriter> PngWriter::open(const std::string& path, int width, int height) {
    auto state = std::make_unique<State>();
    State& s = *state;
    s.path = path;
    s.width = width;
    s.height = height;
    if (width <= 0 || height <= 0) {
        s.error = "a picture without pixels";
        return s.failure();
    }
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.error, onError, onWarning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.info) return s.failure();
    s.file = std::fopen(path.c_str(), "wb");
    if (!s.file) {
        s.error = std::strerror(errno);
        return s.failure();
    }
    s.created = true;
    // As libpng's simplified writer writes 8-bit BGRA (ARGB) with its fast flag, so that a shot is
    // the same file whichever way it was written.
    const bool started = s.run([&s] {
        png_init_io(s.png, s.file);
        png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        png_set_sRGB(s.png, s.info, PNG_sRGB_INTENT_PERCEPTUAL);
        png_write_info(s.png, s.info);
        // Transformations are set once the header is out.
        if constexpr (std::endian::native == std::endian::little)
            png_set_bgr(s.png);
        else
            png_set_swap_alpha(s.png);
        png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_NO_FILTERS);
        png_set_compression_level(s.png, 3);
    });
    if (!started) return s.failure();
    return PngWriter(std::move(state));
}

Result<void> PngWriter::append(const unsigned char* rows, int stride, int count) {
    State& s = *state_;
    if (s.failed) return s.failure();
    if (count < 0 || count > s.height - s.written) {
        s.error = "more rows than the picture has";
        return s.failure();
    }
    const bool written = s.run([&s, rows, stride, count] {
        for (int y = 0; y < count; ++y) png_write_row(s.png, rows + static_cast<std::ptrdiff_t>(y) * stride);
    });
    if (!written) return s.failure();
    s.written += count;
    return {};
}

Result<void> PngWriter::finish() {
    State& s = *state_;
    if (!s.file) return s.finished ? Result<void>{} : s.failure();
    if (!s.failed && s.written != s.height) {
        s.error = "fewer rows than the picture has";
        s.failed = true;
    }
    if (!s.failed && !s.run([&s] { png_write_end(s.png, s.info); })) s.failed = true;
    const int closed = std::fclose(s.file);
    s.file = nullptr;
    if (closed != 0 && !s.failed) s.error = std::strerror(errno);
    if (s.failed || closed != 0) {
        std::remove(s.path.c_str());
        s.created = false;
        return s.failure();
    }
    s.finished = true;
    return {};
}

}  // namespace kit
