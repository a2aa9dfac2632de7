#pragma once

#include <memory>
#include <string>

#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/View.h"
#include "support/MessageModel.h"

// The speech balloon that holds one message: the balloon picture behind, a tap that goes up the
// responder chain. The concrete bubbles put the message's content on it.
// Bubbles are made with make<Kind>(), which builds their subviews once the bubble is shared (a view
// only links its subviews back to itself then).
// A thin bar filled to a share (0...1) of its width: how much of an attachment has arrived.
class EMChatProgressView : public kit::View {
public:
    using kit::View::View;
    std::string className() const override { return "EMChatProgressView"; }
    double progress() const { return progress_; }
    void setProgress(double progress, bool animated);
    void draw(kit::GraphicsContext& context, const kit::Rect& dirty) override;

private:
    double progress_ = 0;
};

class EMChatBaseBubbleView : public kit::View {
public:
    template <class Kind>
    static std::shared_ptr<Kind> make() {
        auto bubble = std::make_shared<Kind>();
        static_cast<EMChatBaseBubbleView&>(*bubble).initWithFrame({});
        return bubble;
    }
    std::string className() const override { return "EMChatBaseBubbleView"; }

    const std::shared_ptr<MessageModel>& model() const { return model_; }
    virtual void setModel(std::shared_ptr<MessageModel> model);
    // The tap recogniser's action.
    virtual void bubbleViewPressed(kit::TapGestureRecognizer& recognizer);
    // The balloon; none in a bubble that draws its balloon another way (the picture bubble).
    const std::shared_ptr<kit::ImageView>& backImageView() const { return backImageView_; }

    // An attachment's progress bar; none unless one is given.
    const std::shared_ptr<EMChatProgressView>& progressView() const { return progressView_; }
    void setProgressView(std::shared_ptr<EMChatProgressView> view) { progressView_ = std::move(view); }
    // Fills the progress bar to `progress`, animated (nothing without a bar).
    void progress(double progress);

    static double heightForBubbleWithObject(const MessageModel& model);

    // Balloon pictures of the app's resources.
    static constexpr const char* kSenderBalloon = "chat_sender_bg";
    static constexpr const char* kReceiverBalloon = "chat_receiver_bg";
    static constexpr const char* kImageDownloadFail = "imageDownloadFail.png";

protected:
    // Builds the subviews; each kind runs its base's first.
    virtual void initWithFrame(kit::Rect frame);
    std::shared_ptr<EMChatProgressView> progressView_;
    std::shared_ptr<MessageModel> model_;
    std::shared_ptr<kit::ImageView> backImageView_;
};
