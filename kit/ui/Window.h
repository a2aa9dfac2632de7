#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/Value.h"
#include "kit/ui/View.h"

namespace kit {
class PinchGestureRecognizer;
class ScrollView;
}  // namespace kit

namespace kit {

class GestureRecognizer;
class TextInput;
class ViewController;

// Names of the keyboard notifications the window posts (NotificationCenter::defaultCenter(), object
// = the window). The frame-change one comes first, then show or hide. userInfo:
// "UIKeyboardFrameBeginUserInfoKey" and "UIKeyboardFrameEndUserInfoKey" → {"x","y","width","height"}
// in window coordinates (where the keyboard stands before and after: off screen is just below the
// window), "UIKeyboardAnimationDurationUserInfoKey" → 0.25, "UIKeyboardAnimationCurveUserInfoKey" →
// kKeyboardAnimationCurve.
inline constexpr const char* kKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
// The keyboard's own ease curve (a number, as the phone gives it; View::animate has no curves).
inline constexpr int kKeyboardAnimationCurve = 7;
// Reads one of the frames of a keyboard notification's userInfo.
Rect keyboardFrameFromUserInfo(const Value& userInfo, const char* key);

// The top of a view tree on screen. It delivers touches (one finger: hit-test, then the touch goes
// to the view and to the tap recognisers of the view and its superviews), keeps the first
// responder, and posts the keyboard notifications when a text input becomes or stops being first
// responder.
class Window : public View {
public:
    Window();
    explicit Window(Rect frame);
    ~Window() override;
    std::string className() const override { return "Window"; }

    // --- Screens (bodies in Window+Controllers.cpp, with the controllers) -----------------------
    // Replacing the root drops everything presented over the old one.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    std::shared_ptr<ViewController> rootViewController() const;
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    static Window* keyWindow();

    // --- Touches ------------------------------------------------------------------------------
    // One finger at `windowPoint` (window coordinates). A touch that begins where nothing takes
    // touches is dropped with the rest of its sequence. A view that leaves the window during its
    // touch gets touchesCancelled. Taps within 0.35 s and 20 points of the last one count up.
    void sendTouch(TouchPhase phase, Point windowPoint);
    // A whole tap (began + ended) at the point.
    void tap(Point windowPoint);
    // The view the current touch began in, if a touch is in progress.
    View* touchedView() const;
    // Two fingers with their midpoint at `windowMidpoint`, `scale` their spread relative to where
    // they came down and `rotation` their turn since then (radians, clockwise). Beginning cancels a
    // one-finger touch in progress, unless that touch is on an exclusive-touch view: then the two
    // fingers go to no one and the touch goes on. The pinch recognisers of the view under the midpoint and
    // its superviews get it; when there are none, the nearest scroll view that zooms zooms with it.
    void sendPinch(TouchPhase phase, Point windowMidpoint, double scale, double rotation = 0);

    // --- First responder ----------------------------------------------------------------------
    View* firstResponder() const { return firstResponder_.lock().get(); }
    bool isKeyboardVisible() const { return keyboardVisible_; }
    // Where the keyboard stands while it is up: the window's bottom 216 points.
    Rect keyboardFrame() const;
    static constexpr double kKeyboardHeight = 216;
    // What the keyboard types into: the first responder when it takes text, except that while a
    // view holds the keyboard (an alert on show) only the fields within it take keys.
    TextInput* keyboardInput() const;
    // Lets only the fields within `holder` take keys while it lives; an empty one lets go.
    void holdKeyboard(std::weak_ptr<View> holder) { keyboardHolder_ = std::move(holder); }
    // Typed text, as the desktop's keyboard, scripted runs and tests send it to keyboardInput().
    // False when nothing takes it.
    bool typeText(const std::string& text);
    // The keys a phone keyboard has beside its letters, as the desktop's keyboard and scripted runs
    // press them: Return (the field's return action, or a new line in a text view), Backspace, and
    // Escape, which puts the keyboard away. False when nothing takes keys (keyboardInput()).
    enum class Key { Return, Backspace, Escape };
    bool pressKey(Key key);

    // Lays out the tree for drawing: a view that is a screen's root view is laid out through its
    // controller (viewWillLayoutSubviews / viewDidLayoutSubviews), every other view as usual.
    static void layoutForDisplay(View& root);

private:
    friend class View;
    bool makeFirstResponder(View* view);
    void clearFirstResponder(View* view);
    // `view` (and its subtree) is about to leave this window.
    void viewWillLeave(View* view);
    void postKeyboard(bool show);
    void deliver(TouchPhase phase);
    static void layoutTree(View& view);

    // Screens: used by Window+Controllers.cpp. keyWindow_ is defined in Window.cpp.
    std::shared_ptr<ViewController> rootViewController_;
    bool isKey_ = false;
    static Window* keyWindow_;

    std::weak_ptr<View> firstResponder_;
    std::weak_ptr<View> keyboardHolder_;
    bool switchingResponder_ = false;
    bool keyboardVisible_ = false;

    bool touching_ = false;
    Touch touch_;
    std::vector<std::weak_ptr<GestureRecognizer>> trackers_;
    bool pinching_ = false;
    std::vector<std::weak_ptr<PinchGestureRecognizer>> pinchers_;
    std::weak_ptr<ScrollView> pinchScroll_;
    double lastTapTime_ = -1e9;
    Point lastTapPoint_;
    int lastTapCount_ = 0;
};

}  // namespace kit
