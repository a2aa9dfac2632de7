/*
 * Implements the driver's finding, acting and reading over whatever window the callback returns.
 * Finding starts from visibleViews, which lays the window out, walks the tree in drawing order and
 * reverses it so the topmost view comes first; every finder builds on it. Each action takes a post
 * mark on the main run loop before acting and then settles, running only the work posted since
 * that mark. Failures go through fail, which stores the reason for lastError and returns false.
 * Drags, pinches, swipes, pulls and scrolls all turn into touch sequences fed to the window in
 * steps of at most five points.
 */
#include "kit/testing/Driver.h"

#include "kit/foundation/Device.h"
#include "kit/foundation/RunLoop.h"
#include "kit/render/Renderer.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kit::testing {

namespace {

// The part of `view` that can be seen, in window coordinates (empty when none).
Rect visibleRect(const View& view, const Window& window) {
    // Starts with the view's whole bounds in window coordinates, then narrows them by every
    // clipping ancestor; the view's own clipping is skipped because it cannot hide its own bounds.
    Rect r = view.convertRect(view.bounds(), nullptr);
    for (const View* v = &view; v; v = v->superview()) {
        // A hidden or nearly transparent view or ancestor makes the view invisible, whatever its
        // geometry.
        if (v->isHidden() || v->alpha() < 0.01) return {};
        if (v != &view && v->clipsToBounds()) r = r.intersection(v->convertRect(v->bounds(), nullptr));
        // Stops early once nothing is left, so no further ancestors are converted.
        if (r.isEmpty()) return {};
    }
    return r.intersection(window.bounds());
}

// A coordinate with at most two decimals and no trailing zeros ("12", "12.5", "-0.33").
std::string number(double value) {
    // Rounds to hundredths before printing: 12.499 becomes 12.5, prints as "12.50" and is trimmed
    // to "12.5".
    double rounded = std::round(value * 100) / 100;
    // A value such as -0.001 rounds to -0, which compares equal to 0; assigning 0 drops the sign,
    // which would otherwise survive trimming as "-0".
    if (rounded == 0) rounded = 0;  // no "-0"
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", rounded);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    // "%.2f" always prints a dot, so the zero trimming stops at it and never eats integer digits:
    // "10.00" becomes "10." and then "10".
    if (out.back() == '.') out.pop_back();
    return out;
}

// The text on one line, quoted, with line breaks, tabs, quotes and backslashes escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

// Appends one line for `view`, then recurses one level deeper; the frame is in the superview's
// coordinates, not the window's.
void describe(const View& view, int depth, std::string& out) {
    const Rect f = view.frame();
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += view.className() + " (" + number(f.origin.x) + "," + number(f.origin.y) + "," +
           number(f.size.width) + "," + number(f.size.height) + ")";
    if (auto text = view.visibleText(); !text.empty()) out += " " + quoted(text);
    if (const AffineTransform& t = view.transform(); !t.isIdentity()) {
        out += " transform(" + number(t.a) + "," + number(t.b) + "," + number(t.c) + "," + number(t.d) + "," +
               number(t.tx) + "," + number(t.ty) + ")";
    }
    if (view.isHidden())
        out += " hidden";
    else if (view.alpha() < 0.01)
        out += " transparent";
    out += '\n';
    // The subtree of a hidden or transparent view is not described, so its children never appear.
    if (view.isHidden() || view.alpha() < 0.01) return;
    for (const auto& sub : view.subviews()) describe(*sub, depth + 1, out);
}

// Gathers visible views parent before children, which is drawing order. A hidden or transparent
// view prunes its whole subtree, but a view clipped out of sight still has its children checked.
void collect(View& view, const Window& window, std::vector<View*>& out) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    if (!visibleRect(view, window).isEmpty()) out.push_back(&view);
    // Iterates over a copy of the subview list, so a change to the list during the walk cannot
    // invalidate the loop.
    for (auto& sub : std::vector(view.subviews())) collect(*sub, window, out);
}

}  // namespace

Driver::Driver(std::function<Window*()> window) : window_(std::move(window)) {}

Window* Driver::window() const {
    // An empty callback counts as no window, the same as a callback returning null.
    return window_ ? window_() : nullptr;
}

bool Driver::fail(std::string why) {
    lastError_ = std::move(why);
    return false;
}

void Driver::layout() {
    // Finders and touch actions call this first, so frames match what the next frame would show
    // before anything is found or hit-tested.
    if (Window* w = window()) Window::layoutForDisplay(*w);
}

std::vector<View*> Driver::visibleViews() {
    layout();
    std::vector<View*> out;
    if (Window* w = window()) collect(*w, *w, out);
    std::reverse(out.begin(), out.end());  // topmost first
    return out;
}

View* Driver::findText(const std::string& text) {
    for (View* v : visibleViews())
        if (v->visibleText() == text) return v;
    return nullptr;
}

View* Driver::findTextContaining(const std::string& fragment) {
    for (View* v : visibleViews())
        if (v->visibleText().find(fragment) != std::string::npos) return v;
    return nullptr;
}

View* Driver::findClass(const std::string& className, int index) {
    for (View* v : visibleViews())
        if (v->className() == className && index-- == 0) return v;
    return nullptr;
}

View* Driver::findTag(int tag) {
    for (View* v : visibleViews())
        if (v->tag() == tag) return v;
    return nullptr;
}

std::vector<std::string> Driver::visibleTexts() {
    std::vector<std::string> texts;
    auto views = visibleViews();
    // Walks the topmost-first list backwards to get drawing order back, skipping views without
    // text.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (auto t = (*it)->visibleText(); !t.empty()) texts.push_back(t);
    return texts;
}

View* Driver::tappable(const std::string& text) {
    View* v = findText(text);
    // An exact match anywhere wins over a containing match, even one nearer the top.
    if (!v) v = findTextContaining(text);
    if (!v) {
        fail("nothing visible shows \"" + text + "\"");
        return nullptr;
    }
    // Being visible is not enough: tapPoint also requires the centre to reach this view, and on
    // failure it has already set lastError.
    return tapPoint(v) ? v : nullptr;
}

bool Driver::canTap(const std::string& text) {
    return tappable(text) != nullptr;
}

bool Driver::tap(const std::string& text) {
    View* v = tappable(text);
    return v && tap(v);
}

bool Driver::tapTag(int tag) {
    View* v = findTag(tag);
    if (!v) return fail("no visible view has tag " + std::to_string(tag));
    return tap(v);
}

std::optional<Point> Driver::tapPoint(View* view) {
    Window* w = window();
    if (!w || !view) {
        fail("no window or no view to tap");
        return std::nullopt;
    }
    layout();
    Rect r = visibleRect(*view, *w);
    if (r.isEmpty()) {
        fail(view->className() + " is not visible");
        return std::nullopt;
    }
    // The centre of the visible part, not of the frame, so a row half scrolled off is hit where it
    // shows.
    Point p = r.center();
    View* hit = w->hitTest(p);
    // The hit counts when it is the view, inside it, or an ancestor of it, so a label inside a
    // button and a button hit through its label both pass; anything else on top fails the tap.
    if (!hit || (hit != view && !hit->isDescendantOf(view) && !view->isDescendantOf(hit))) {
        fail(view->className() + " \"" + view->visibleText() + "\" is covered by " +
             (hit ? hit->className() : std::string("nothing that takes touches")));
        return std::nullopt;
    }
    return p;
}

bool Driver::tap(View* view) {
    // The mark is taken before anything happens, so settle runs exactly the work posted from here
    // on.
    const auto mark = RunLoop::main().postMark();
    auto p = tapPoint(view);
    if (!p) return false;
    // window() cannot be null here, because tapPoint fails without a window.
    window()->tap(*p);
    settle(mark);
    return true;
}

void Driver::settle(std::uint64_t mark) {
    RunLoop::main().runOwnWorkUntilIdle(mark);
}

bool Driver::tapAt(Point windowPoint) {
    const auto mark = RunLoop::main().postMark();
    Window* w = window();
    if (!w) return fail("no window");
    layout();
    // No hit test: the point is tapped whatever lies under it.
    w->tap(windowPoint);
    settle(mark);
    return true;
}

bool Driver::type(const std::string& text) {
    const auto mark = RunLoop::main().postMark();
    Window* w = window();
    if (!w) return fail("no window");
    if (!w->typeText(text))
        return fail("nothing takes text: no text field is first responder, or an alert holds the keyboard");
    settle(mark);
    return true;
}

bool Driver::backspace(int count) {
    const auto mark = RunLoop::main().postMark();
    Window* w = window();
    // Checks for keyboard input up front, so no backspace is sent when none would land; a count of
    // zero or less sends nothing but still succeeds.
    if (!w || !w->keyboardInput())
        return fail("nothing takes text: no text field is first responder, or an alert holds the keyboard");
    for (int i = 0; i < count; ++i) w->pressKey(Window::Key::Backspace);
    settle(mark);
    return true;
}

bool Driver::pressKey(Window::Key key) {
    const auto mark = RunLoop::main().postMark();
    Window* w = window();
    if (!w || !w->pressKey(key)) return fail("no keyboard is up: no text field is first responder");
    settle(mark);
    return true;
}

bool Driver::answerAlert(const std::string& buttonTitle) {
    const auto mark = RunLoop::main().postMark();
    // The alert comes from AlertView rather than from the window callback, so answering needs no
    // window.
    auto alert = AlertView::visibleAlert();
    if (!alert) return fail("no alert is on show");
    int index = alert->indexOfButton(buttonTitle);
    if (index < 0) return fail("the alert \"" + alert->title() + "\" has no button \"" + buttonTitle + "\"");
    alert->pressButton(index);
    settle(mark);
    return true;
}

bool Driver::back() {
    const auto mark = RunLoop::main().postMark();
    ViewController* top = topScreen();
    if (!top) return fail("no screen");
    // A stack with more than one screen is popped first; only at a stack's root, or with no stack,
    // is the top screen dismissed, and only when something presented it.
    if (auto nav = top->navigationController(); nav && nav->viewControllers().size() > 1) {
        nav->pop(true);
    } else if (top->presentingViewController()) {
        top->dismissViewController(true);
    } else {
        return fail("nothing to go back to from " + top->className());
    }
    settle(mark);
    return true;
}

bool Driver::drag(const std::vector<Point>& points) {
    const auto mark = RunLoop::main().postMark();
    Window* w = window();
    if (!w) return fail("no window");
    if (points.size() < 2) return fail("a drag needs at least two points");
    layout();
    // Only the starting point is hit-tested; the later points may pass over anything.
    if (!w->hitTest(points.front()))
        return fail("nothing takes touches at (" + std::to_string(points.front().x) + ", " +
                    std::to_string(points.front().y) + ")");
    constexpr double kStep = 5;
    w->sendTouch(TouchPhase::Began, points.front());
    for (std::size_t i = 1; i < points.size(); ++i) {
        Point a = points[i - 1], b = points[i];
        // Each segment is cut into moves of at most five points: a 12-point segment gives
        // ceil(2.4) = 3 moves, and a zero-length segment still gives one move to its end.
        int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / kStep)));
        for (int k = 1; k <= steps; ++k) {
            double t = static_cast<double>(k) / steps;
            w->sendTouch(TouchPhase::Moved, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    // Lifts at the last point, which the final move has already reached.
    w->sendTouch(TouchPhase::Ended, points.back());
    settle(mark);
    return true;
}

bool Driver::drag(Point from, Point to) {
    return drag(std::vector<Point>{from, to});
}

bool Driver::twoFingers(Point a0, Point b0, Point a1, Point b1) {
    const auto mark = RunLoop::main().postMark();
    Window* w = window();
    if (!w) return fail("no window");
    const auto mid = [](Point a, Point b) { return Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    const auto spread = [](Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); };
    const auto angle = [](Point a, Point b) { return std::atan2(b.y - a.y, b.x - a.x); };
    // The starting spread divides every later scale, hence the zero check.
    const double start = spread(a0, b0);
    if (start <= 0) return fail("the two fingers start on the same point");
    layout();
    const Point m0 = mid(a0, b0);
    if (!w->hitTest(m0))
        return fail("nothing takes touches at (" + std::to_string(m0.x) + ", " + std::to_string(m0.y) + ")");
    constexpr double kStep = 5;
    // The number of steps follows the finger that travels further, so neither finger jumps more
    // than five points: travels of 3 and 22 points give ceil(4.4) = 5 steps.
    const double travel = std::max(spread(a0, a1), spread(b0, b1));
    const int steps = std::max(1, static_cast<int>(std::ceil(travel / kStep)));
    w->sendPinch(TouchPhase::Began, m0, 1, 0);
    Point a = a0, b = b0;
    for (int k = 1; k <= steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        a = {a0.x + (a1.x - a0.x) * t, a0.y + (a1.y - a0.y) * t};
        b = {b0.x + (b1.x - b0.x) * t, b0.y + (b1.y - b0.y) * t};
        // Scale is the current spread over the starting one; rotation is the change in angle of
        // the line from the first finger to the second.
        w->sendPinch(TouchPhase::Moved, mid(a, b), spread(a, b) / start, angle(a, b) - angle(a0, b0));
    }
    // Ends at the last computed positions, which equal a1 and b1 because t reached 1.
    w->sendPinch(TouchPhase::Ended, mid(a, b), spread(a, b) / start, angle(a, b) - angle(a0, b0));
    settle(mark);
    return true;
}

bool Driver::pinch(Point midpoint, double scale, double rotation) {
    constexpr double kHalf = 50;
    const double half = kHalf * scale;
    // The fingers start 100 points apart horizontally and end `half` either side of the midpoint
    // along the rotated line: scale 2 with no rotation ends at midpoint.x ± 100.
    const Point a1{midpoint.x - half * std::cos(rotation), midpoint.y - half * std::sin(rotation)};
    const Point b1{midpoint.x + half * std::cos(rotation), midpoint.y + half * std::sin(rotation)};
    return twoFingers({midpoint.x - kHalf, midpoint.y}, {midpoint.x + kHalf, midpoint.y}, a1, b1);
}

bool Driver::swipe(Direction direction, View* within) {
    Window* w = window();
    if (!w) return fail("no window");
    layout();
    Rect r = within ? visibleRect(*within, *w) : w->bounds();
    if (r.isEmpty()) return fail("nothing to swipe across");
    // A third on each side of the centre gives a stroke of two thirds of the area: a
    // 300-point-wide window swipes left from centre + 100 to centre − 100.
    double dx = r.width() / 3, dy = r.height() / 3;
    Point c = r.center();
    switch (direction) {
        case Direction::Left:
            return drag({c.x + dx, c.y}, {c.x - dx, c.y});
        case Direction::Right:
            return drag({c.x - dx, c.y}, {c.x + dx, c.y});
        case Direction::Up:
            return drag({c.x, c.y + dy}, {c.x, c.y - dy});
        case Direction::Down:
            return drag({c.x, c.y - dy}, {c.x, c.y + dy});
    }
    return false;
}

View* Driver::topScrollView() {
    Window* w = window();
    if (!w) return nullptr;
    for (View* v : visibleViews())
        if (dynamic_cast<ScrollView*>(v) && visibleRect(*v, *w).height() >= 40) return v;
    return nullptr;
}

bool Driver::pull(Direction direction) {
    if (direction != Direction::Down && direction != Direction::Up) return fail("a pull goes down or up");
    View* list = topScrollView();
    if (!list) return fail("no list is visible to pull");
    Rect r = visibleRect(*list, *window());
    constexpr double kPull = 150;
    // The finger starts 20 points inside the edge, or a quarter of the height for lists under 80
    // points, so it lands on the list itself.
    double inset = std::min(20.0, r.height() / 4);
    Point from{r.midX(), direction == Direction::Down ? r.minY() + inset : r.maxY() - inset};
    Point to{from.x, from.y + (direction == Direction::Down ? kPull : -kPull)};
    View* hit = window()->hitTest(from);
    // The start must hit the list or something inside it; a header or overlay there fails the pull
    // instead of dragging something else.
    if (!hit || (hit != list && !hit->isDescendantOf(list)))
        return fail("the list's edge is covered by " + (hit ? hit->className() : std::string("nothing")));
    return drag(from, to);
}

bool Driver::scroll(Direction direction, double points) {
    View* list = topScrollView();
    if (!list) return fail("no list is visible to scroll");
    Rect r = visibleRect(*list, *window());
    Point c = r.center();
    bool vertical = direction == Direction::Down || direction == Direction::Up;
    double sign = direction == Direction::Down || direction == Direction::Right ? 1 : -1;
    // Strokes that stay on the list, as many as the distance needs.
    double stroke = 0.8 * (vertical ? r.height() : r.width());
    // Cannot be null: topScrollView only returns views that pass this same cast.
    auto* scrollView = dynamic_cast<ScrollView*>(list);
    // Each stroke covers at most 80% of the list's length, so it starts and ends on the list: 500
    // points on a 400-point-high list give strokes of 320 and 180 points.
    for (double left = points; left > 0; left -= stroke) {
        // A scroll stops at the end of the content: pulling past it is pull()'s work.
        Point o = scrollView->contentOffset(), lo = scrollView->minimumContentOffset(),
              hi = scrollView->maximumContentOffset();
        // Room is how far the offset can still move this way: Down and Right measure against the
        // maximum offset, Up and Left against the minimum.
        double room = vertical ? (sign > 0 ? hi.y - o.y : o.y - lo.y) : (sign > 0 ? hi.x - o.x : o.x - lo.x);
        if (room <= 0) break;
        double step = std::min({left, stroke, room}) * sign;
        // The stroke is centred on the list. For Down, the step is positive, so the finger goes
        // from below the centre to above it and the content moves up.
        Point from = vertical ? Point{c.x, c.y + step / 2} : Point{c.x + step / 2, c.y};
        Point to = vertical ? Point{c.x, c.y - step / 2} : Point{c.x - step / 2, c.y};
        // A failed drag stops the scroll with drag's reason in lastError; strokes already made
        // stay done.
        if (!drag(from, to)) return false;
    }
    return true;
}

std::optional<AlertInfo> Driver::visibleAlert() const {
    auto alert = AlertView::visibleAlert();
    if (!alert) return std::nullopt;
    return AlertInfo{alert->title(), alert->message(), alert->buttonTitles()};
}

std::string Driver::hudText() const {
    return ProgressHUD::currentText();
}

ViewController* Driver::topScreen() const {
    Window* w = window();
    if (!w) return nullptr;
    auto c = w->rootViewController();
    while (c) {
        // Presentation is followed before the stack at each level, so a screen presented from a
        // stack's top screen is also reached.
        if (auto presented = c->presentedViewController()) {
            c = presented;
        } else if (auto nav = std::dynamic_pointer_cast<NavigationController>(c);
                   nav && nav->topViewController()) {
            c = nav->topViewController();
        } else {
            break;
        }
    }
    return c.get();
}

std::string Driver::topScreenClass() const {
    ViewController* top = topScreen();
    return top ? top->className() : std::string();
}

void Driver::advance(double seconds) {
    RunLoop::main().advance(seconds);
    // Unlike settle, runUntilIdle runs everything ready, including work other threads posted.
    RunLoop::main().runUntilIdle();
}

void Driver::runUntilIdle() {
    RunLoop::main().runUntilIdle();
}

bool Driver::waitFor(const std::function<bool()>& done, double realSeconds) {
    // True only when `done` held before the real-time limit ran out.
    return RunLoop::main().runUntil(done, realSeconds);
}

bool Driver::shot(const std::string& path) {
    Window* w = window();
    if (!w) return fail("no window");
    layout();
    // Draws at the current device's scale, so the PNG is in device pixels rather than points.
    const bool written = Renderer::renderToFile(*w, path, Device::current().scale);
    // The hook runs before the write result is checked, so a failed write still lets the shell
    // release its launch holds.
    if (afterShot_) afterShot_();
    if (!written) return fail("cannot write " + path);
    return true;
}

std::string Driver::viewTree() {
    Window* w = window();
    if (!w) return {};
    layout();
    std::string out;
    describe(*w, 0, out);
    return out;
}

}  // namespace kit::testing
