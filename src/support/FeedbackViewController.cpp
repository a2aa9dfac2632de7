/*
 * Lets the user write a message and post it with the feedback client, adding the stored phone
 * number and name when both are present. viewDidLoad registers the screen as the client's delegate
 * and builds the views through makeUI. sendBtnClicked checks the text and the network, shows a
 * progress notice tied to the screen, and posts. The client's answer comes back through
 * postFinishedWithError, which replaces that notice. viewWillDisappear drops the delegate and the
 * notice, so an answer that arrives later finds no screen to update.
 */
#include "support/FeedbackViewController.h"

#include "base/SettingsKeys.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Control.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/HttpClient.h"
#include "ui/QQButton.h"

namespace {
constexpr const char* kTitle = "意见反馈";
constexpr const char* kPlaceholder = "给我们点宝贵意见吧";
constexpr const char* kSend = "提交";
constexpr const char* kEmpty = "您输入的文字不能为空";
constexpr const char* kTooShort = "您输入的文字太短";
constexpr const char* kOffline = "网络无连接，请检查";
constexpr const char* kPosting = "正在提交，请稍后...";
constexpr const char* kThanks = "提交成功，O(∩_∩)O谢谢";
constexpr const char* kFailed = "提交失败，请重试";
constexpr double kNoticeSeconds = 2;
constexpr std::size_t kMinLength = 5;  // UTF-16 code units
}  // namespace

void FeedbackViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    // Sets the app key from the configuration's "statisticsAppKey", or the empty text when it is
    // absent. The screen is handed over only as a weak delegate, so the client does not keep it
    // alive.
    kit::FeedbackClient::sharedInstance().setAppkey(kit::Config::shared().text("statisticsAppKey").value_or(""),
                                                    std::weak_ptr<kit::FeedbackClientDelegate>(kit::weakOf(this)));
    addNavBarWithTitle(kTitle, true, false, false, kit::weakBlock(this, [](FeedbackViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    // Runs after the bar is added, so the views laid out from y0 sit below it.
    makeUI();
}

void FeedbackViewController::viewWillAppear(bool animated) {
    QQViewController::viewWillAppear(animated);
}

void FeedbackViewController::viewWillDisappear(bool animated) {
    QQViewController::viewWillDisappear(animated);
    kit::FeedbackClient::sharedInstance().setDelegate({});
    // The answer to a post under way no longer reaches this screen: its notice goes with it.
    kit::ProgressHUD::dismiss(this);
}

void FeedbackViewController::makeUI() {
    // Content starts at 64 points from the top on system version 7 and later, and at 44 points
    // below that.
    const double y0 = systemVersion() >= 7 ? 64 : 44;
    const kit::Size v = view()->bounds().size;

    // A full-width control behind the text view. A tap anywhere outside the text view lands on it
    // and ends editing, which puts the keyboard away.
    auto background = std::make_shared<kit::Control>(kit::Rect(0, y0, v.width, v.height - 64));
    background->addAction(kit::ControlEvent::TouchUpInside, kit::weakCall(this, &FeedbackViewController::bgControlAction));
    view()->addSubview(background);

    // Screens 480 points tall or less get a 108-point text view; taller screens get 150.
    const double height = v.height <= 480 ? 108 : 150;
    feedbackContentView_ = std::make_shared<kit::TextView>(kit::Rect(9, y0 + 9, v.width - 18, height));
    feedbackContentView_->setTextColor(kit::Color::black());
    feedbackContentView_->setFont(kit::Font::named("Helvetica-Light", 16));
    feedbackContentView_->setScrollEnabled(true);
    feedbackContentView_->setDelegate(std::weak_ptr<kit::TextViewDelegate>(kit::weakOf(this)));
    feedbackContentView_->setBorderColor(kit::Color::lightGray());
    feedbackContentView_->setBorderWidth(0.3);
    feedbackContentView_->setCornerRadius(3);
    feedbackContentView_->setBackgroundColor(kit::Color::whiteColor());
    view()->addSubview(feedbackContentView_);

    placeholderLabel_ = std::make_shared<kit::Label>(kit::Rect(10, 0, v.width - 10, 34));
    placeholderLabel_->setText(kPlaceholder);
    placeholderLabel_->setFont(kit::Font::named("Helvetica-Light", 15));
    // A disabled label: drawn in the disabled text colour.
    placeholderLabel_->setTextColor(kit::Color::lightGray());
    placeholderLabel_->setBackgroundColor(kit::Color::clear());
    // Added to the text view, so its frame is in the text view's coordinates and it scrolls with
    // the text.
    feedbackContentView_->addSubview(placeholderLabel_);

    // Centres the 200-point button: on a 320-point width, x = 160 - 100 = 60. With y0 = 64 and a
    // 150-point text view, the text view ends at 223, so the button's top is at 228.
    sendButton_ = QQButton::make(kit::Rect(v.width / 2 - 100, feedbackContentView_->frame().maxY() + 5, 200, 40),
                                 kSend, kit::weakCall(this, &FeedbackViewController::sendBtnClicked));
    view()->addSubview(sendButton_);
}

void FeedbackViewController::bgControlAction() {
    view()->endEditing();
}

void FeedbackViewController::showPlaceholderIfEmpty() {
    // Clears the label's text instead of hiding the label, so the label stays in place for the
    // next time the text becomes empty.
    placeholderLabel_->setText(feedbackContentView_->text().empty() ? kPlaceholder : "");
}

void FeedbackViewController::textViewDidChange(kit::TextView& textView) {
    showPlaceholderIfEmpty();
    // Keep the caret, at the end of the text, in view.
    const kit::Font& font = textView.font();
    // The caret's bottom is 8 points plus the taller of one line and the whole text measured at
    // the text view's width less 10.
    const double caretBottom = 8 + std::max(font.lineHeight(), font.sizeOfText(textView.text(), textView.bounds().width() - 10).height);
    const kit::EdgeInsets insets = textView.contentInset();
    // How far the caret lies below the visible area. For example, with a 150-point height, a zero
    // offset, zero insets and 160 points of text, the caret bottom is 168 and the overflow is 18.
    const double overflow =
        caretBottom - (textView.contentOffset().y + textView.bounds().height() - insets.bottom - insets.top);
    if (overflow > 0) {
        // Scrolls 7 points past the caret; in the example above the offset goes to 0 + 18 + 7 =
        // 25.
        const kit::Point to{textView.contentOffset().x, textView.contentOffset().y + overflow + 7};
        // The animation holds the text view weakly, so a closed screen's text view is not kept
        // alive by it.
        auto weak = std::weak_ptr<kit::TextView>(feedbackContentView_);
        kit::View::animate(0.2, [weak, to] {
            if (auto view = weak.lock()) view->setContentOffset(to);
        });
    }
}

void FeedbackViewController::sendBtnClicked() {
    view()->endEditing();
    const std::string content = feedbackContentView_->text();
    // The record is built before the checks. When either stored value is missing, neither
    // "contact" nor "remark" is added.
    kit::Value record;
    record.set("content", content);
    auto& store = kit::Settings::standard();
    const auto phone = store.text(kUserTelPhone);
    const auto name = store.text(kUserName);
    if (phone && name) {
        record.set("contact", kit::Value::Dict{{"手机", *phone}});
        record.set("remark", kit::Value::Dict{{"姓名", *name}});
    }
    if (content.empty()) {
        kit::ProgressHUD::showError(kEmpty, kNoticeSeconds);
        return;
    }
    // Length is counted in UTF-16 code units. "你好" counts 2 and is refused; "hello" counts 5 and
    // passes.
    if (kit::utf16Length(content) < kMinLength) {
        kit::ProgressHUD::showError(kTooShort, kNoticeSeconds);
        return;
    }
    view()->endEditing();
    // A network status of 0 gets the offline notice, and nothing is posted.
    if (HttpClient::sharedInstance().getCurrentNetStatus() == 0) {
        kit::ProgressHUD::showError(kOffline, kNoticeSeconds);
        return;
    }
    // The notice is tied to this screen, so viewWillDisappear and postFinishedWithError can
    // replace or dismiss it.
    kit::ProgressHUD::show(kPosting, this);
    kit::FeedbackClient::sharedInstance().post(record);
}

void FeedbackViewController::postFinishedWithError(const std::optional<std::string>& error) {
    // A failure keeps the text, so the user can send it again.
    if (error) {
        kit::ProgressHUD::showError(kFailed, kNoticeSeconds, this);
        return;
    }
    kit::ProgressHUD::showSuccess(kThanks, kNoticeSeconds, this);
    feedbackContentView_->setText("");
    showPlaceholderIfEmpty();
}

void FeedbackViewController::goBack() {
    view()->endEditing();
    // The pop is a weak call, so it is skipped if the screen is gone before the 0.1 s have passed.
    kit::MainQueue::after(0.1, kit::weakCall(this, &FeedbackViewController::backToFrontVC));
}

void FeedbackViewController::backToFrontVC() {
    if (auto nav = navigationController()) nav->pop(true);
}
