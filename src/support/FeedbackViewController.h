#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/services/feedback/FeedbackClient.h"
#include "kit/ui/TextView.h"

class QQButton;

// "意见反馈": a message to the app's makers, sent with the stored phone number and name through
// the feedback client of the statistics service.
class FeedbackViewController : public QQViewController,
                               public kit::TextViewDelegate,
                               public kit::FeedbackClientDelegate {
public:
    FeedbackViewController() = default;
    std::string className() const override { return "FeedbackViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void makeUI();
    void bgControlAction();
    void sendBtnClicked();
    // Hides the keyboard, then pops the screen 0.1 s later (no control of the screen sends it).
    void goBack();
    void backToFrontVC();

    void textViewDidChange(kit::TextView& textView) override;
    void postFinishedWithError(const std::optional<std::string>& error) override;

    const std::shared_ptr<kit::Label>& placeholderLabel() const { return placeholderLabel_; }
    void setPlaceholderLabel(std::shared_ptr<kit::Label> label) { placeholderLabel_ = std::move(label); }
    const std::shared_ptr<kit::TextView>& feedbackContentView() const { return feedbackContentView_; }
    const std::shared_ptr<QQButton>& sendButton() const { return sendButton_; }

private:
    void showPlaceholderIfEmpty();
    std::shared_ptr<kit::TextView> feedbackContentView_;
    std::shared_ptr<kit::Label> placeholderLabel_;
    std::shared_ptr<QQButton> sendButton_;
};
