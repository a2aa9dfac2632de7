/*
 * Keeps the chat input bar's height in step with what sits under its strip and with the text it
 * holds. Three paths change the height: willShowBottomView for the panels, keyboard notifications
 * through willShowKeyboardFromFrame, and text edits through willShowInputTextViewToHeight. Each
 * moves the top edge so the bottom stays put, then reports the height to the delegate. The strip's
 * buttons toggle a selected state that chooses between keyboard and panel, and activityButtomView_
 * remembers the one panel shown. configure must run before setupSubviews, which needs the bar
 * owned by a shared_ptr.
 */
#include "support/chat/input/DXMessageToolBar.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/Device.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Image.h"
#include "kit/ui/TextInput.h"
#include "kit/ui/Window.h"

namespace {

constexpr double kStripHeight = 46;
// One line of text; with 5 points above and below, it fills the 46-point strip.
constexpr double kMinTextHeight = 36;
constexpr double kLargestTextHeight = 200;
constexpr const char* kInputPlaceholder = "输入新消息";

kit::Color panelColor() {
    return kit::Color::rgb(220, 221, 221);
}

std::shared_ptr<kit::Button> stripButton(kit::Rect frame, unsigned mask, int tag) {
    auto button = std::make_shared<kit::Button>(frame);
    button->setAutoresizingMask(mask);
    button->setTag(tag);
    return button;
}

}  // namespace

// The base constructor sets the frame without the 46-point floor, so the floor is applied again
// here.
DXMessageToolBar::DXMessageToolBar(kit::Rect frame) : kit::View(frame) {
    setFrame(frame);
}

std::shared_ptr<DXMessageToolBar> DXMessageToolBar::make(kit::Rect frame) {
    auto bar = std::make_shared<DXMessageToolBar>(frame);
    bar->configure();
    return bar;
}

void DXMessageToolBar::configure() {
    // The system's major version picks how text height is measured and whether older systems
    // scroll the text to its middle.
    version_ = kit::Device::current().systemMajor();

    backgroundImageView_ = std::make_shared<kit::ImageView>(bounds());
    backgroundImageView_->setBackgroundColor(kit::Color::clear());
    backgroundImageView_->setAutoresizingMask(kit::kFlexibleWidth | kit::kFlexibleHeight);
    backgroundImageView_->setImage(kit::Image::named("messageToolbarBg")->stretchableImage(0, 10));
    addSubview(backgroundImageView_);

    // The strip sits at the top of the bar and starts 46 high; its background view stretches with
    // it when the text grows.
    toolbarView_ = std::make_shared<kit::View>(kit::Rect{0, 0, bounds().width(), kStripHeight});
    toolbarView_->setBackgroundColor(kit::Color::clear());
    toolbarBackgroundImageView_ = std::make_shared<kit::ImageView>(toolbarView_->bounds());
    toolbarBackgroundImageView_->setBackgroundColor(kit::Color::clear());
    toolbarBackgroundImageView_->setAutoresizingMask(kit::kFlexibleWidth | kit::kFlexibleHeight);
    toolbarView_->addSubview(toolbarBackgroundImageView_);
    addSubview(toolbarView_);

    // The observation ends with the bar.
    keyboardObserver_ = kit::NotificationCenter::defaultCenter().observe(
        kit::kKeyboardWillChangeFrameNotification,
        [this](const kit::Notification& n) { keyboardWillChangeFrame(n); });
}

DXMessageToolBar::~DXMessageToolBar() {
    // The observer goes first so no keyboard notification reaches a bar being torn down, and the
    // input drops its delegate so it calls nothing on the bar.
    keyboardObserver_.reset();
    if (inputTextView_) inputTextView_->setDelegate({});
}

void DXMessageToolBar::setFrame(const kit::Rect& frame) {
    kit::Rect f = frame;
    // For example, a frame 0 high becomes 46 high, while larger heights pass through unchanged.
    if (f.height() < kStripHeight) f.size.height = kStripHeight;
    kit::View::setFrame(f);
}

void DXMessageToolBar::willMoveToSuperview(kit::View* newSuperview) {
    // setupSubviews calls shared_from_this, so the bar must already be owned by a shared_ptr when
    // it is added; removal (nullptr) builds nothing.
    if (newSuperview && !toolbarView_) configure();  // made without make()
    if (newSuperview) setupSubviews();
    kit::View::willMoveToSuperview(newSuperview);
}

void DXMessageToolBar::setMaxTextInputViewHeight(double height) {
    // Only the top is limited: 300 becomes 200, while 20 is kept, and
    // willShowInputTextViewToHeight then lets the text grow no higher than 36.
    maxTextInputViewHeight_ = std::min(height, kLargestTextHeight);
}

void DXMessageToolBar::setBackgroundImage(std::shared_ptr<kit::Image> image) {
    backgroundImage_ = image;
    backgroundImageView_->setImage(std::move(image));
}

void DXMessageToolBar::setToolbarBackgroundImage(std::shared_ptr<kit::Image> image) {
    toolbarBackgroundImage_ = image;
    toolbarBackgroundImageView_->setImage(std::move(image));
}

void DXMessageToolBar::setupSubviews() {
    // Built once: a bar moved to another view keeps its controls.
    if (questionButton_) return;
    // All positions come from the width at first build; later width changes rely on the
    // autoresizing masks.
    double width = bounds().width();
    // The strip's buttons and text input are ours; their actions cannot outlive the bar.
    questionButton_ =
        stripButton({8, 5, 36, 36}, kit::kFlexibleRightMargin | kit::kFlexibleTopMargin, kQuestionTag);
    questionButton_->setImage(kit::Image::named("chatBar_question"));
    // A selected button means its panel is up, so it shows the keyboard picture, and tapping it
    // again brings the keyboard back.
    questionButton_->setImage(kit::Image::named("chatBar_keyboard"), kit::kControlStateSelected);

    // Counted from the right edge: at width 320 the more button sits at 276, the emoji button at
    // 232, and the input runs from 50 to 222.
    moreButton_ =
        stripButton({width - 44, 5, 36, 36}, kit::kFlexibleLeftMargin | kit::kFlexibleTopMargin, kMoreTag);
    moreButton_->setImage(kit::Image::named("chatBar_more"));
    moreButton_->setImage(kit::Image::named("chatBar_moreSelected"), kit::kControlStateHighlighted);
    moreButton_->setImage(kit::Image::named("chatBar_keyboard"), kit::kControlStateSelected);

    faceButton_ = stripButton({moreButton_->frame().x() - 44, 5, 36, 36},
                              kit::kFlexibleLeftMargin | kit::kFlexibleTopMargin, kFaceTag);
    faceButton_->setImage(kit::Image::named("chatBar_face"));
    faceButton_->setImage(kit::Image::named("chatBar_faceSelected"), kit::kControlStateHighlighted);
    faceButton_->setImage(kit::Image::named("chatBar_keyboard"), kit::kControlStateSelected);

    for (kit::Button* button : {questionButton_.get(), moreButton_.get(), faceButton_.get()})
        button->addAction(kit::ControlEvent::TouchUpInside, [this, button] { buttonAction(*button); });

    inputTextView_ = std::make_shared<kit::TextView>(kit::Rect{50, 5, width - 148, kMinTextHeight});
    inputTextView_->setAutoresizingMask(kit::kFlexibleHeight);
    inputTextView_->setScrollEnabled(true);
    inputTextView_->setReturnKeyType(kit::ReturnKeyType::Send);
    inputTextView_->setEnablesReturnKeyAutomatically(true);
    inputTextView_->setPlaceholder(kInputPlaceholder);
    inputTextView_->setFont(kit::Font::systemFont(16));
    inputTextView_->setDelegate(std::static_pointer_cast<DXMessageToolBar>(shared_from_this()));
    inputTextView_->setBackgroundColor(kit::Color::clear());
    inputTextView_->setBorderColor(kit::Color::lightGray());
    inputTextView_->setBorderWidth(static_cast<double>(0.65f));
    inputTextView_->setCornerRadius(6);
    // Taken within the input's limits, so the first keystroke of a one-line text leaves the bar
    // where it is.
    previousTextViewContentHeight_ = std::clamp(getTextViewContentH(*inputTextView_), kMinTextHeight,
                                                std::max(kMinTextHeight, maxTextInputViewHeight_));

    auto self = std::static_pointer_cast<DXMessageToolBar>(shared_from_this());
    // Each panel is made once and kept across moves. The more panel's delegate is left to the
    // owner through moreView(), and its height of 80 becomes 100 in its own build.
    if (!moreView_) {
        moreView_ = DXChatBarMoreView::make({0, kStripHeight, width, 80}, 1);
        moreView_->setBackgroundColor(panelColor());
        moreView_->setAutoresizingMask(kit::kFlexibleTopMargin);
    }
    if (!faceView_) {
        faceView_ = DXFaceView::make({0, kStripHeight, width, 200});
        faceView_->setDelegate(std::weak_ptr<DXFaceDelegate>(self));
        faceView_->setBackgroundColor(panelColor());
        faceView_->setAutoresizingMask(kit::kFlexibleTopMargin);
    }
    if (!questionView_) {
        questionView_ = DXQuestionView::make({0, kStripHeight, width, 240});
        questionView_->setDelegate(std::weak_ptr<DXQuestionViewDelegate>(self));
        questionView_->setBackgroundColor(panelColor());
        questionView_->setAutoresizingMask(kit::kFlexibleTopMargin);
    }

    toolbarView_->addSubview(questionButton_);
    toolbarView_->addSubview(moreButton_);
    toolbarView_->addSubview(faceButton_);
    toolbarView_->addSubview(inputTextView_);
}

bool DXMessageToolBar::endEditing(bool) {
    // The flag is ignored. The buttons are checked for null because this may run before
    // setupSubviews has built them.
    bool result = kit::View::endEditing();
    for (auto* button : {questionButton_.get(), faceButton_.get(), moreButton_.get()})
        if (button) button->setSelected(false);
    // Closes any panel and shrinks the bar to the strip; with no panel shown, the call returns at
    // once.
    willShowBottomView(nullptr);
    return result;
}

// --- What lies under the strip ------------------------------------------------------------

void DXMessageToolBar::willShowBottomView(const std::shared_ptr<kit::View>& view) {
    // Showing the panel already up, or nothing when nothing is up, changes nothing and sends no
    // height.
    if (view == activityButtomView_) return;
    if (view) {
        // The bar's height becomes strip plus panel. The panel goes right under the strip, at its
        // maxY, which is below 46 when the text has grown.
        willShowBottomHeight(view->frame().height());
        kit::Rect f = view->frame();
        view->setFrame({f.x(), toolbarView_->frame().maxY(), f.width(), f.height()});
        addSubview(view);
    } else {
        willShowBottomHeight(0);
    }
    // The old panel is removed only after the new one is in; activityButtomView_ then names the
    // panel on screen.
    if (activityButtomView_) activityButtomView_->removeFromSuperview();
    activityButtomView_ = view;
}

void DXMessageToolBar::willShowBottomHeight(double bottomHeight) {
    kit::Rect f = frame();
    // Take a bar at y 400, 46 high (bottom 446), given 200: toHeight is 246 and y becomes 400 + 46
    // - 246 = 200, so the bottom stays at 446.
    double toHeight = toolbarView_->frame().height() + bottomHeight;
    // There is nothing to undo here, so there is no frame change and no delegate call.
    if (bottomHeight == 0 && f.height() == toolbarView_->frame().height()) return;
    // This is true for the keyboard as well as for a panel.
    isShowButtomView_ = bottomHeight != 0;
    setFrame({f.x(), f.y() + f.height() - toHeight, f.width(), toHeight});
    if (auto d = delegate_.lock()) d->didChangeFrameToHeight(toHeight);
}

void DXMessageToolBar::keyboardWillChangeFrame(const kit::Notification& notification) {
    // A keyboard brought up by another screen is not ours to follow.
    if (!window()) return;
    kit::Rect end = kit::keyboardFrameFromUserInfo(notification.userInfo, kit::kKeyboardFrameEndUserInfoKey);
    kit::Rect begin =
        kit::keyboardFrameFromUserInfo(notification.userInfo, kit::kKeyboardFrameBeginUserInfoKey);
    double duration = notification.userInfo[kit::kKeyboardAnimationDurationUserInfoKey].doubleValue();
    // The bar follows the keyboard inside an animation of the keyboard's own duration.
    kit::View::animate(duration, kit::weakBlock<>(this, [begin, end](DXMessageToolBar& self) {
                           self.willShowKeyboardFromFrame(begin, end);
                       }));
}

void DXMessageToolBar::willShowKeyboardFromFrame(const kit::Rect& beginFrame, const kit::Rect& toFrame) {
    kit::Window* w = window();
    // The device height is only a fallback for direct callers, since notifications without a
    // window stop in keyboardWillChangeFrame.
    double screenHeight = w ? w->bounds().height() : kit::Device::current().height;
    // A keyboard starting at the screen's bottom edge is coming up, and one ending there is going
    // away. Any other move, such as a change of keyboard height, is followed to its new height.
    if (beginFrame.y() == screenHeight) {
        // The keyboard comes up in place of any panel.
        willShowBottomHeight(toFrame.height());
        if (activityButtomView_) activityButtomView_->removeFromSuperview();
        activityButtomView_ = nullptr;
    } else if (toFrame.y() == screenHeight) {
        willShowBottomHeight(0);
    } else {
        willShowBottomHeight(toFrame.height());
    }
}

void DXMessageToolBar::willShowInputTextViewToHeight(double toHeight) {
    // With a previous height of 36 and a maximum of 200, a text measuring 54 gives a change of 18:
    // the bar's top rises 18 and the strip grows from 46 to 64. A text measuring 250 is held at
    // 200.
    double h = std::clamp(toHeight, kMinTextHeight, std::max(kMinTextHeight, maxTextInputViewHeight_));
    // If the height is the same as before, there is no frame change and no delegate call, so each
    // keystroke within a line costs nothing.
    if (h == previousTextViewContentHeight_) return;
    double change = h - previousTextViewContentHeight_;
    kit::Rect f = frame();
    setFrame({f.x(), f.y() - change, f.width(), f.height() + change});
    kit::Rect strip = toolbarView_->frame();
    toolbarView_->setFrame({strip.x(), strip.y(), strip.width(), strip.height() + change});
    // Older systems get the text scrolled to the middle of the overflow, never to a negative
    // offset.
    if (version_ < 7) {
        double middle = (inputTextView_->contentSize().height - inputTextView_->bounds().height()) / 2;
        inputTextView_->setContentOffset({0, std::max(0.0, middle)}, true);
    }
    previousTextViewContentHeight_ = h;
    // The delegate gets the whole bar's height, strip plus anything under it.
    if (auto d = delegate_.lock()) d->didChangeFrameToHeight(frame().height());
}

double DXMessageToolBar::getTextViewContentH(const kit::TextView& textView) const {
    if (version_ >= 7)
        return std::ceil(static_cast<float>(textView.sizeThatFits({textView.bounds().width(), 0}).height));
    return textView.contentSize().height;
}

void DXMessageToolBar::showPanelInsteadOf(kit::Button& otherButton, const std::shared_ptr<kit::View>& panel) {
    // The other panel's button is cleared first so that at most one of emoji and more stays
    // selected.
    otherButton.setSelected(false);
    // The question panel gives way without a keyboard in between.
    if (questionButton_->isSelected())
        questionButton_->setSelected(false);
    else
        inputTextView_->resignFirstResponder();
    willShowBottomView(panel);
}

void DXMessageToolBar::buttonAction(kit::Button& button) {
    // The tap flips the selection first, and each case acts on the new state.
    button.setSelected(!button.isSelected());
    bool selected = button.isSelected();
    switch (button.tag()) {
        case kMoreTag:
            if (selected) {
                showPanelInsteadOf(*faceButton_, moreView_);
            } else {
                questionButton_->setSelected(false);
                // Taking the keyboard closes the panel through the keyboard notification, which
                // removes activityButtomView_.
                inputTextView_->becomeFirstResponder();
            }
            break;
        case kFaceTag:
            if (selected) {
                showPanelInsteadOf(*moreButton_, faceView_);
            } else if (questionButton_->isSelected()) {
                willShowBottomView(nullptr);
            } else {
                inputTextView_->becomeFirstResponder();
            }
            break;
        case kQuestionTag:
            if (selected) {
                // The other two buttons are cleared and the keyboard is dropped before the
                // question panel is shown in their place.
                faceButton_->setSelected(false);
                moreButton_->setSelected(false);
                inputTextView_->resignFirstResponder();
                willShowBottomView(questionView_);
            } else {
                inputTextView_->becomeFirstResponder();
            }
            break;
        default:
            break;
    }
}

// --- Text input ----------------------------------------------------------------------------

bool DXMessageToolBar::textViewShouldBeginEditing(kit::TextView& textView) {
    // Starting to type means the keyboard takes over, so all three buttons lose their selection;
    // editing is always allowed.
    if (auto d = delegate_.lock()) d->inputTextViewWillBeginEditing(textView);
    faceButton_->setSelected(false);
    questionButton_->setSelected(false);
    moreButton_->setSelected(false);
    return true;
}

void DXMessageToolBar::textViewDidBeginEditing(kit::TextView& textView) {
    if (auto d = delegate_.lock()) d->inputTextViewDidBeginEditing(textView);
}

void DXMessageToolBar::textViewDidEndEditing(kit::TextView& textView) {
    // Editing can end without the keyboard asked away (another input took over): let it go.
    if (textView.isFirstResponder()) textView.resignFirstResponder();
}

bool DXMessageToolBar::shouldChangeTextInRange(kit::TextView& textView, std::size_t, std::size_t,
                                               const std::string& replacement) {
    // Only a replacement that is exactly one newline counts as the send key; pasted text holding
    // newlines goes in as typed.
    if (replacement != "\n") return true;
    // The return key sends; the new line never goes in.
    if (delegate_.lock()) sendText(textView.text());
    return false;
}

void DXMessageToolBar::textViewDidChange(kit::TextView& textView) {
    // Each change re-measures the input and resizes the strip to match.
    willShowInputTextViewToHeight(getTextViewContentH(textView));
}

void DXMessageToolBar::sendText(const std::string& text) {
    auto d = delegate_.lock();
    if (!d) return;
    d->didSendText(text);
    // The input is emptied after the delegate has the text, then re-measured so the strip shrinks
    // back to one line.
    inputTextView_->setText("");
    willShowInputTextViewToHeight(getTextViewContentH(*inputTextView_));
}

// --- Panels --------------------------------------------------------------------------------

void DXMessageToolBar::selectedFacialView(const std::string& face, bool isDelete) {
    std::string text = inputTextView_->text();
    // An empty face counts as the delete key, as isDelete does, and deleting from empty text
    // leaves it empty.
    if (!face.empty() && !isDelete) {
        text += face;
    } else if (!text.empty()) {
        // The delete key takes the last whole character: a panel emoji (one code point, two UTF-16
        // units) or any other, never a part of one.
        text.resize(text.size() - kit::lastCharacter(text).bytes);
    }
    inputTextView_->setText(text);
    // Called here so the strip follows the new text, as it does for typing.
    textViewDidChange(*inputTextView_);
}

void DXMessageToolBar::sendFace() {
    const std::string& text = inputTextView_->text();
    // An empty input sends nothing.
    if (!text.empty()) sendText(text);
}

void DXMessageToolBar::questionViewSeletedTitle(const std::string& title) {
    // An empty title leaves the input as it was; any other title replaces the whole text.
    if (title.empty()) return;
    inputTextView_->setText(title);
    // Taking the keyboard closes the question panel.
    inputTextView_->becomeFirstResponder();
    textViewDidChange(*inputTextView_);
}
