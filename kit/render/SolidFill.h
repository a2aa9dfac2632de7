#pragma once

#include <optional>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"

typedef struct _cairo cairo_t;

namespace kit {

// A rectangle in one opaque colour filled as cairo's own fill of it comes out, without cairo: its
// whole pixels set to the colour's stored word a row at a time, as memory is set (the clip holds
// them wholly), the part pixels along its edges set straight into the image surface's pixels as
// cairo's fill leaves them. Cairo rasterises a rectangle at fractional places row by row, and fills
// whole pixels at about half the speed memory is set.
class SolidFill {
public:
    // Whole device pixels: [x0, x1) by [y0, y1).
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool operator==(const Box&) const = default;
    };

    // The pixels a fill of `rect` (user space) touches, with the edges where cairo puts them
    // (its fixed point, the far edges as the near ones plus the size); nothing when the context
    // turns, flips or skews, or the rectangle is empty or beyond reach.
    static std::optional<Box> touchedBy(cairo_t* cr, const Rect& rect);

    // Fills `rect` in `colour` (opaque) as cairo_rectangle plus cairo_fill would, and returns
    // true; false, with nothing drawn, when it cannot vouch for the pixels coming out the same:
    // the target is no plain ARGB32 image surface in device pixels, the operator is not
    // OVER, the colour is see-through, or a pixel the fill touches is not wholly inside `clear`
    // (whole pixels the caller knows lie wholly inside the clip). A rectangle with part-pixel edges
    // also needs `ground`, the one opaque colour all its pixels hold (its edge pixels blend with
    // it), smoothed edges, a clip of one rectangle and at least one whole pixel inside each way.
    static bool fill(cairo_t* cr, const Rect& rect, Color colour, const Box& clear,
                     std::optional<Color> ground = std::nullopt);

    // Sets every pixel of the whole-pixel `boxes` (device space; the caller knows they lie wholly
    // inside the clip) to an opaque `colour`'s stored word, a row (or a block of whole rows) at a
    // time as memory is set, and returns true; false, with nothing drawn, for a see-through colour
    // or a target fill() would not take. Cairo's fill of them comes out the same, slower.
    static bool setWhole(cairo_t* cr, const std::vector<Box>& boxes, Color colour);

    // The opaque colour a fill in `over` (see-through or not) leaves on a pixel of the opaque
    // `ground`: worked out by cairo on one pixel with the same calls, so the sums are the same.
    static Color paintedOver(Color ground, Color over);
};

}  // namespace kit
