#pragma once

namespace kit {
class ImageView;
class TapGestureRecognizer;
struct Rect;
}  // namespace kit

// Shows an image view's picture full width over the whole screen; a tap anywhere shrinks it back
// to where the view stands and closes the viewer. One viewer at a time: the overlay covers the
// screen.
class ImageBrowser {
public:
    // Opens the viewer on the key window. Does nothing for a view without a picture (or one of no
    // width) or when there is no key window.
    static void showImage(kit::ImageView& imageView);
    // The viewer's own tap: shrinks the picture back and removes the overlay afterwards.
    static void hideImage(kit::TapGestureRecognizer& recognizer);

    // Where the last picture shown stood, in window coordinates (kept after closing).
    static kit::Rect lastFrame();
};
