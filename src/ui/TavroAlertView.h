#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/audio/AudioPlayer.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Button.h"
#include "kit/ui/Color.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextView.h"
#include "kit/ui/ViewController.h"

class TavroAlertView;

// A button of the alert that remembers what it does.
class TavroButton : public kit::Button {
public:
    enum ActionType : long long { kNone = 0, kTargetSelector = 1, kBlock = 2 };

    TavroButton() : kit::Button(kit::ButtonType::Custom) {}
    std::string className() const override { return "TavroButton"; }

    long long actionType = kNone;
    std::function<void()> actionBlock;
    // The target's method, bound to the target, which the button holds while its alert shows.
    std::function<void()> targetAction;
};

// The handle showing returns.
class TavroAlertViewResponder {
public:
    explicit TavroAlertViewResponder(std::shared_ptr<TavroAlertView> alert) : alertview(std::move(alert)) {}
    void setTitletitle(const std::string& title);
    void setSubTitle(const std::string& subTitle);
    void close();

    std::shared_ptr<TavroAlertView> alertview;
};

// The app's own alert with account fields: a child screen laid over the calling screen, a black
// shade over the whole screen and a white panel 240 points wide with a title, a message, an
// optional account line ("登录密码：" beside the first field), text fields and buttons. The last
// added field turns secure once edited and takes at most 20 characters of letters, digits and
// "-_@&". A button runs its action, then closes the alert; a closed alert is not shown again.
class TavroAlertView : public kit::ViewController, public kit::TextFieldDelegate {
public:
    enum Style : long long { kSuccess = 0, kError = 1, kNotice = 2, kWarning = 3, kInfo = 4, kEdit = 5 };
    static constexpr double kWindowWidth = 240;
    static constexpr double kWindowHeight = 190;
    static constexpr double kTextHeight = 90;
    static constexpr double kCircleHeight = 56;
    static constexpr double kShadowOpacity = 0.7;
    static constexpr std::size_t kMaxPasswordLength = 20;
    static constexpr const char* kPasswordCharacters =
        "0123456789qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM-_@&";
    static constexpr const char* kPasswordCaption = "登录密码：";

    // A new alert (the platform's init): build it here, then add fields and buttons, then show it.
    static std::shared_ptr<TavroAlertView> make();
    TavroAlertView();
    std::string className() const override { return "TavroAlertView"; }

    // A new text field (placeholder optional); it becomes `txt`, the filtered field.
    std::shared_ptr<kit::TextField> addTextField(const std::string& placeholder = {});
    // A button without an action; with a block; with a target's method.
    std::shared_ptr<TavroButton> addButton(const std::string& title);
    std::shared_ptr<TavroButton> addButton(const std::string& title, std::function<void()> actionBlock);
    template <class T>
    std::shared_ptr<TavroButton> addButton(const std::string& title, const std::shared_ptr<T>& target,
                                           void (T::*selector)()) {
        auto button = addButton(title);
        button->actionType = TavroButton::kTargetSelector;
        button->targetAction = [target, selector] {
            if (target) ((*target).*selector)();
        };
        connect(button);
        return button;
    }

    // Shows the alert over `screen`: title, message (`subTitle`), account line (`titleText`), a
    // close button when `completeText` is not empty, closing by itself after `duration` seconds when
    // above 0, coloured by `style`.
    std::shared_ptr<TavroAlertViewResponder> showTitle(const std::shared_ptr<kit::ViewController>& screen,
                                                       const std::string& title, const std::string& subTitle,
                                                       const std::string& titleText, double duration,
                                                       const std::string& completeText, long long style);
    // The same in the edit style.
    void showEdit(const std::shared_ptr<kit::ViewController>& screen, const std::string& title,
                  const std::string& subTitle, const std::string& titleText,
                  const std::string& closeButtonTitle, double duration);
    void hideView();

    bool shouldDismissOnTapOutside() const { return shouldDismissOnTapOutside_; }
    void setShouldDismissOnTapOutside(bool dismiss);
    const std::string& soundURL() const { return soundURL_; }
    // Stores the address (a file path or a "file://" URL) and makes `audioPlayer` for the sound
    // it holds; a file that cannot be read as a sound leaves no player.
    void setSoundURL(const std::string& url);
    const std::shared_ptr<kit::AudioPlayer>& audioPlayer() const { return audioPlayer_; }
    const std::function<std::string(const std::string&)>& attributedFormatBlock() const {
        return attributedFormatBlock_;
    }
    void setAttributedFormatBlock(std::function<std::string(const std::string&)> block) {
        attributedFormatBlock_ = std::move(block);
    }

    const std::shared_ptr<kit::TextField>& txt() const { return txt_; }
    const std::shared_ptr<kit::Label>& labelTitle() const { return labelTitle_; }
    const std::shared_ptr<kit::Label>& labelText() const { return labelText_; }
    const std::shared_ptr<kit::Label>& labelPassWord() const { return labelPassWord_; }
    const std::shared_ptr<kit::TextView>& viewText() const { return viewText_; }
    const std::vector<std::shared_ptr<kit::TextField>>& inputs() const { return inputs_; }
    const std::vector<std::shared_ptr<TavroButton>>& buttons() const { return buttons_; }
    std::shared_ptr<kit::ViewController> rootViewController() const { return rootViewController_.lock(); }
    const std::shared_ptr<kit::View>& shadowView() const { return shadowView_; }
    const std::shared_ptr<kit::View>& contentView() const { return contentView_; }
    // Always empty: the alert shows no icon.
    const std::shared_ptr<kit::ImageView>& circleIconImageView() const { return circleIconImageView_; }
    // Empty unless a caller sets them, and never placed in the alert: the alert draws no circle.
    const std::shared_ptr<kit::View>& circleView() const { return circleView_; }
    void setCircleView(std::shared_ptr<kit::View> view) { circleView_ = std::move(view); }
    const std::shared_ptr<kit::View>& circleViewBackground() const { return circleViewBackground_; }
    void setCircleViewBackground(std::shared_ptr<kit::View> view) { circleViewBackground_ = std::move(view); }
    // The shade's tap, once shouldDismissOnTapOutside was set.
    const std::shared_ptr<kit::TapGestureRecognizer>& gestureRecognizer() const { return gestureRecognizer_; }

    // The layout values: panel width and height and the message height. They are shared by all
    // alerts and set anew when one is made (one alert at a time is the supported use).
    static double windowWidth() { return windowWidth_; }
    static double windowHeight() { return windowHeight_; }
    static double textHeight() { return textHeight_; }
    bool isShown() const { return shown_; }
    bool isClosed() const { return closed_; }

    void viewWillLayoutSubviews() override;
    void buttonTapped(TavroButton& button);
    void handleTap();

    void textFieldDidBeginEditing(kit::TextField& field) override;
    void textFieldDidEndEditing(kit::TextField& field) override;
    bool shouldChangeCharactersInRange(kit::TextField& field, std::size_t location, std::size_t length,
                                       const std::string& replacement) override;

    // The colour of a style; none for a style without one.
    static std::optional<kit::Color> styleColor(long long style);

private:
    void build();
    // Makes the alert the button's touch-up-inside target (buttonTapped).
    void connect(const std::shared_ptr<TavroButton>& button);
    void layoutAlert();
    double panelTop() const;

    std::shared_ptr<kit::TextField> txt_;
    bool shouldDismissOnTapOutside_ = false;
    std::shared_ptr<kit::Label> labelTitle_, labelText_, labelPassWord_;
    std::shared_ptr<kit::TextView> viewText_;
    std::string soundURL_;
    std::shared_ptr<kit::AudioPlayer> audioPlayer_;
    std::function<std::string(const std::string&)> attributedFormatBlock_;
    std::vector<std::shared_ptr<kit::TextField>> inputs_;
    std::vector<std::shared_ptr<TavroButton>> buttons_;
    std::shared_ptr<kit::ImageView> circleIconImageView_;
    // Not owned: the screen owns the alert as its child, and an alert that is never closed (the
    // network notice) would otherwise keep itself and its screen for good.
    std::weak_ptr<kit::ViewController> rootViewController_;
    std::shared_ptr<kit::View> circleView_;
    std::shared_ptr<kit::View> shadowView_, contentView_;
    std::shared_ptr<kit::View> circleViewBackground_;
    std::shared_ptr<kit::TapGestureRecognizer> gestureRecognizer_;
    std::shared_ptr<kit::Timer> hideTimer_;

    static inline double windowWidth_ = kWindowWidth;
    static inline double windowHeight_ = kWindowHeight;
    static inline double textHeight_ = kTextHeight;
    bool editing_ = false;
    bool shown_ = false;
    bool closed_ = false;
};
