#include "kit/ui/Image.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/CairoFixed.h"
#include "kit/ui/Resources.h"

namespace kit {

namespace {

struct ManifestEntry {
    double width = 0, height = 0, scale = 1;
    std::string file;
};

// The named images some view or screen still holds: one that nothing holds goes with its pixels
// and is read again when next asked for (a first start's guide pages stayed for the whole run).
std::map<std::string, std::weak_ptr<Image>>& cache() {
    static std::map<std::string, std::weak_ptr<Image>> c;
    return c;
}

// Names the manifest lacks keep their placeholder (and their one log line).
std::map<std::string, std::shared_ptr<Image>>& placeholders() {
    static std::map<std::string, std::shared_ptr<Image>> p;
    return p;
}

std::optional<std::map<std::string, ManifestEntry>>& manifestSlot() {
    static std::optional<std::map<std::string, ManifestEntry>> m;
    return m;
}

const std::map<std::string, ManifestEntry>& manifest() {
    auto& slot = manifestSlot();
    if (slot) return *slot;
    slot.emplace();
    std::string path = uiResourcePath("images/manifest.json");
    std::ifstream in(path);
    if (!in) {
        Log::write("Image: no manifest at " + path);
        return *slot;
    }
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) {
        Log::write("Image: unreadable manifest " + path);
        return *slot;
    }
    for (auto& [name, v] : json.items()) {
        if (!v.is_object() || !v.contains("width") || !v.contains("height") || !v["width"].is_number() ||
            !v["height"].is_number()) {
            Log::write("Image: manifest entry \"" + name + "\" has no size");
            continue;
        }
        ManifestEntry e;
        e.width = v["width"].get<double>();
        e.height = v["height"].get<double>();
        e.scale = v.contains("scale") && v["scale"].is_number() ? v["scale"].get<double>() : 1;
        if (!(e.scale > 0)) e.scale = 1;
        e.file = v.contains("file") && v["file"].is_string() ? v["file"].get<std::string>() : name + ".png";
        // Manifest files stay inside the images folder.
        if (e.file.find("..") != std::string::npos || e.file.find('/') != std::string::npos) {
            Log::write("Image: manifest entry \"" + name + "\" names a file outside the images folder");
            continue;
        }
        (*slot)[name] = e;
    }
    return *slot;
}

std::optional<Data> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    auto str = s.str();
    return Data(str.begin(), str.end());
}

std::uint8_t byte(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

}  // namespace

// Every image's scaled copies and landed pixels under one lock and one budget: evicting the least
// recently drawn copy may take it from another image than the one drawing.
struct ScaledCopies {
    std::mutex mutex;
    std::condition_variable madeAhead;  // a copy made ahead was kept, or its making given up
    std::set<const Image*> holders;     // images with at least one copy or landing
    std::size_t bytes = 0;
    std::uint64_t clock = 0;
    std::uint64_t frame = 0;

    static ScaledCopies& shared() {
        // Never destroyed: images in static caches outlive any static of this file.
        static auto* copies = new ScaledCopies;
        return *copies;
    }

    static std::size_t sizeOf(cairo_surface_t* surface) {
        if (!surface) return 0;
        return static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
               cairo_image_surface_get_height(surface);
    }

    // What an image keeps counts in the budget unless something holds its copies (keepCopies()).
    void counted(const Image& image, cairo_surface_t* surface) {
        if (image.copiesKept_ == 0) bytes += sizeOf(surface);
    }
    void uncounted(const Image& image, cairo_surface_t* surface) {
        if (image.copiesKept_ == 0) bytes -= sizeOf(surface);
    }
    std::size_t bytesOf(const Image& image) const {
        std::size_t n = 0;
        for (const auto& copy : image.scaled_) n += sizeOf(copy.surface);
        for (const auto& landing : image.landed_)
            n += sizeOf(landing.landed.surface) + sizeOf(landing.landed.onGround);
        return n;
    }

    void forgetIfBare(const Image& image) {
        if (image.scaled_.empty() && image.landed_.empty()) holders.erase(&image);
    }

    void drop(const Image& image, std::size_t index) {
        auto& copies = image.scaled_;
        uncounted(image, copies[index].surface);
        cairo_surface_destroy(copies[index].surface);
        copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(index));
        forgetIfBare(image);
    }

    void dropLanding(const Image& image, std::size_t index) {
        auto& landings = image.landed_;
        for (cairo_surface_t* surface : {landings[index].landed.surface, landings[index].landed.onGround}) {
            uncounted(image, surface);
            if (surface) cairo_surface_destroy(surface);
        }
        landings.erase(landings.begin() + static_cast<std::ptrdiff_t>(index));
        forgetIfBare(image);
    }

    // A copy about to be made of `width` x `height` pixels fits the budget with what is kept: the
    // least recently drawn ones go before it is made, not after, so that the copies never take
    // more than the budget and the one being made.
    void makeRoom(int width, int height) {
        trim(nullptr, std::min(Image::kScaledCopiesBudget, static_cast<std::size_t>(width) * height * 4));
    }

    void dropAll(const Image& image) {
        while (!image.scaled_.empty()) drop(image, image.scaled_.size() - 1);
        while (!image.landed_.empty()) dropLanding(image, image.landed_.size() - 1);
    }

    // The least recently drawn copies and landings go until the budget holds; `keep` (just made)
    // stays. `room` bytes of it are left free.
    void trim(cairo_surface_t* keep, std::size_t room = 0) {
        while (bytes + room > Image::kScaledCopiesBudget) {
            const Image* oldestImage = nullptr;
            std::size_t oldestIndex = 0;
            bool oldestLanded = false;
            std::uint64_t oldestUse = 0;
            auto consider = [&](const Image* holder, std::size_t index, bool landed, cairo_surface_t* surface,
                                std::uint64_t lastUse) {
                if (surface == keep || (oldestImage && lastUse >= oldestUse)) return;
                oldestImage = holder;
                oldestIndex = index;
                oldestLanded = landed;
                oldestUse = lastUse;
            };
            for (const Image* holder : holders) {
                if (holder->copiesKept_ > 0) continue;  // outside the budget while held
                // Each image's copies are most recently used first: its oldest is its last.
                if (!holder->scaled_.empty()) {
                    const std::size_t last = holder->scaled_.size() - 1;
                    consider(holder, last, false, holder->scaled_[last].surface,
                             holder->scaled_[last].lastUse);
                }
                for (std::size_t i = holder->landed_.size(); i-- > 0;) {
                    const auto& landing = holder->landed_[i];
                    if (!landing.landed.surface) continue;
                    consider(holder, i, true, landing.landed.surface, landing.lastUse);
                    break;
                }
            }
            if (!oldestImage) return;
            if (oldestLanded) {
                dropLanding(*oldestImage, oldestIndex);
            } else {
                drop(*oldestImage, oldestIndex);
            }
        }
    }
};

Image::Image(Bitmap bitmap, Size size, double scale)
    : Image(std::make_shared<const Bitmap>(std::move(bitmap)), size, scale) {}

Image::Image(std::shared_ptr<const Bitmap> bitmap, Size size, double scale)
    : size_(size), scale_(scale), bitmap_(bitmap ? std::move(bitmap) : std::make_shared<const Bitmap>()) {}

Image::~Image() {
    if (surface_) cairo_surface_destroy(surface_);
    auto& copies = ScaledCopies::shared();
    std::lock_guard lock(copies.mutex);
    copies.dropAll(*this);
}

std::shared_ptr<Image> Image::placeholder(const std::string& name) {
    // Magenta with a dark cross: impossible to miss on a rendered screen.
    Bitmap b;
    b.width = b.height = 20;
    b.rgba.resize(20 * 20 * 4);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            bool cross = x == y || x == 19 - y || x == 0 || y == 0 || x == 19 || y == 19;
            std::uint8_t* p = &b.rgba[(y * 20 + x) * 4];
            p[0] = cross ? 80 : 255;
            p[1] = cross ? 0 : 0;
            p[2] = cross ? 80 : 220;
            p[3] = 255;
        }
    auto image = std::make_shared<Image>(std::move(b), Size{20, 20}, 1);
    image->name_ = name;
    image->placeholder_ = true;
    return image;
}

std::shared_ptr<Image> Image::named(const std::string& name) {
    auto& c = cache();
    if (auto it = c.find(name); it != c.end()) {
        if (auto held = it->second.lock()) return held;
    }
    if (auto it = placeholders().find(name); it != placeholders().end()) return it->second;
    std::shared_ptr<Image> image;
    const auto& m = manifest();
    auto it = m.find(name);
    // As on the phone, "x.png", "x@2x" and "x@2x.png" name the picture "x" too.
    if (it == m.end()) {
        std::string base = name;
        if (base.ends_with(".png")) base.resize(base.size() - 4);
        if (base.ends_with("@2x")) base.resize(base.size() - 3);
        if (base != name) it = m.find(base);
    }
    if (it == m.end()) {
        Log::write("Image: no image named \"" + name + "\"; showing the placeholder");
        image = placeholder(name);
        placeholders()[name] = image;
    } else {
        image =
            std::make_shared<Image>(Bitmap{}, Size{it->second.width, it->second.height}, it->second.scale);
        image->name_ = name;
        image->file_ = uiResourcePath("images/" + it->second.file);
    }
    c[name] = image;
    return image;
}

std::shared_ptr<Image> Image::fromData(const Data& bytes, double scale) {
    auto bitmap = ImageCodec::decode(bytes);
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return nullptr;
    return fromBitmap(std::move(*bitmap), scale);
}

std::shared_ptr<Image> Image::fromBitmap(Bitmap bitmap, double scale) {
    return fromBitmap(std::make_shared<const Bitmap>(std::move(bitmap)), scale);
}

std::shared_ptr<Image> Image::fromBitmap(std::shared_ptr<const Bitmap> bitmap, double scale) {
    if (!bitmap) bitmap = std::make_shared<const Bitmap>();
    if (!(scale > 0)) scale = 1;
    Size size{bitmap->width / scale, bitmap->height / scale};
    return std::make_shared<Image>(std::move(bitmap), size, scale);
}

std::shared_ptr<Image> Image::solid(Color color, Size size) {
    Bitmap b;
    b.width = std::max(0, static_cast<int>(std::ceil(size.width)));
    b.height = std::max(0, static_cast<int>(std::ceil(size.height)));
    b.rgba.resize(static_cast<std::size_t>(b.width) * b.height * 4);
    Color c = color.clamped();
    for (std::size_t i = 0; i < b.rgba.size(); i += 4) {
        b.rgba[i] = byte(c.r);
        b.rgba[i + 1] = byte(c.g);
        b.rgba[i + 2] = byte(c.b);
        b.rgba[i + 3] = byte(c.a);
    }
    return std::make_shared<Image>(std::move(b), size, 1);
}

std::shared_ptr<Image> Image::resizableImage(EdgeInsets capInsets) const {
    ensureDecoded();
    auto image = std::make_shared<Image>(bitmap_, size_, scale_);
    image->name_ = name_;
    image->placeholder_ = placeholder_;
    auto clampCap = [](double v, double limit) { return std::clamp(v, 0.0, std::max(0.0, limit)); };
    capInsets.left = clampCap(capInsets.left, size_.width);
    capInsets.right = clampCap(capInsets.right, size_.width - capInsets.left);
    capInsets.top = clampCap(capInsets.top, size_.height);
    capInsets.bottom = clampCap(capInsets.bottom, size_.height - capInsets.top);
    image->capInsets_ = capInsets;
    return image;
}

std::shared_ptr<Image> Image::stretchableImage(double leftCapWidth, double topCapHeight) const {
    // A cap of zero leaves that direction stretching as a whole, as on the phone.
    EdgeInsets caps;
    if (leftCapWidth > 0) {
        caps.left = leftCapWidth;
        caps.right = size_.width - leftCapWidth - 1;
    }
    if (topCapHeight > 0) {
        caps.top = topCapHeight;
        caps.bottom = size_.height - topCapHeight - 1;
    }
    return resizableImage(caps);
}

void Image::clearCache() {
    cache().clear();
    placeholders().clear();
    manifestSlot().reset();
}

const Bitmap& Image::bitmap() const {
    ensureDecoded();
    return *bitmap_;
}

bool Image::isOpaque() const {
    if (!file_.empty() && !decodedDone_) return false;
    int known = opaque_;
    if (known < 0) {
        const Bitmap& b = bitmap();
        known = b.width > 0 && b.height > 0 ? 1 : 0;
        for (std::size_t i = 3; known && i < b.rgba.size(); i += 4) known = b.rgba[i] == 255;
        opaque_ = known;
    }
    return known == 1;
}

Color Image::pixel(int x, int y) const {
    const Bitmap& b = bitmap();
    if (x < 0 || y < 0 || x >= b.width || y >= b.height) return Color::clear();
    const std::uint8_t* p = &b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

std::optional<Data> Image::pngData() const {
    return ImageCodec::encodePng(bitmap());
}

namespace {

// The picture's pixels premultiplied, as cairo draws them; the caller owns the surface.
cairo_surface_t* premultiplied(const Bitmap& b) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, b.width), std::max(1, b.height));
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < b.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < b.width; ++x) {
            const std::uint8_t* p = &b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4];
            std::uint32_t a = p[3];
            auto pm = [a](std::uint32_t v) { return (v * a + 127) / 255; };
            row[x] = (a << 24) | (pm(p[0]) << 16) | (pm(p[1]) << 8) | pm(p[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The source scaled to fill `width` x `height` pixels with a good filter.
void paintScaled(cairo_t* cr, cairo_surface_t* source, int width, int height) {
    cairo_scale(cr, static_cast<double>(width) / cairo_image_surface_get_width(source),
                static_cast<double>(height) / cairo_image_surface_get_height(source));
    cairo_set_source_surface(cr, source, 0, 0);
    // Edge pixels repeat outwards, so the copy's border is as opaque as the picture's.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
}

// The copy paintScaled() makes, made in bands of rows side by side on workers, for a picture scaled
// up both ways (scaled down, cairo filters it its own way: nothing). The bands are pixman's paint
// of the whole copy with the transform cairo hands it for that paint (the scale inverted, then
// moved so that pixman agrees with cairo at the copy's middle, as cairo does), each over its own
// rows: pixman works every row out from the transform alone, so they are the rows of one paint.
cairo_surface_t* scaledInBands(cairo_surface_t* source, int width, int height) {
    constexpr int kLeastBandRows = 64, kMostBands = 4;
    const int sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
    if (cairo_image_surface_get_format(source) != CAIRO_FORMAT_ARGB32 || width < sw || height < sh ||
        (width == sw && height == sh))
        return nullptr;
    const int bands = std::min({kMostBands, height / kLeastBandRows,
                                static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))});
    if (bands < 2) return nullptr;
    // Device to picture, as cairo inverts the scale paintScaled() sets.
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, static_cast<double>(width) / sw, static_cast<double>(height) / sh);
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return nullptr;
    pixman_transform_t t{};
    t.matrix[0][0] = cairoFixed<16>(m.xx);
    t.matrix[0][1] = cairoFixed<16>(m.xy);
    t.matrix[0][2] = cairoFixed<16>(m.x0);
    t.matrix[1][0] = cairoFixed<16>(m.yx);
    t.matrix[1][1] = cairoFixed<16>(m.yy);
    t.matrix[1][2] = cairoFixed<16>(m.y0);
    t.matrix[2][2] = pixman_fixed_1;
    cairo_matrix_t inverse = m;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return nullptr;
    const double xc = width / 2.0, yc = height / 2.0;
    for (int tries = 0; tries < 5; ++tries) {
        pixman_vector_t v{{cairoFixed<16>(xc), cairoFixed<16>(yc), pixman_fixed_1}};
        if (!pixman_transform_point_3d(&t, &v)) return nullptr;
        double x = pixman_fixed_to_double(v.vector[0]), y = pixman_fixed_to_double(v.vector[1]);
        cairo_matrix_transform_point(&inverse, &x, &y);
        x -= xc;
        y -= yc;
        cairo_matrix_transform_distance(&m, &x, &y);
        const pixman_fixed_t dx = cairoFixed<16>(x), dy = cairoFixed<16>(y);
        t.matrix[0][2] -= dx;
        t.matrix[1][2] -= dy;
        if (dx == 0 && dy == 0) break;
    }
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_surface_flush(source);
    cairo_surface_flush(copy);
    auto* from = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(source));
    const int fromStride = cairo_image_surface_get_stride(source);
    unsigned char* to = cairo_image_surface_get_data(copy);
    const int toStride = cairo_image_surface_get_stride(copy);
    std::atomic<bool> failed{false};
    BackgroundQueue::forEachInParallel(static_cast<std::size_t>(bands), [&](std::size_t band) {
        const int y0 = static_cast<int>(static_cast<long>(height) * static_cast<long>(band) / bands);
        const int y1 = static_cast<int>(static_cast<long>(height) * static_cast<long>(band + 1) / bands);
        // Images of their own for each band: pixman notes things in an image as it paints.
        pixman_image_t* picture = pixman_image_create_bits(PIXMAN_a8r8g8b8, sw, sh, from, fromStride);
        pixman_image_t* rows = pixman_image_create_bits(
            PIXMAN_a8r8g8b8, width, y1 - y0,
            reinterpret_cast<std::uint32_t*>(to + static_cast<std::size_t>(y0) * toStride), toStride);
        if (picture && rows && pixman_image_set_transform(picture, &t)) {
            pixman_image_set_repeat(picture, PIXMAN_REPEAT_PAD);
            pixman_image_set_filter(picture, PIXMAN_FILTER_GOOD, nullptr, 0);
            pixman_image_composite32(PIXMAN_OP_SRC, picture, nullptr, rows, 0, y0, 0, 0, 0, 0, width,
                                     y1 - y0);
        } else {
            failed = true;  // a band left empty: cairo makes the copy instead
        }
        if (rows) pixman_image_unref(rows);
        if (picture) pixman_image_unref(picture);
    });
    if (failed) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_surface_mark_dirty(copy);
    return copy;
}

// A new copy of `width` x `height` pixels that `paint` draws, in units of `points` when given.
cairo_surface_t* paintedCopy(int width, int height, Size points, const std::function<void(cairo_t*)>& paint) {
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(copy);
    if (points.width > 0 && points.height > 0) cairo_scale(cr, width / points.width, height / points.height);
    paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
    return copy;
}

}  // namespace

void Image::ensureDecoded() const {
    decode(false);
}

void Image::decode(bool withSurface) const {
    if (file_.empty()) return;  // made from pixels
    std::call_once(decoded_, [this, withSurface] {
        auto bytes = readFile(file_);
        std::optional<Bitmap> bitmap;
        if (bytes) bitmap = ImageCodec::decode(*bytes);
        if (!bitmap) {
            Log::write("Image: cannot read the file of \"" + name_ + "\"");
            bitmap_ = placeholder(name_)->bitmap_;
            decodedDone_ = true;
            return;
        }
        bitmap_ = std::make_shared<const Bitmap>(std::move(*bitmap));
        if (withSurface) surface_ = premultiplied(*bitmap_);
        decodedDone_ = true;
    });
}

void Image::decodeAhead(const std::shared_ptr<const Image>& image) {
    if (!image || image->file_.empty() || image->decodingAhead_.exchange(true)) return;
    // The drawing surface too: a picture's first draw spends as long on it as on the decoding.
    try {
        BackgroundQueue::async([image] { image->decode(true); });
    } catch (const std::system_error&) {
        // No worker to be had: the first use decodes it.
    }
}

cairo_surface_t* Image::cairoSurface() const {
    ensureDecoded();  // first: a decoding on a worker is waited for before surface_ is looked at
    if (!surface_) surface_ = premultiplied(*bitmap_);
    return surface_;
}

}  // namespace kit

namespace kit {

cairo_surface_t* Image::scaledSurface(int width, int height) const {
    return scaledSurface(width, height, Size{}, [this, width, height](cairo_t* cr) {
        // A picture drawn only through its copies does not keep a full-size surface as well: one is
        // made for the copy and let go (the tiles of a map, photos shown smaller than they are).
        ensureDecoded();  // first: a decoding on a worker may be making surface_
        cairo_surface_t* source = surface_ ? cairo_surface_reference(surface_) : premultiplied(*bitmap_);
        paintScaled(cr, source, width, height);
        cairo_surface_destroy(source);
    });
}

std::size_t Image::scaledCopiesBytes() {
    auto& copies = ScaledCopies::shared();
    std::lock_guard lock(copies.mutex);
    return copies.bytes;
}

cairo_surface_t* Image::findCopy(int width, int height, Size points) const {
    auto& copies = ScaledCopies::shared();
    std::unique_lock lock(copies.mutex);
    for (;;) {
        for (auto it = scaled_.begin(); it != scaled_.end(); ++it) {
            if (it->width != width || it->height != height || it->points != points) continue;
            it->lastUse = ++copies.clock;
            std::rotate(scaled_.begin(), it, it + 1);
            return cairo_surface_reference(scaled_.front().surface);
        }
        const bool thisOne =
            ahead_ != Ahead::None && aheadWidth_ == width && aheadHeight_ == height && points == Size{};
        if (!thisOne) return nullptr;
        if (ahead_ == Ahead::Queued) {
            ahead_ = Ahead::None;  // the worker that gets to it finds it taken
            return nullptr;
        }
        copies.madeAhead.wait(lock);
    }
}

cairo_surface_t* Image::keepCopy(int width, int height, Size points, cairo_surface_t* made) const {
    auto& copies = ScaledCopies::shared();
    std::lock_guard lock(copies.mutex);
    for (const auto& kept : scaled_) {
        if (kept.width != width || kept.height != height || kept.points != points) continue;
        cairo_surface_destroy(made);  // made twice at once (ahead and for the frame): one stays
        return cairo_surface_reference(kept.surface);
    }
    scaled_.insert(scaled_.begin(), {width, height, points, made, ++copies.clock});
    copies.holders.insert(this);
    copies.counted(*this, made);
    if (scaled_.size() > kScaledCopiesKept) copies.drop(*this, scaled_.size() - 1);
    copies.trim(made);
    return cairo_surface_reference(made);
}

cairo_surface_t* Image::scaledSurface(int width, int height, Size points,
                                      const std::function<void(cairo_t*)>& paint) const {
    if (width <= 0 || height <= 0) return nullptr;
    if (cairo_surface_t* kept = findCopy(width, height, points)) return kept;
    {
        auto& copies = ScaledCopies::shared();
        std::lock_guard lock(copies.mutex);
        copies.makeRoom(width, height);
    }
    // Made outside the lock: a copy made ahead on a worker does not hold up the frame's others.
    return keepCopy(width, height, points, paintedCopy(width, height, points, paint));
}

void Image::prepareScaledCopy(const std::shared_ptr<const Image>& image, int width, int height) {
    if (!image || width <= 0 || height <= 0) return;
    auto& copies = ScaledCopies::shared();
    {
        std::lock_guard lock(copies.mutex);
        if (image->ahead_ != Ahead::None) return;
        for (const auto& kept : image->scaled_) {
            if (kept.width == width && kept.height == height && kept.points == Size{}) return;
        }
        image->ahead_ = Ahead::Queued;
        image->aheadWidth_ = width;
        image->aheadHeight_ = height;
    }
    // Whether the task runs or the workers stop before it does, the copy is no longer ahead.
    struct Done {
        std::shared_ptr<const Image> image;
        ~Done() {
            if (!image) return;
            auto& copies = ScaledCopies::shared();
            {
                std::lock_guard lock(copies.mutex);
                image->ahead_ = Ahead::None;
            }
            copies.madeAhead.notify_all();
        }
    };
    auto done = std::make_shared<Done>();
    done->image = image;
    auto makeCopy = [done, width, height] {
        const Image& picture = *done->image;
        {
            std::lock_guard lock(ScaledCopies::shared().mutex);
            if (picture.ahead_ != Ahead::Queued) return;  // the frame took it over
            picture.ahead_ = Ahead::Making;
            ScaledCopies::shared().makeRoom(width, height);
        }
        picture.ensureDecoded();
        // From a premultiplied source of its own: the image's surface is the main thread's.
        cairo_surface_t* source = premultiplied(*picture.bitmap_);
        // The frame that needs it may be waiting: in bands side by side where that gives the same
        // pixels.
        cairo_surface_t* copy = scaledInBands(source, width, height);
        if (!copy)
            copy = paintedCopy(width, height, Size{},
                               [&](cairo_t* cr) { paintScaled(cr, source, width, height); });
        cairo_surface_destroy(source);
        cairo_surface_destroy(picture.keepCopy(width, height, Size{}, copy));
    };
    try {
        BackgroundQueue::async(std::move(makeCopy));
    } catch (const std::system_error&) {
        // No worker to be had: the frame makes the copy (the task is gone, and with it `done`).
    }
}

void Image::beginFrame() {
    auto& copies = ScaledCopies::shared();
    std::lock_guard lock(copies.mutex);
    ++copies.frame;
}

Image::Landed Image::landedSurface(const LandingKey& key, const std::function<Landed()>& land) const {
    auto& copies = ScaledCopies::shared();
    std::unique_lock lock(copies.mutex);
    auto find = [&] {
        return std::find_if(landed_.begin(), landed_.end(), [&](const Landing& l) { return l.key == key; });
    };
    auto it = find();
    if (it != landed_.end()) {
        const bool seenBefore = it->frame < copies.frame;
        it->lastUse = ++copies.clock;
        it->frame = copies.frame;
        std::rotate(landed_.begin(), it, it + 1);
        Landing& landing = landed_.front();
        if (landing.landed.surface) {
            Landed out = landing.landed;
            cairo_surface_reference(out.surface);
            if (out.onGround) cairo_surface_reference(out.onGround);
            return out;
        }
        if (!seenBefore) return {};
        // Seen in an earlier frame as well: worth keeping. Made outside the lock (it draws).
        lock.unlock();
        Landed made = land();  // no `onGround` yet: that comes with the colour it is first laid on
        lock.lock();
        if (!made.surface) return {};
        it = find();
        if (it == landed_.end() || it->landed.surface) {
            // Let go meanwhile, or made by a drawing on another thread: draw this one as made.
            return made;
        }
        it->landed = made;
        copies.counted(*this, made.surface);
        copies.holders.insert(this);
        copies.trim(made.surface);
        cairo_surface_reference(made.surface);  // the image keeps its own
        return made;
    }
    // First seen: remembered, drawn as it is. A picture drawn in more places than are kept in one
    // frame keeps the ones it has rather than trade them round in every frame.
    if (landed_.size() >= kLandedCopiesKept) {
        if (landed_.back().frame == copies.frame) return {};
        copies.dropLanding(*this, landed_.size() - 1);
    }
    landed_.insert(landed_.begin(), {key, {}, ++copies.clock, copies.frame});
    copies.holders.insert(this);
    return {};
}

void Image::keepLandedOnGround(const LandingKey& key, Color colour, cairo_surface_t* onGround) const {
    if (!onGround) return;
    auto& copies = ScaledCopies::shared();
    std::lock_guard lock(copies.mutex);
    auto it = std::find_if(landed_.begin(), landed_.end(), [&](const Landing& l) { return l.key == key; });
    if (it == landed_.end() || !it->landed.surface) return;  // let go meanwhile
    if (cairo_surface_t* before = it->landed.onGround) {
        copies.uncounted(*this, before);
        cairo_surface_destroy(before);
    }
    it->landed.onGround = cairo_surface_reference(onGround);
    it->landed.groundColour = colour;
    copies.counted(*this, onGround);
    copies.trim(it->landed.surface);
}

std::shared_ptr<const void> Image::keepCopies(std::shared_ptr<const Image> image) {
    if (!image) return nullptr;
    auto& copies = ScaledCopies::shared();
    {
        std::lock_guard lock(copies.mutex);
        if (image->copiesKept_++ == 0) copies.bytes -= copies.bytesOf(*image);
    }
    const Image* held = image.get();
    return std::shared_ptr<const void>(held, [image = std::move(image)](const void*) {
        auto& copies = ScaledCopies::shared();
        std::lock_guard lock(copies.mutex);
        if (--image->copiesKept_ > 0) return;
        // Back in the budget: what no longer fits goes, the least recently drawn first.
        copies.bytes += copies.bytesOf(*image);
        copies.trim(nullptr);
    });
}

void Image::release(const Landed& landed) {
    if (landed.surface) cairo_surface_destroy(landed.surface);
    if (landed.onGround) cairo_surface_destroy(landed.onGround);
}

}  // namespace kit
