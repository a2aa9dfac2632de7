#pragma once

#include <memory>
#include <string>

#include "kit/ui/Geometry.h"

namespace kit {

class View;

enum class HUDMode { Indeterminate, Progress, Success, Error, Text };

// Where the HUD stands: over `inView` (none: the key window), its box moved `yOffset` points down
// from the middle (up when negative), with `margin` points between the box's edge and its content.
struct HUDPlacement {
    std::weak_ptr<View> inView;
    double yOffset = 0;
    double margin = 20;
};

// The one progress HUD of the app: a dark box in the middle of the key window with a spinner,
// a progress ring, a tick, a cross or text only, and a line of text. A new show replaces what is
// on show. Durations run on the main loop's clock.
//
// Owner tokens: a screen passes itself (`this`) when it shows the HUD, and its reply handler calls
// dismiss(this), which takes the HUD away only when that same screen showed the one on show, so a
// late reply of a screen that is gone cannot take away another screen's HUD.
class ProgressHUD {
public:
    using Owner = const void*;

    // Spinner and text, until dismissed.
    static void show(const std::string& text = {}, Owner owner = nullptr);
    static void show(HUDMode mode, const std::string& text, Owner owner = nullptr);
    // A progress ring (0...1) and text, until dismissed.
    static void showProgress(double progress, const std::string& text = {}, Owner owner = nullptr);
    // The same, placed elsewhere than in the middle of the key window.
    static void show(HUDMode mode, const std::string& text, const HUDPlacement& where, Owner owner = nullptr);
    // Shown for `seconds`, then gone by itself (text only unless another mode is given).
    static void showFor(const std::string& text, double seconds, HUDMode mode = HUDMode::Text,
                        Owner owner = nullptr);
    static void showFor(const std::string& text, double seconds, const HUDPlacement& where,
                        HUDMode mode = HUDMode::Text, Owner owner = nullptr);
    static void showSuccess(const std::string& text, double seconds = 1.5, Owner owner = nullptr);
    static void showError(const std::string& text, double seconds = 1.5, Owner owner = nullptr);

    // Takes the HUD away, whoever showed it.
    static void dismiss();
    // Takes it away only when `owner` showed the HUD on show.
    static void dismiss(Owner owner);
    // Takes it away after `seconds` (when it is still the same HUD then).
    static void dismissAfter(double seconds);

    static bool isVisible();
    static std::string currentText();  // empty when none is on show
    static HUDMode currentMode();
    static double currentProgress();
    static Owner currentOwner();
    // The overlay in the key window or the view it was shown over (null when none is on show or
    // there is nowhere to show it).
    static std::shared_ptr<View> overlayView();
    // The box with the text, in the overlay's coordinates (empty when none is on show).
    static Rect boxFrame();

    // Gone without a trace (a fresh simulator).
    static void reset();
};

}  // namespace kit
