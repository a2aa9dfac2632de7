#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kit {

class AlertView;
class TextField;
class View;

// Answers an alert's buttons. Held weakly: a screen that is gone is not called.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    // The user pressed a button (before the alert goes away).
    virtual void alertView(AlertView& alertView, int buttonIndex) = 0;
    // The alert has gone away (after a press or dismissWithClickedButtonIndex).
    virtual void alertViewDidDismiss(AlertView& alertView, int buttonIndex) {
        (void)alertView;
        (void)buttonIndex;
    }
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

// The plain alert: title, message, buttons, an optional delegate and a tag. The cancel button,
// when there is one, is index 0; the other buttons follow from 1 (from 0 without a cancel button).
// One alert is on show at a time; alerts shown meanwhile wait in order and appear one after the
// other. An alert on show is held by the queue, so the caller may drop its reference after show().
// The alert draws as an overlay on top of the key window.
class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    AlertView(std::string title, std::string message, std::string cancelButtonTitle = {},
              std::vector<std::string> otherButtonTitles = {});
    ~AlertView();
    AlertView(const AlertView&) = delete;
    AlertView& operator=(const AlertView&) = delete;

    static std::shared_ptr<AlertView> make(std::string title, std::string message,
                                           std::string cancelButtonTitle = {},
                                           std::vector<std::string> otherButtonTitles = {}) {
        return std::make_shared<AlertView>(std::move(title), std::move(message), std::move(cancelButtonTitle),
                                           std::move(otherButtonTitles));
    }

    // Builds and shows an alert: the first of `buttons` is the cancel button (index 0), the rest
    // follow. `delegate` is any screen that implements AlertViewDelegate (or none).
    template <class T = AlertViewDelegate>
    static std::shared_ptr<AlertView> show(std::string title, std::string message,
                                           std::vector<std::string> buttons,
                                           const std::weak_ptr<T>& delegate = {}, int tag = 0) {
        std::string cancel = buttons.empty() ? std::string() : buttons.front();
        if (!buttons.empty()) buttons.erase(buttons.begin());
        auto alert = make(std::move(title), std::move(message), std::move(cancel), std::move(buttons));
        alert->setDelegate(delegate);
        alert->setTag(tag);
        alert->show();
        return alert;
    }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    template <class T>
    void setDelegate(const std::weak_ptr<T>& delegate) {
        if constexpr (std::is_convertible_v<T*, AlertViewDelegate*>) {
            delegate_ = std::weak_ptr<AlertViewDelegate>(delegate);
        } else {
            delegate_ = std::dynamic_pointer_cast<AlertViewDelegate>(delegate.lock());
        }
    }

    // Buttons. Returns the new button's index.
    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    int cancelButtonIndex() const { return cancelIndex_; }  // -1: none
    // The index of the first button with this title, or -1.
    int indexOfButton(const std::string& title) const;

    // Styles with text fields: secure and plain text input have one field, login-and-password two
    // (the second secure). Fields exist from the moment the style is set.
    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    std::shared_ptr<TextField> textFieldAtIndex(int index) const;
    int numberOfTextFields() const { return static_cast<int>(fields_.size()); }

    // Shows the alert now, or after the alerts already waiting. Showing it again does nothing.
    void show();
    bool isVisible() const;
    // A button press as the user makes it: the click handler (block alerts), the delegate's
    // alertView(buttonIndex), then the alert goes away. Ignored when the alert is not on show or
    // the index is no button.
    void pressButton(int buttonIndex);
    // Takes the alert away (or out of the queue) as if `buttonIndex` had been pressed, without the
    // click callbacks; the delegate hears alertViewDidDismiss.
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);

    // Runs before the delegate on a press (the block alert keeps its completion here).
    void setClickHandler(std::function<void(AlertView&, int)> handler) { clickHandler_ = std::move(handler); }

    // The overlay on show in the key window (null while queued or without a window).
    std::shared_ptr<View> overlayView() const { return overlay_; }

    // The alert on show, if any, and those waiting after it.
    static std::shared_ptr<AlertView> visibleAlert();
    static std::vector<std::shared_ptr<AlertView>> pendingAlerts();
    // Drops every alert, on show or waiting, without callbacks (a fresh simulator).
    static void removeAll();

private:
    void present();
    void takeAway(int buttonIndex);
    void buildOverlay();
    void removeOverlay();

    std::string title_;
    std::string message_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int tag_ = 0;
    std::weak_ptr<AlertViewDelegate> delegate_;
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::function<void(AlertView&, int)> clickHandler_;
    std::shared_ptr<View> overlay_;
};

}  // namespace kit
