#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Value.h"
#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace kit {

// A picture with a size in points and a scale (pixels per point). Named images come from
// resources/images/, whose manifest.json gives each name's size in points and scale, so layout never
// needs to decode a file. Images are immutable and shared.
class Image {
public:
    // A named image of the app. A name the manifest lacks (or whose file is unreadable) gives the
    // placeholder, a 20x20 magenta box with a cross, and a log line; it never returns null. While
    // anything holds the image, the name gives that same image; once nothing does, it goes with
    // its pixels and copies, and the name reads the file again.
    static std::shared_ptr<Image> named(const std::string& name);
    // Decodes PNG or JPEG bytes (kit::ImageCodec); nullptr when they are not a picture.
    static std::shared_ptr<Image> fromData(const Data& bytes, double scale = 1);
    static std::shared_ptr<Image> fromBitmap(Bitmap bitmap, double scale = 1);
    // Shares the pixels instead of copying them (a download the image loader also keeps).
    static std::shared_ptr<Image> fromBitmap(std::shared_ptr<const Bitmap> bitmap, double scale = 1);
    // A picture of `size` points (scale 1) filled with `color`.
    static std::shared_ptr<Image> solid(Color color, Size size);
    // Drops the named-image cache (tests that swap the resources folder).
    static void clearCache();

    Size size() const { return size_; }
    double scale() const { return scale_; }
    const std::string& name() const { return name_; }
    bool isPlaceholder() const { return placeholder_; }
    // True when every pixel is opaque, once the pixels are decoded (a named image's picture not
    // decoded yet counts as not opaque: nothing waits for it).
    bool isOpaque() const;
    // RGBA pixels (decoded on first use for named images).
    const Bitmap& bitmap() const;
    // Starts decoding a named image's file on a worker, so that the frame about to draw it finds
    // its pixels ready or waits only for the rest of the work. Nothing for an image that has its
    // pixels or whose decoding has started; the first use waits for (or does) the decoding.
    static void decodeAhead(const std::shared_ptr<const Image>& image);
    // Makes the image's scaled copy of `width` x `height` pixels (scaledSurface) on a worker, the
    // picture decoded first, unless the copy is kept already or being made.
    static void prepareScaledCopy(const std::shared_ptr<const Image>& image, int width, int height);
    // The colour of one pixel (pixel coordinates); clear outside the picture.
    Color pixel(int x, int y) const;
    std::optional<Data> pngData() const;

    // Stretchable pictures (speech balloons, button backgrounds): drawn into a larger rectangle, the
    // corners outside the caps keep their size and only the middle stretches. All zero: the whole
    // picture stretches.
    const EdgeInsets& capInsets() const { return capInsets_; }
    std::shared_ptr<Image> resizableImage(EdgeInsets capInsets) const;
    // The platform's left and top caps: the right and bottom caps are whatever is left beside the
    // one-point-wide middle.
    std::shared_ptr<Image> stretchableImage(double leftCapWidth, double topCapHeight) const;

    // For drawing: a premultiplied ARGB32 cairo surface, made once.
    cairo_surface_t* cairoSurface() const;
    // The picture scaled to `width` x `height` pixels with a good filter, kept for the next frame
    // that draws it at that size (a scrolling list draws the same photos at the same size again
    // and again). Only the last few sizes are kept, and they go with the image; all images' copies
    // together stay within kScaledCopiesBudget bytes, the least recently drawn going first, so
    // pictures kept for later (named images, cached downloads) do not keep their copies for screens
    // long gone. The caller owns the returned reference (cairo_surface_destroy); null when the size
    // is empty.
    cairo_surface_t* scaledSurface(int width, int height) const;
    // The same for a copy that `paint` draws itself, in a context whose units are `points` (a
    // stretched picture's pieces); kept under the pixel size and the points.
    cairo_surface_t* scaledSurface(int width, int height, Size points,
                                   const std::function<void(cairo_t*)>& paint) const;
    static constexpr std::size_t kScaledCopiesKept = 4;

    // Where a picture lands on a surface: everything that decides the pixels a drawing of it adds
    // there (the surface's size, its clip, the matrix, the rectangles, the copy drawn). Two
    // drawings with equal keys add the same pixels.
    using LandingKey = std::vector<double>;
    // Those pixels, kept as a picture of whole device pixels whose top left corner lands on the
    // surface's pixel (x, y), for a drawing that lands where the image was drawn in an earlier
    // frame too (a picture that moves in each frame, such as a scrolled row's, is not kept).
    // `land` makes them (the drawing done on a clear ground). Null, with the caller to draw the
    // picture itself, when they are not kept and not worth keeping yet.
    struct Landed {
        cairo_surface_t* surface = nullptr;
        int x = 0, y = 0;
        // A box of the surface's pixels, all opaque (empty when there is none worth knowing).
        int opaqueX = 0, opaqueY = 0, opaqueWidth = 0, opaqueHeight = 0;
        // The pixels laid on one opaque colour, `groundColour` (keepLandedOnGround); null when
        // none is kept.
        cairo_surface_t* onGround = nullptr;
        Color groundColour;
    };
    // The caller owns the returned references (release()).
    Landed landedSurface(const LandingKey& key, const std::function<Landed()>& land) const;
    // Keeps `onGround` (the landed pixels of `key` laid on `colour`; the caller keeps its own
    // reference) with them, in place of the one kept for another colour; counted in the budget.
    void keepLandedOnGround(const LandingKey& key, Color colour, cairo_surface_t* onGround) const;
    static void release(const Landed& landed);
    // How many places one picture keeps its landed pixels for (the arrow of every row of a list).
    static constexpr std::size_t kLandedCopiesKept = 12;
    // Frames are counted so that a landing is kept only once it repeats in a later frame.
    static void beginFrame();
    // One full screen of the larger phone at 2x: what one screen draws (screens change at once,
    // so the one going and the one coming are never drawn together). A screen that draws more,
    // such as a map of enlarged tiles, makes some of its copies afresh in each frame. Scaled
    // copies, landed pixels and those pixels laid on a colour all count.
    static constexpr std::size_t kScaledCopiesBudget = 750u * 1334 * 4;
    // The bytes the kept copies in the budget take now (those keepCopies() holds aside).
    static std::size_t scaledCopiesBytes();
    // Keeps the image, its scaled copies and its landed pixels while the returned holder lives,
    // outside the budget: a full-screen picture of a screen opened again and again from another
    // finds its copy made, though the screen between draws copies of its own (a backdrop's copy
    // is the whole budget). Holders may overlap; the last one gone puts the copies back in the
    // budget.
    static std::shared_ptr<const void> keepCopies(std::shared_ptr<const Image> image);

    Image(Bitmap bitmap, Size size, double scale);
    Image(std::shared_ptr<const Bitmap> bitmap, Size size, double scale);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

private:
    static std::shared_ptr<Image> placeholder(const std::string& name);
    void ensureDecoded() const;
    // The decoding behind it, once, on whichever thread comes first; `withSurface` also makes the
    // drawing surface. Whoever reads surface_ of a named image calls this first.
    void decode(bool withSurface) const;

    Size size_;
    double scale_ = 1;
    std::string name_;
    std::string file_;  // named images decode lazily from here (once, on whichever thread is first)
    bool placeholder_ = false;
    EdgeInsets capInsets_;
    mutable std::once_flag decoded_;
    mutable std::atomic<bool> decodingAhead_{false};
    mutable std::atomic<bool> decodedDone_{false};
    mutable std::atomic<int> opaque_{-1};  // -1 not looked at yet
    // The copy being made ahead on a worker (one at a time), guarded by ScaledCopies.
    enum class Ahead { None, Queued, Making };
    mutable Ahead ahead_ = Ahead::None;
    mutable int aheadWidth_ = 0, aheadHeight_ = 0;
    mutable std::shared_ptr<const Bitmap> bitmap_;  // never null once decoded
    mutable cairo_surface_t* surface_ = nullptr;    // see decode()
    struct Scaled {
        int width, height;
        Size points;  // zero for a plain scaled copy
        cairo_surface_t* surface;
        std::uint64_t lastUse;
    };
    friend struct ScaledCopies;
    // The kept copy of that size, referenced for the caller; null when there is none. One being
    // made ahead on a worker is waited for; one still queued is taken over (the caller makes it).
    cairo_surface_t* findCopy(int width, int height, Size points) const;
    // Keeps `made` (the caller's reference passes to the image) unless a copy of that size came
    // first; the kept one, referenced for the caller.
    cairo_surface_t* keepCopy(int width, int height, Size points, cairo_surface_t* made) const;
    mutable std::vector<Scaled> scaled_;  // most recently used first; guarded by ScaledCopies
    struct Landing {
        LandingKey key;
        Landed landed;  // no surface: seen once, in `frame`
        std::uint64_t lastUse, frame;
    };
    mutable std::vector<Landing> landed_;  // most recently used first; guarded by ScaledCopies
    mutable int copiesKept_ = 0;           // holders from keepCopies(); guarded by ScaledCopies
};

}  // namespace kit
