#pragma once

#include <memory>
#include <string>

namespace kit {

class View;

enum class HUDMode { Indeterminate, Progress, Success, Error, Text };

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
    // Shown for `seconds`, then gone by itself (text only unless another mode is given).
    static void showFor(const std::string& text, double seconds, HUDMode mode = HUDMode::Text,
                        Owner owner = nullptr);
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
    // The overlay in the key window (null when none is on show or there is no window).
    static std::shared_ptr<View> overlayView();

    // Gone without a trace (a fresh simulator).
    static void reset();
};

}  // namespace kit
