/*
 * Styles a button from its frame. Solid-colour background images of the frame's size serve the
 * normal and highlighted states, with swapped title colours and a clipped, rounded border. A null
 * action adds no handler, so the button then only changes colour while pressed.
 */
#include "ui/QQButton.h"

#include "ui/StandardBlue.h"
#include "ui/UIImageColor.h"

QQButton::QQButton(kit::Rect frame, const std::string& title, std::function<void()> action)
    : kit::Button(frame) {
    const kit::Size size = frame.size;
    setBackgroundImage(UIImageColor::imageWithColor(kStandardBlue, size), kit::kControlStateNormal);
    setBackgroundImage(UIImageColor::imageWithColor(kit::Color::whiteColor(), size),
                       kit::kControlStateHighlighted);
    // Clipping keeps the square background images inside the rounded corners.
    setClipsToBounds(true);
    setCornerRadius(5);
    setBorderColor(kStandardBlue);
    setBorderWidth(0.5);
    setTitleColor(kit::Color::whiteColor(), kit::kControlStateNormal);
    setTitleColor(kStandardBlue, kit::kControlStateHighlighted);
    setTitle(title, kit::kControlStateNormal);
    if (action) addAction(kit::ControlEvent::TouchUpInside, std::move(action));
}
