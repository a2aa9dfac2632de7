#pragma once

#include <memory>
#include <string>

#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/TextView.h"
#include "kit/ui/View.h"
#include "support/chat/input/DXChatBarMoreView.h"
#include "support/chat/input/DXFaceView.h"
#include "support/chat/input/DXQuestionView.h"

// What the input bar tells the chat screen. Only the height is required.
class DXMessageToolBarDelegate {
public:
    virtual ~DXMessageToolBarDelegate() = default;
    // After every change of the bar's height (its bottom edge stays where it was).
    virtual void didChangeFrameToHeight(double toHeight) = 0;
    virtual void inputTextViewDidBeginEditing(kit::TextView& messageInputTextView) {
        (void)messageInputTextView;
    }
    virtual void inputTextViewWillBeginEditing(kit::TextView& messageInputTextView) {
        (void)messageInputTextView;
    }
    // The keyboard's send key or the emoji panel's: the whole text of the input.
    virtual void didSendText(const std::string& text) { (void)text; }
    // An emoji on its own; the bar puts emoji into the text instead, so it never sends this.
    virtual void didSendFace(const std::string& faceLocalPath) { (void)faceLocalPath; }
};

// The chat's input bar: a 46-point strip with, left to right, the question button, a text input
// that grows with its text (up to maxTextInputViewHeight), the emoji button and the more button.
// Under the strip sits one of: nothing, the keyboard, the question panel, the emoji panel or the
// more panel; the bar keeps its bottom edge on the top of whatever is there and tells its delegate
// its new height after each change. Its controls are built when it is first added to a view.
class DXMessageToolBar : public kit::View,
                         public kit::TextViewDelegate,
                         public DXFaceDelegate,
                         public DXQuestionViewDelegate {
public:
    static constexpr int kQuestionTag = 0, kFaceTag = 1, kMoreTag = 2;

    // The bar with its backgrounds and strip; the controls follow when it is added to a view.
    static std::shared_ptr<DXMessageToolBar> make(kit::Rect frame);
    explicit DXMessageToolBar(kit::Rect frame);
    ~DXMessageToolBar() override;
    std::string className() const override { return "DXMessageToolBar"; }

    static double defaultHeight() { return 46; }

    // A height below the strip's 46 points is raised to 46.
    void setFrame(const kit::Rect& frame) override;
    void willMoveToSuperview(kit::View* newSuperview) override;

    // Ends editing in the bar (the keyboard goes), clears the three buttons and closes the panel.
    using kit::View::endEditing;
    bool endEditing(bool force);

    void setDelegate(std::weak_ptr<DXMessageToolBarDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<DXMessageToolBarDelegate> delegate() const { return delegate_.lock(); }

    double maxTextInputViewHeight() const { return maxTextInputViewHeight_; }
    // Never above 200.
    void setMaxTextInputViewHeight(double height);
    void setBackgroundImage(std::shared_ptr<kit::Image> image);
    void setToolbarBackgroundImage(std::shared_ptr<kit::Image> image);

    bool isShowButtomView() const { return isShowButtomView_; }
    double previousTextViewContentHeight() const { return previousTextViewContentHeight_; }
    const std::shared_ptr<DXChatBarMoreView>& moreView() const { return moreView_; }
    const std::shared_ptr<DXFaceView>& faceView() const { return faceView_; }
    const std::shared_ptr<DXQuestionView>& questionView() const { return questionView_; }
    const std::shared_ptr<kit::TextView>& inputTextView() const { return inputTextView_; }
    const std::shared_ptr<kit::View>& toolbarView() const { return toolbarView_; }
    const std::shared_ptr<kit::Button>& questionButton() const { return questionButton_; }
    const std::shared_ptr<kit::Button>& faceButton() const { return faceButton_; }
    const std::shared_ptr<kit::Button>& moreButton() const { return moreButton_; }
    kit::View* activityButtomView() const { return activityButtomView_.get(); }

    // --- What lies under the strip --------------------------------------------------------
    // Shows `view` (nullptr: nothing) under the strip in place of what is there.
    void willShowBottomView(const std::shared_ptr<kit::View>& view);
    // Sets the bar's height to the strip's plus `bottomHeight`, keeping its bottom edge.
    void willShowBottomHeight(double bottomHeight);
    // The keyboard moves from `beginFrame` to `endFrame` (window coordinates).
    void willShowKeyboardFromFrame(const kit::Rect& beginFrame, const kit::Rect& toFrame);
    // Grows or shrinks the strip for a text input of `toHeight` (kept within 36 and the maximum).
    void willShowInputTextViewToHeight(double toHeight);
    // The height the text input asks for at its width, in whole points.
    double getTextViewContentH(const kit::TextView& textView) const;

    void buttonAction(kit::Button& button);

    // --- Text input ------------------------------------------------------------------------
    bool textViewShouldBeginEditing(kit::TextView& textView) override;
    void textViewDidBeginEditing(kit::TextView& textView) override;
    void textViewDidEndEditing(kit::TextView& textView) override;
    bool shouldChangeTextInRange(kit::TextView& textView, std::size_t location, std::size_t length,
                                 const std::string& replacement) override;
    void textViewDidChange(kit::TextView& textView) override;

    // --- Panels ----------------------------------------------------------------------------
    void selectedFacialView(const std::string& face, bool isDelete) override;
    void sendFace() override;
    void questionViewSeletedTitle(const std::string& title) override;

private:
    void configure();
    void setupSubviews();
    void keyboardWillChangeFrame(const kit::Notification& notification);
    // The emoji or more button is now selected: the other one lets go and its panel shows.
    void showPanelInsteadOf(kit::Button& otherButton, const std::shared_ptr<kit::View>& panel);
    // Hands the text to the delegate and empties the input.
    void sendText(const std::string& text);

    double previousTextViewContentHeight_ = 0;
    bool isShowButtomView_ = false;
    std::weak_ptr<DXMessageToolBarDelegate> delegate_;
    std::shared_ptr<kit::Image> toolbarBackgroundImage_, backgroundImage_;
    std::shared_ptr<DXChatBarMoreView> moreView_;
    std::shared_ptr<DXFaceView> faceView_;
    std::shared_ptr<DXQuestionView> questionView_;
    std::shared_ptr<kit::TextView> inputTextView_;
    double maxTextInputViewHeight_ = 200;
    int version_ = 0;
    std::shared_ptr<kit::ImageView> toolbarBackgroundImageView_, backgroundImageView_;
    std::shared_ptr<kit::View> toolbarView_;
    std::shared_ptr<kit::Button> questionButton_, moreButton_, faceButton_;
    std::shared_ptr<kit::View> activityButtomView_;
    kit::NotificationCenter::Observation keyboardObserver_;
};
