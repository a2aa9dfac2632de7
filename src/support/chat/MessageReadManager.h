#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/PhotoBrowser.h"
#include "kit/ui/Window.h"
#include "support/MessageModel.h"

// The chat's one service for messages that are more than text: pictures full screen in the photo
// browser, and which voice message is playing (and whether it has been played).
class MessageReadManager : public kit::PhotoBrowserDelegate,
                           public std::enable_shared_from_this<MessageReadManager> {
public:
    // A picture, or the address of one (a file path or "file://", or an http(s) address).
    using ImageOrAddress = std::variant<std::shared_ptr<kit::Image>, std::string>;
    using UpdateViewCompletion =
        std::function<void(std::shared_ptr<MessageModel> previous, std::shared_ptr<MessageModel> nowPlaying)>;

    static std::shared_ptr<MessageReadManager> defaultManager();

    // Made on first read and kept.
    std::shared_ptr<kit::PhotoBrowser> photoBrowser();
    // Kept for a caller that wants to learn when the browser closes; nothing calls it.
    const std::function<void()>& finishBlock() const { return finishBlock_; }
    void setFinishBlock(std::function<void()> block) { finishBlock_ = std::move(block); }
    // What the browser shows.
    std::vector<kit::Photo>& photos() { return photos_; }
    // The key window taken on first use, kept while it lives.
    kit::Window* keyWindow();
    // Holds the browser; every read makes the browser ask for its pictures again.
    std::shared_ptr<kit::NavigationController> photoNavigationController();
    const std::shared_ptr<MessageModel>& audioMessageModel() const { return audioMessageModel_; }
    // An alert a caller may keep here; nothing shows one.
    const std::shared_ptr<kit::AlertView>& textAlertView() const { return textAlertView_; }
    void setTextAlertView(std::shared_ptr<kit::AlertView> alert) { textAlertView_ = std::move(alert); }

    // Shows these pictures full screen; an empty list shows the last ones again.
    void showBrowserWithImages(const std::vector<ImageOrAddress>& images);

    std::size_t numberOfPhotosInPhotoBrowser(kit::PhotoBrowser& browser) override;
    std::optional<kit::Photo> photoBrowser(kit::PhotoBrowser& browser, std::size_t index) override;

    // A tap on a voice message: whether it should start playing; `completion` learns the message
    // that played before and the one playing now. Anything but a voice message: false, no call.
    bool prepareMessageAudioModel(const std::shared_ptr<MessageModel>& model,
                                  const UpdateViewCompletion& completion);
    // The voice message that was playing, marked as stopped (the sound itself is the caller's).
    std::shared_ptr<MessageModel> stopMessageAudioModel();

    MessageReadManager() = default;

private:
    std::shared_ptr<kit::PhotoBrowser> photoBrowser_;
    std::function<void()> finishBlock_;
    std::shared_ptr<MessageModel> audioMessageModel_;
    std::weak_ptr<kit::View> keyWindow_;
    std::vector<kit::Photo> photos_;
    std::shared_ptr<kit::NavigationController> photoNavigationController_;
    std::shared_ptr<kit::AlertView> textAlertView_;
};
