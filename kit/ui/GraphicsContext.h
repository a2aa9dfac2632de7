#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Font.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/TextRun.h"
#include "kit/ui/TextTypes.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class TextLayout;

class Image;
enum class ContentMode;

enum class LineCap { Butt, Round, Square };

// The 2D context a view draws into (its bounds coordinates), on cairo. The context does not own
// the cairo context it wraps. State (colours, line width and cap, transform, clip) follows
// save()/restore().
class GraphicsContext {
public:
    explicit GraphicsContext(cairo_t* cr);
    // Not copied: what was painted through a copy would not count as painted through this one.
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;
    // The cairo context, for drawing this class does not offer (so anything may be painted).
    cairo_t* cairo() const {
        mayHavePainted_ = true;
        return cr_;
    }
    // False while nothing has been painted through this context: no fill, stroke, text or picture,
    // and the cairo context never handed out (the renderer keeps what it knows of the pixels).
    bool mayHavePainted() const { return mayHavePainted_; }

    void save();
    void restore();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void clipToRect(const Rect& r);
    void clipToRoundedRect(const Rect& r, double radius);
    // True when nothing drawn within `r` can show: it lies wholly outside the clip, which never
    // reaches beyond the drawing surface.
    bool isOutsideClip(const Rect& r) const;

    void setFillColor(Color c) { fill_ = c; }
    void setStrokeColor(Color c) { stroke_ = c; }
    Color fillColor() const { return fill_; }
    Color strokeColor() const { return stroke_; }
    void setLineWidth(double w) { lineWidth_ = w; }
    double lineWidth() const { return lineWidth_; }
    void setLineCap(LineCap cap) { cap_ = cap; }
    LineCap lineCap() const { return cap_; }

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void fillRoundedRect(const Rect& r, double radius);
    void strokeRoundedRect(const Rect& r, double radius);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);
    void strokeLine(Point from, Point to);

    // Paths: build, then fill or stroke (either consumes the path).
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radius);
    void addEllipse(const Rect& r);
    void closePath();
    void fillPath();
    void strokePath();

    // Text laid out in `rect` (wrapping within its width, clipped to it), top-aligned. Returns the
    // size the text took.
    Size drawText(const std::string& text, const Rect& rect, const Font& font, Color color,
                  TextAlignment alignment = TextAlignment::Left, LineBreakMode mode = LineBreakMode::WordWrap,
                  int maxLines = 0);
    // The same in the current fill colour.
    Size drawText(const std::string& text, const Rect& rect, const Font& font,
                  TextAlignment alignment = TextAlignment::Left,
                  LineBreakMode mode = LineBreakMode::WordWrap);

    // Text of several runs, each in its own font and colour, laid out as one paragraph in `rect`.
    Size drawText(const TextRuns& runs, const Rect& rect, TextAlignment alignment = TextAlignment::Left,
                  LineBreakMode mode = LineBreakMode::WordWrap, int maxLines = 0);

    // Text laid out beforehand for this context (a TextLayout made with its cairo context), placed
    // as drawText() places it: in `color` when given (text of runs carries its own colours).
    Size drawTextLayout(const TextLayout& layout, const Rect& rect, TextAlignment alignment,
                        std::optional<Color> color = std::nullopt);

    // The image placed in `rect` by `mode` (clipped to rect for the modes that overflow). A picture
    // with cap insets, scaled to fill, keeps its corners and stretches its middle.
    void drawImage(const Image& image, const Rect& rect, ContentMode mode);
    void drawImage(const Image& image, const Rect& rect);
    // Starts on a worker what drawImage(image, rect, mode) will need here and may not have yet:
    // the picture decoded, and its copy for the pixel size it lands on (Image::prepareScaledCopy).
    // Nothing is drawn; a prepared copy that turns out not to fit is simply not used.
    void prepareImage(const std::shared_ptr<const Image>& image, const Rect& rect, ContentMode mode);

    // Whole device pixels ([x0, y0, x1, y1) boxes) that hold one opaque colour until this context
    // paints (the renderer knows them): a picture laid on there from its kept pixels is laid on as
    // it came out on that colour, copied rather than blended. `boxes` outlive the drawing.
    void setKnownGround(Color colour, const std::vector<std::array<int, 4>>* boxes) {
        groundColour_ = colour;
        groundBoxes_ = boxes;
    }

    // `r` with each edge moved to the nearest line between device pixels, so that it covers whole
    // pixels only and rectangles that share an edge still share it (side by side, they leave no
    // part pixel between them for what lies under to show through); as it is when the drawing is
    // turned or skewed.
    Rect onWholePixels(const Rect& r) const;
    // The device pixels one point spans, when the drawing is scaled alike both ways and neither
    // turned nor mirrored; 0 otherwise.
    double pixelsPerPoint() const;

    // Where an image of `imageSize` lands in `rect` for `mode`.
    static Rect imageRect(Size imageSize, const Rect& rect, ContentMode mode);

    // A frame is drawn: the scratch pictures are landed on gives back the pages the frame's
    // landings wrote when they reach over more than kKeptScratchBytes of its rows.
    static void endFrame();
    static constexpr std::size_t kKeptScratchBytes = 256 * 1024;
    // The bytes of the scratch's rows that landings wrote and that keep their pages.
    static std::size_t landingScratchBytes();

private:
    // Where a drawing within `area` (user space of `cr`) lands on the pixels of cr's surface, when
    // the pixels it adds there can be drawn once on a clear surface and laid on again unscaled:
    // an unturned matrix, plain drawing (over, smoothed edges) on an image surface of its own
    // pixels, and one rectangle of clip holding every pixel the drawing touches.
    struct LandingSite {
        std::array<double, 6> matrix;                  // cairo's xx, yx, xy, yy, x0, y0
        int left = 0, top = 0, width = 0, height = 0;  // the pixels touched
        std::array<double, 4> clip;                    // x, y, width, height in pixels
        int surfaceWidth = 0, surfaceHeight = 0;
    };
    static std::optional<LandingSite> landingSite(cairo_t* cr, const Rect& area);
    // The pixels `paint` adds at the site, drawn on a clear surface like the site's (same size,
    // clip and matrix): a surface of the touched pixels, the caller's; null when none can be made.
    static cairo_surface_t* landOnClearGround(const LandingSite& site,
                                              const std::function<void(cairo_t*)>& paint);
    // The pixel size of the scaled copy drawImage() draws a picture of `pixelWidth` x
    // `pixelHeight` from when it lands on `target` here; nothing when the picture is drawn itself
    // (at its own size, turned or skewed, or too large for a copy).
    std::optional<Size> copySize(const Rect& target, long pixelWidth, long pixelHeight, bool stretched) const;
    // A picture's surface placed as drawImage() places it: its `width` x `height` pixels
    // stretched over `target`, clipped to `rect` when `clips`.
    struct Picture {
        cairo_surface_t* surface;
        Rect rect, target;
        bool clips;
        int width, height;
    };
    static void paintPicture(cairo_t* cr, const Picture& picture);
    // Whether paintPicture() would copy the picture's pixels one for one onto whole device pixels
    // (no scaling, no edge cutting a pixel).
    static bool isPlainCopy(cairo_t* cr, const Picture& picture);
    // Lays on the pixels the picture's drawing added here in an earlier frame (the image keeps
    // them), instead of scaling it again; false when the caller draws it. `copy` is the size of
    // the scaled copy drawn, zero when the image's own pixels are.
    bool drawLanded(const Image& image, const Picture& picture, Size copy, bool onGround);
    // Whether the pixels [x, x + width) by [y, y + height) lie on the known ground.
    bool onKnownGround(int x, int y, int width, int height) const;
    void setSource(Color c);
    void applyStroke();
    cairo_t* cr_;
    mutable bool mayHavePainted_ = false;
    Color groundColour_;
    const std::vector<std::array<int, 4>>* groundBoxes_ = nullptr;
    Color fill_ = Color::black();
    Color stroke_ = Color::black();
    double lineWidth_ = 1;
    LineCap cap_ = LineCap::Butt;
    struct Saved {
        Color fill, stroke;
        double lineWidth;
        LineCap cap;
    };
    std::vector<Saved> stack_;
};

}  // namespace kit
