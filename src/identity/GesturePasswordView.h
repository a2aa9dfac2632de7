#pragma once

#include <memory>
#include <vector>

#include "identity/GesturePasswordButton.h"
#include "identity/TentacleView.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

// The lock's two text buttons.
class GesturePasswordDelegate {
public:
    virtual ~GesturePasswordDelegate() = default;
    virtual void forget() = 0;
    virtual void change() = 0;
};

// The gesture pad: nine dots in a 3 x 3 grid with the drawing view over them, the status line the
// lock writes into, the logo, and the buttons "忘记手势密码?" and "修改账号密码". It has no background
// of its own, so what lies beneath shows through.
class GesturePasswordView : public kit::View, public TouchBeginDelegate {
public:
    // Builds the whole pad for `frame` (the lock passes the main screen's bounds).
    static std::shared_ptr<GesturePasswordView> create(kit::Rect frame);
    // The logo above the pad.
    static std::shared_ptr<kit::Image> logo();
    // An empty pad; create() is what builds it.
    explicit GesturePasswordView(kit::Rect frame);
    std::string className() const override { return "GesturePasswordView"; }

    const std::vector<std::shared_ptr<GesturePasswordButton>>& buttonArray() const { return buttonArray_; }
    const std::shared_ptr<kit::ImageView>& imgView() const { return imgView_; }
    const std::shared_ptr<kit::Button>& forgetButton() const { return forgetButton_; }
    const std::shared_ptr<kit::Button>& changeButton() const { return changeButton_; }
    const std::shared_ptr<TentacleView>& tentacleView() const { return tentacleView_; }
    const std::shared_ptr<kit::Label>& state() const { return state_; }
    void setGesturePasswordDelegate(std::weak_ptr<GesturePasswordDelegate> d) {
        gesturePasswordDelegate_ = std::move(d);
    }

    // A new drawing begins: the status line empties (its colour and frame stay).
    void gestureTouchBegin() override;
    void forget();
    void change();

private:
    // Subviews need the pad to be owned already (they hold it as their superview).
    void build();

    std::vector<std::shared_ptr<GesturePasswordButton>> buttonArray_;
    std::shared_ptr<kit::ImageView> imgView_;
    std::shared_ptr<kit::Button> forgetButton_;
    std::shared_ptr<kit::Button> changeButton_;
    std::shared_ptr<TentacleView> tentacleView_;
    std::shared_ptr<kit::Label> state_;
    std::weak_ptr<GesturePasswordDelegate> gesturePasswordDelegate_;
};
