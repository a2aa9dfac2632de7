#pragma once

#include <memory>
#include <string>

#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/IndexPath.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TableViewCell.h"
#include "support/MessageModel.h"
#include "support/chat/EMChatBaseBubbleView.h"

// The row of one message: the avatar (the user's own messages on the right, the service's on the
// left), the sender's name under it in a group chat, and the bubble.
class EMChatViewBaseCell : public kit::TableViewCell {
public:
    std::string className() const override { return "EMChatViewBaseCell"; }

    const std::shared_ptr<kit::ImageView>& headImageView() const { return headImageView_; }
    const std::shared_ptr<kit::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<EMChatBaseBubbleView>& bubbleView() const { return bubbleView_; }
    const std::shared_ptr<MessageModel>& messageModel() const { return messageModel_; }
    virtual void setMessageModel(std::shared_ptr<MessageModel> model);

    void layoutSubviews() override;
    void headImagePressed(kit::TapGestureRecognizer& recognizer);

    // "MessageCell" + "Sender"/"Receiver" + the kind of message.
    static std::string cellIdentifierForMessageModel(const MessageModel& model);
    static double tableView(kit::TableView& tableView, const kit::IndexPath& indexPath,
                            const MessageModel& model);

    static constexpr double kHeadImageSize = 40;
    static constexpr double kHeadImageTop = 8;

protected:
    // Builds the avatar and the name line; the subclass's constructor then sets up the rest for
    // the model (setupSubviewsForMessageModel).
    EMChatViewBaseCell(const std::shared_ptr<MessageModel>& model, const std::string& reuseIdentifier);
    virtual void setupSubviewsForMessageModel(const MessageModel& model);

    std::shared_ptr<kit::ImageView> headImageView_;
    std::shared_ptr<kit::Label> nameLabel_;
    std::shared_ptr<EMChatBaseBubbleView> bubbleView_;
    std::shared_ptr<MessageModel> messageModel_;
};
