#pragma once

#include <memory>
#include <string>

#include "kit/ui/ActivityIndicator.h"
#include "kit/ui/Button.h"
#include "support/chat/EMChatViewBaseCell.h"

// The chat's message row: a round avatar, the bubble for the kind of message and, beside the
// user's own messages, the sending state (a spinner while sending, a retry button after a failure).
class EMChatViewCell : public EMChatViewBaseCell {
public:
    EMChatViewCell(const std::shared_ptr<MessageModel>& model, const std::string& reuseIdentifier);
    std::string className() const override { return "EMChatViewCell"; }

    // Own messages only; none for the service's.
    const std::shared_ptr<kit::ActivityIndicator>& activtiy() const { return activtiy_; }
    const std::shared_ptr<kit::View>& activityView() const { return activityView_; }
    const std::shared_ptr<kit::Button>& retryButton() const { return retryButton_; }

    // So the chat screen can show its copy and delete menu over a row.
    bool canBecomeFirstResponder() const override { return true; }
    void layoutSubviews() override;
    void setMessageModel(std::shared_ptr<MessageModel> model) override;
    void retryButtonPressed();

    // A new bubble for the kind of message; none for kinds without one.
    static std::shared_ptr<EMChatBaseBubbleView> bubbleViewForMessageModel(const MessageModel& model);
    static double bubbleViewHeightForMessageModel(const MessageModel& model);
    static double tableView(kit::TableView& tableView, const kit::IndexPath& indexPath,
                            const MessageModel& model);

    static constexpr const char* kRetryImage = "messageSendFail.png";
    static constexpr const char* kGroupMemberName = "演示客户";

protected:
    void setupSubviewsForMessageModel(const MessageModel& model) override;

private:
    std::shared_ptr<kit::ActivityIndicator> activtiy_;
    std::shared_ptr<kit::View> activityView_;
    std::shared_ptr<kit::Button> retryButton_;
};
