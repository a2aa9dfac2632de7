#pragma once

#include <memory>

#include "kit/ui/Label.h"
#include "support/chat/EMChatBaseBubbleView.h"

// A card the service sends in a text message's extension ("msgtype"): an order ("order") or a
// product the user is looking at ("track"), with a picture, a description and a price.
class EMChatCustomBubbleView : public EMChatBaseBubbleView {
public:
    std::string className() const override { return "EMChatCustomBubbleView"; }

    const std::shared_ptr<kit::Label>& topLabel() const { return topLabel_; }
    const std::shared_ptr<kit::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<kit::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<kit::ImageView>& cimageView() const { return cimageView_; }
    const std::shared_ptr<kit::Label>& priceLabel() const { return priceLabel_; }

    void setModel(std::shared_ptr<MessageModel> model) override;
    void layoutSubviews() override;
    kit::Size sizeThatFits(kit::Size size) const override;
    // A card does nothing on a tap.
    void bubbleViewPressed(kit::TapGestureRecognizer& recognizer) override;

    static double heightForBubbleWithObject(const MessageModel& model);

protected:
    void initWithFrame(kit::Rect frame) override;

private:
    static bool isOrder(const MessageModel* model);
    std::shared_ptr<kit::Label> topLabel_, titleLabel_, nameLabel_;
    std::shared_ptr<kit::ImageView> cimageView_;
    std::shared_ptr<kit::Label> priceLabel_;
};
