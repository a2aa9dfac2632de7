/*
 * Routes one-finger touches from sendTouch through a hit test to the touched view and to the
 * enabled gesture recognisers on its superview chain, with deliver deciding which of them see each
 * phase. The first responder is held weakly, and keyboard notifications are posted as text inputs
 * gain or lose it. View calls viewWillLeave before a subtree leaves, which cancels a touch inside
 * it and resigns its responder. Layout walks the tree, handing each screen's root view to its
 * controller, and typed keys go through keyboardInput, which honours the keyboard holder.
 */
#include "kit/ui/Window.h"

#include <cmath>

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Control.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/TextInput.h"
#include "kit/ui/ViewController.h"

namespace kit {

// Shared by all windows; the destructor clears it so keyWindow() never returns a destroyed window.
Window* Window::keyWindow_ = nullptr;

Window::Window() = default;

Window::Window(Rect frame) : View(frame) {}

Window::~Window() {
    if (keyWindow_ == this) keyWindow_ = nullptr;
}

// --- Touches ---------------------------------------------------------------------------------

View* Window::touchedView() const {
    // If the touched view has been destroyed, this gives null even while touching_ is set.
    return touching_ ? touch_.view.lock().get() : nullptr;
}

void Window::tap(Point p) {
    sendTouch(TouchPhase::Began, p);
    sendTouch(TouchPhase::Ended, p);
}

void Window::sendTouch(TouchPhase phase, Point p) {
    double now = RunLoop::main().now();
    if (phase == TouchPhase::Began) {
        // A new Began while a touch is under way first cancels the old one for its view and
        // recognisers.
        if (touching_) {
            touch_.phase = TouchPhase::Cancelled;
            deliver(TouchPhase::Cancelled);
        }
        View* hit = hitTest(p);
        // When nothing is hit, touching_ stays false, so the Moved and Ended that follow are
        // dropped at the touching_ check below.
        if (!hit) return;
        // Example: the last tap ended at t=10.0 at (100,100) with count 1; a Began at t=10.2 at
        // (110,105) is 0.2 s and about 11.2 points away, so tapCount becomes 2. lastTapTime_
        // starts at -1e9, so the first touch counts 1.
        bool again =
            now - lastTapTime_ <= 0.35 && std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) <= 20;
        touch_ = Touch{p, p, TouchPhase::Began, again ? lastTapCount_ + 1 : 1, now, hit->weak_from_this()};
        touching_ = true;
        // The recognisers of the view and its superviews watch too, except that a control keeps
        // its taps from the recognisers around it.
        trackers_.clear();
        bool control = dynamic_cast<Control*>(hit) != nullptr;
        for (View* v = hit; v; v = v->superview()) {
            for (auto& r : v->gestureRecognizers())
                if (r->isEnabled()) trackers_.push_back(r);
            if (control) break;
        }
        // Each recogniser is reset before Began so that no state from the previous touch carries
        // over.
        for (auto& weak : trackers_)
            if (auto r = weak.lock()) r->reset();
        deliver(TouchPhase::Began);
        return;
    }
    if (!touching_) return;
    // Both locations move on with each phase, so receivers can measure how far the finger went
    // since the last event.
    touch_.previousWindowLocation = touch_.windowLocation;
    touch_.windowLocation = p;
    touch_.phase = phase;
    touch_.timestamp = now;
    // Only an Ended touch becomes the last tap; a cancelled one leaves the previous tap as the
    // basis for counting.
    if (phase == TouchPhase::Ended) {
        lastTapTime_ = now;
        lastTapPoint_ = p;
        lastTapCount_ = touch_.tapCount;
    }
    deliver(phase);
}

void Window::deliver(TouchPhase phase) {
    // The view and the recogniser list are taken before any callback runs, because a recogniser's
    // action may change trackers_ or release the view.
    Touches touches{touch_};
    auto view = touch_.view.lock();
    auto recognisers = trackers_;
    bool recognised = false;
    // A held gesture that has begun (a long press) owns the rest of the touch: the others are
    // cancelled instead of seeing it end, so a long press never ends in a tap as well.
    GestureRecognizer* holder = nullptr;
    // If several recognisers have begun, the last one in the list becomes the holder.
    for (auto& weak : recognisers)
        if (auto r = weak.lock(); r && (r->state() == GestureRecognizer::State::Began ||
                                        r->state() == GestureRecognizer::State::Changed))
            holder = r.get();
    for (auto& weak : recognisers) {
        auto r = weak.lock();
        if (!r) continue;
        if (holder && r.get() != holder) {
            // Only recognisers still Possible are cancelled; those that have already ended or
            // failed are left alone.
            if (r->state() == GestureRecognizer::State::Possible) r->touchesCancelled(touches);
            continue;
        }
        switch (phase) {
            case TouchPhase::Began:
                r->touchesBegan(touches);
                break;
            case TouchPhase::Moved:
                r->touchesMoved(touches);
                break;
            case TouchPhase::Ended:
                r->touchesEnded(touches);
                break;
            case TouchPhase::Cancelled:
                r->touchesCancelled(touches);
                break;
        }
        // Once a recogniser has ended and cancels touches in its view, the view must not also see
        // the touch end.
        if (r->state() == GestureRecognizer::State::Ended && r->cancelsTouchesInView()) recognised = true;
    }
    // After Ended or Cancelled the touch is over, so the next Moved or Ended without a Began is
    // ignored.
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        touching_ = false;
        trackers_.clear();
    }
    if (!view) return;
    // A recogniser's action may have taken the view out of the window.
    if (phase != TouchPhase::Began && view->window() != this) return;
    // The view gets touchesCancelled in place of touchesEnded, so it does not act on a touch that
    // a recogniser has already taken.
    if (recognised && phase == TouchPhase::Ended) {
        touches.front().phase = TouchPhase::Cancelled;
        view->touchesCancelled(touches);
        return;
    }
    switch (phase) {
        case TouchPhase::Began:
            view->touchesBegan(touches);
            break;
        case TouchPhase::Moved:
            view->touchesMoved(touches);
            break;
        case TouchPhase::Ended:
            view->touchesEnded(touches);
            break;
        case TouchPhase::Cancelled:
            view->touchesCancelled(touches);
            break;
    }
}

void Window::viewWillLeave(View* leaving) {
    if (touching_) {
        auto view = touch_.view.lock();
        // deliver cancels the touch for the recognisers as well as for the view.
        if (view && view->isDescendantOf(leaving)) {
            touch_.phase = TouchPhase::Cancelled;
            deliver(TouchPhase::Cancelled);
        }
    }
    View* responder = firstResponder();
    if (responder && responder->isDescendantOf(leaving)) {
        // A first responder that goes away resigns whatever its delegate says.
        if (!responder->resignFirstResponder()) clearFirstResponder(responder);
    }
}

// --- First responder -------------------------------------------------------------------------

bool Window::makeFirstResponder(View* view) {
    View* current = firstResponder();
    if (current == view) return true;
    bool wasText = current && current->isTextInput();
    if (current) {
        // The flag stops clearFirstResponder from posting a hide while the current responder
        // resigns; this method decides below which notification to post.
        switchingResponder_ = true;
        bool resigned = current->resignFirstResponder();
        switchingResponder_ = false;
        // If the current responder refuses to resign, it stays first responder and `view` is not
        // made first responder.
        if (!resigned) return false;
    }
    firstResponder_ = view->weak_from_this();
    // Going from text to text posts show again, with both frames up; going from text to non-text
    // posts hide; going between non-text views posts nothing.
    if (view->isTextInput())
        postKeyboard(true);
    else if (wasText)
        postKeyboard(false);
    return true;
}

void Window::clearFirstResponder(View* view) {
    if (firstResponder() != view) return;
    firstResponder_.reset();
    if (view->isTextInput() && !switchingResponder_) postKeyboard(false);
}

Rect Window::keyboardFrame() const {
    Rect b = bounds();
    // Example: a 320x480 window gives {0, 264, 320, 216}.
    return {0, b.height() - kKeyboardHeight, b.width(), kKeyboardHeight};
}

namespace {

Value frameValue(const Rect& k) {
    Value frame;
    frame.set("x", k.x());
    frame.set("y", k.y());
    frame.set("width", k.width());
    frame.set("height", k.height());
    return frame;
}

}  // namespace

Rect keyboardFrameFromUserInfo(const Value& userInfo, const char* key) {
    const Value& f = userInfo[key];
    return {f["x"].doubleValue(), f["y"].doubleValue(), f["width"].doubleValue(), f["height"].doubleValue()};
}

void Window::postKeyboard(bool show) {
    // Hiding while hidden posts nothing; showing while shown posts again with identical begin and
    // end frames.
    if (!show && !keyboardVisible_) return;
    bool wasVisible = keyboardVisible_;
    keyboardVisible_ = show;
    Rect up = keyboardFrame();
    // Example: in a 480-high window this frame's top is at y 480.
    Rect down = up.offsetBy(0, kKeyboardHeight);  // just below the window
    Value info;
    info.set(kKeyboardFrameBeginUserInfoKey, frameValue(wasVisible ? up : down));
    info.set(kKeyboardFrameEndUserInfoKey, frameValue(show ? up : down));
    info.set(kKeyboardAnimationDurationUserInfoKey, 0.25);
    info.set(kKeyboardAnimationCurveUserInfoKey, kKeyboardAnimationCurve);
    auto& center = NotificationCenter::defaultCenter();
    center.post(kKeyboardWillChangeFrameNotification, this, info);
    center.post(show ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, this, info);
}

// --- Layout ----------------------------------------------------------------------------------

void Window::layoutForDisplay(View& root) {
    layoutTree(root);
}

void Window::layoutTree(View& view) {
    // For a controller's root view the walk stops here, and the controller's layoutViewIfNeeded
    // takes over that view.
    if (ViewController* controller = view.viewController();
        controller && controller->isViewLoaded() && controller->view().get() == &view) {
        controller->layoutViewIfNeeded();
        return;
    }
    if (view.needsLayout_) {
        view.needsLayout_ = false;
        view.layoutSubviews();
    }
    // The walk iterates over a copy, so a child's layout can change this view's subviews without
    // breaking the loop.
    auto subs = view.subviews();
    for (auto& sub : subs) layoutTree(*sub);
}

TextInput* Window::keyboardInput() const {
    View* responder = firstResponder();
    auto* input = dynamic_cast<TextInput*>(responder);
    if (!input) return nullptr;
    // A field beneath the holder stays first responder, to take keys again once the holder goes;
    // meanwhile nothing typed may act behind the message the user is reading.
    if (auto holder = keyboardHolder_.lock(); holder && !responder->isDescendantOf(holder.get())) return nullptr;
    return input;
}

bool Window::typeText(const std::string& text) {
    // A strong reference keeps the responder alive through insertText even if it resigns and is
    // released meanwhile.
    auto responder = firstResponder_.lock();  // the input may resign while it takes the text
    auto* input = keyboardInput();
    if (!input) return false;
    input->insertText(text);
    return true;
}

bool Window::pressKey(Key key) {
    auto responder = firstResponder_.lock();
    auto* input = keyboardInput();
    if (!input) return false;
    switch (key) {
        case Key::Return:
            input->insertText("\n");
            break;
        case Key::Backspace:
            input->deleteBackward();
            break;
        case Key::Escape:
            // Escape asks the responder itself to resign and ignores its answer; the key still
            // counts as taken.
            responder->resignFirstResponder();
            break;
    }
    return true;
}

}  // namespace kit
