/*
 * Declares the picture bubble, which owns one image view exposed through imageView() and overrides
 * the base bubble's model, layout, sizing and tap hooks.
 */
#pragma once

#include <memory>

#include "support/chat/EMChatBaseBubbleView.h"

// A picture message: the picture cut to the balloon's shape, 120 points on its longer side.
class EMChatImageBubbleView : public EMChatBaseBubbleView {
public:
    std::string className() const override { return "EMChatImageBubbleView"; }

    const std::shared_ptr<kit::ImageView>& imageView() const { return imageView_; }

    void setModel(std::shared_ptr<MessageModel> model) override;
    void layoutSubviews() override;
    kit::Size sizeThatFits(kit::Size size) const override;
    void bubbleViewPressed(kit::TapGestureRecognizer& recognizer) override;

    // Static, so a row's height can be worked out from a model before any bubble exists.
    static double heightForBubbleWithObject(const MessageModel& model);

    static constexpr double kMaxSide = 120;

protected:
    void initWithFrame(kit::Rect frame) override;

private:
    std::shared_ptr<kit::ImageView> imageView_;
};
