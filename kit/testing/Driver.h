#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Geometry.h"
#include "kit/ui/Window.h"

namespace kit {
class View;
class ViewController;
}  // namespace kit

namespace kit::testing {

// What a person sees of the alert on show.
struct AlertInfo {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};

// Drives the app through what a person sees: finds visible views by text, class or tag in the key
// window (screens, presented screens, alerts and the HUD), taps them through the window's touch
// delivery, types into the first responder, answers alerts and reads the top screen. Every action
// lays the window out first, as a frame on screen would, and afterwards runs what it set going on
// the main loop; what other threads post meanwhile (a server's answer) waits for the next turn
// (runUntilIdle, advance, waitFor), so the state the action left can be read first. A failed
// action returns false and says why in lastError().
class Driver {
public:
    // `window` tells where the app's key window is (it may change while the app runs).
    explicit Driver(std::function<Window*()> window);

    Window* window() const;

    // --- Finding (visible views only, topmost first) ---------------------------------------
    // A view is visible when it and its ancestors are shown (not hidden, alpha >= 0.01) and some
    // part of it lies inside the window and inside every ancestor that clips.
    std::vector<View*> visibleViews();
    View* findText(const std::string& text);  // visibleText equal to `text`
    View* findTextContaining(const std::string& fragment);
    View* findClass(const std::string& className, int index = 0);  // index-th from the top
    View* findTag(int tag);
    std::vector<std::string> visibleTexts();  // in drawing order
    bool sees(const std::string& text) { return findText(text) || findTextContaining(text); }

    // --- Acting ----------------------------------------------------------------------------
    // Taps the centre of the visible part of the topmost view showing `text` (exact match first,
    // then containing). Fails when nothing shows it or when something else covers that point.
    bool tap(const std::string& text);
    // Whether tap(text) would find something to tap now (lastError() says why not).
    bool canTap(const std::string& text);
    bool tapTag(int tag);
    bool tap(View* view);
    bool tapAt(Point windowPoint);
    // Types into the first responder (a text field or text view) as a keyboard would.
    bool type(const std::string& text);
    bool backspace(int count = 1);
    // Presses Return, Backspace or Escape on the keyboard of the first responder.
    bool pressKey(Window::Key key);
    // Presses the button of the alert on show with this title.
    bool answerAlert(const std::string& buttonTitle);
    // Goes back one screen: pops the top navigation stack or, at its root, dismisses what is
    // presented.
    bool back();

    // --- Dragging --------------------------------------------------------------------------
    // A finger put down on the first point, moved through the others in steps of a few points
    // (so views see a drag, not a jump) and lifted on the last. Fails when the first point lands
    // on nothing that takes touches.
    bool drag(const std::vector<Point>& windowPoints);
    bool drag(Point from, Point to);
    // Which way the finger moves.
    enum class Direction { Up, Down, Left, Right };
    // A quick stroke of two thirds of the view (nullptr: the window) across its middle.
    bool swipe(Direction direction, View* within = nullptr);
    // Pulls the topmost visible list past its edge and lets go: Down from near its top (the
    // pull-down refresh), Up from near its bottom (the pull-up load-more).
    bool pull(Direction direction);
    // Scrolls the topmost visible list so its content moves `points` towards `direction`'s
    // opposite: Down shows what lies further down (the finger moves up).
    bool scroll(Direction direction, double points);
    // Two fingers put down on `a0` and `b0` and moved together, in steps of a few points, to `a1`
    // and `b1` before they lift: the window sees a pinch (their spread) and a turn (their angle)
    // about their midpoint. Fails when the first midpoint lands on nothing that takes touches.
    bool twoFingers(Point a0, Point b0, Point a1, Point b1);
    // Two fingers 100 points apart across `midpoint` spread to `scale` times that and turned by
    // `rotation` radians (clockwise).
    bool pinch(Point midpoint, double scale, double rotation = 0);
    // The topmost visible scroll view (list, grid, pager) at least 40 points high.
    View* topScrollView();

    // --- Reading ---------------------------------------------------------------------------
    std::optional<AlertInfo> visibleAlert() const;
    std::string hudText() const;
    // The screen on top: the last presented screen, else the top of the window's navigation stack
    // (descending through presented screens and stacks), else the root.
    ViewController* topScreen() const;
    std::string topScreenClass() const;

    // --- Time and pictures -----------------------------------------------------------------
    // Moves the virtual clock on, firing timers, then runs what became ready.
    void advance(double seconds);
    void runUntilIdle();
    // Serves the loop (for replies from other threads) until `done` or `realSeconds` pass. The
    // default is generous: it costs nothing when things work, and a busy machine needs it.
    static constexpr double kPatienceSeconds = 60;
    bool waitFor(const std::function<bool()>& done, double realSeconds = kPatienceSeconds);
    // Writes a PNG of the window at the device's scale, then calls what setAfterShot() gave.
    bool shot(const std::string& path);
    // Called after each shot is drawn (written or not): the shell lets go of what its launch held
    // back until a frame was out.
    void setAfterShot(std::function<void()> afterShot) { afterShot_ = std::move(afterShot); }
    // The key window's view tree as text, after laying it out: one line per view, indented two
    // spaces a level, with its class, frame in its superview (points), visible text, its transform
    // when it has one, and whether it is hidden or fully transparent (what lies under such a view
    // is left out). Stable across machines (fonts are pinned), so a layout change shows as a
    // changed line.
    std::string viewTree();

    const std::string& lastError() const { return lastError_; }

    // Lays the window out as the next frame would (a list makes its rows and their headers).
    void layout();

private:
    void settle(std::uint64_t mark);  // after an action: what it set going since `mark`
    View* tappable(const std::string& text);
    std::optional<Point> tapPoint(View* view);
    bool fail(std::string why);
    std::function<Window*()> window_;
    std::function<void()> afterShot_;
    std::string lastError_;
};

}  // namespace kit::testing
