#pragma once

namespace kit {
class ImageView;
class TapGestureRecognizer;
}  // namespace kit

// Tap-to-enlarge for any image view, without a class of its own: the tapped picture leaves its
// place and zooms to the full width in 0.5 s over a black shade at alpha 0.5 that fades in; a tap
// on the shade zooms it back in 0.3 s, fades the shade out and puts the picture back.
namespace ImageClick {

// With true: a one-tap recogniser on the view that calls showImage.
void canClickIt(kit::ImageView& imageView, bool canClick);
// The recogniser's action: enlarges the picture of the view it is on.
void showImage(kit::TapGestureRecognizer& recognizer);
// The shade's tap: zooms the picture back, shows the tapped view again and removes the shade.
void hideImage(kit::TapGestureRecognizer& recognizer);

}  // namespace ImageClick
