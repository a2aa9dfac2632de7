#include "kit/testing/Driver.h"

#include "kit/foundation/Device.h"
#include "kit/foundation/RunLoop.h"
#include "kit/render/Renderer.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/TextInput.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

#include <algorithm>

namespace kit::testing {

namespace {

// The part of `view` that can be seen, in window coordinates (empty when none).
Rect visibleRect(const View& view, const Window& window) {
    Rect r = view.convertRect(view.bounds(), nullptr);
    for (const View* v = &view; v; v = v->superview()) {
        if (v->isHidden() || v->alpha() < 0.01) return {};
        if (v != &view && v->clipsToBounds()) r = r.intersection(v->convertRect(v->bounds(), nullptr));
        if (r.isEmpty()) return {};
    }
    return r.intersection(window.bounds());
}

void collect(View& view, const Window& window, std::vector<View*>& out) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    if (!visibleRect(view, window).isEmpty()) out.push_back(&view);
    for (auto& sub : std::vector(view.subviews())) collect(*sub, window, out);
}

}  // namespace

Driver::Driver(std::function<Window*()> window) : window_(std::move(window)) {}

Window* Driver::window() const {
    return window_ ? window_() : nullptr;
}

bool Driver::fail(std::string why) {
    lastError_ = std::move(why);
    return false;
}

void Driver::layout() {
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
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (auto t = (*it)->visibleText(); !t.empty()) texts.push_back(t);
    return texts;
}

bool Driver::tap(const std::string& text) {
    View* v = findText(text);
    if (!v) v = findTextContaining(text);
    if (!v) return fail("nothing visible shows \"" + text + "\"");
    return tap(v);
}

bool Driver::tapTag(int tag) {
    View* v = findTag(tag);
    if (!v) return fail("no visible view has tag " + std::to_string(tag));
    return tap(v);
}

bool Driver::tap(View* view) {
    Window* w = window();
    if (!w || !view) return fail("no window or no view to tap");
    layout();
    Rect r = visibleRect(*view, *w);
    if (r.isEmpty()) return fail(view->className() + " is not visible");
    Point p = r.center();
    View* hit = w->hitTest(p);
    if (!hit || (hit != view && !hit->isDescendantOf(view) && !view->isDescendantOf(hit))) {
        return fail(view->className() + " \"" + view->visibleText() + "\" is covered by " +
                    (hit ? hit->className() : std::string("nothing that takes touches")));
    }
    w->tap(p);
    RunLoop::main().runUntilIdle();
    return true;
}

bool Driver::tapAt(Point windowPoint) {
    Window* w = window();
    if (!w) return fail("no window");
    layout();
    w->tap(windowPoint);
    RunLoop::main().runUntilIdle();
    return true;
}

bool Driver::type(const std::string& text) {
    Window* w = window();
    if (!w) return fail("no window");
    auto* input = dynamic_cast<TextInput*>(w->firstResponder());
    if (!input) return fail("nothing takes text: no text field is first responder");
    input->insertText(text);
    RunLoop::main().runUntilIdle();
    return true;
}

bool Driver::backspace(int count) {
    Window* w = window();
    auto* input = w ? dynamic_cast<TextInput*>(w->firstResponder()) : nullptr;
    if (!input) return fail("nothing takes text: no text field is first responder");
    for (int i = 0; i < count; ++i) input->deleteBackward();
    RunLoop::main().runUntilIdle();
    return true;
}

bool Driver::answerAlert(const std::string& buttonTitle) {
    auto alert = AlertView::visibleAlert();
    if (!alert) return fail("no alert is on show");
    int index = alert->indexOfButton(buttonTitle);
    if (index < 0) return fail("the alert \"" + alert->title() + "\" has no button \"" + buttonTitle + "\"");
    alert->pressButton(index);
    RunLoop::main().runUntilIdle();
    return true;
}

bool Driver::back() {
    ViewController* top = topScreen();
    if (!top) return fail("no screen");
    if (auto nav = top->navigationController(); nav && nav->viewControllers().size() > 1) {
        nav->pop(true);
    } else if (top->presentingViewController()) {
        top->dismissViewController(true);
    } else {
        return fail("nothing to go back to from " + top->className());
    }
    RunLoop::main().runUntilIdle();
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
    RunLoop::main().runUntilIdle();
}

void Driver::runUntilIdle() {
    RunLoop::main().runUntilIdle();
}

bool Driver::waitFor(const std::function<bool()>& done, double realSeconds) {
    return RunLoop::main().runUntil(done, realSeconds);
}

bool Driver::shot(const std::string& path) {
    Window* w = window();
    if (!w) return fail("no window");
    layout();
    if (!Renderer::renderToFile(*w, path, Device::current().scale)) return fail("cannot write " + path);
    return true;
}

}  // namespace kit::testing
