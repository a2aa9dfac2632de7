/*
 * Implements the shared manager. One process-wide instance lazily makes a photo browser and a
 * navigation controller around it, keeps both for reuse, and answers the browser's data requests
 * from photos_. showBrowserWithImages turns pictures and addresses into photos and presents the
 * holder from the key window's root screen. Separately, audioMessageModel_ tracks the voice
 * message marked as playing. prepareMessageAudioModel toggles it, saves a first play into the
 * message's ext and tells the caller the old and new message; stopMessageAudioModel clears it.
 */
#include "support/chat/MessageReadManager.h"

#include <mutex>

#include "kit/services/chat/ChatClient.h"
#include "support/voice/EMCDDeviceManager.h"

namespace {

constexpr std::int64_t kVoiceType = 5;

}  // namespace

std::shared_ptr<MessageReadManager> MessageReadManager::defaultManager() {
    // Never destroyed: it holds the photo browser, a screen like any other.
    static std::once_flag once;
    static auto* manager = new std::shared_ptr<MessageReadManager>();
    // call_once makes sure the instance is created only once, even when several threads ask at the
    // same time.
    std::call_once(once, [] { *manager = std::make_shared<MessageReadManager>(); });
    return *manager;
}

std::shared_ptr<kit::PhotoBrowser> MessageReadManager::photoBrowser() {
    if (!photoBrowser_) {
        // The browser gets a weak reference to this manager, its delegate. weak_from_this is empty
        // unless the manager is owned by a shared_ptr, which defaultManager ensures.
        photoBrowser_ = std::make_shared<kit::PhotoBrowser>(weak_from_this());
        photoBrowser_->displayActionButton = true;
        photoBrowser_->displayNavArrows = true;
        photoBrowser_->displaySelectionButtons = false;
        photoBrowser_->alwaysShowControls = false;
        photoBrowser_->zoomPhotosToFill = true;
        photoBrowser_->enableGrid = false;
        photoBrowser_->startOnGrid = false;
        photoBrowser_->setCurrentPhotoIndex(0);
    }
    return photoBrowser_;
}

kit::Window* MessageReadManager::keyWindow() {
    // While the cached window lives it is returned, even if another window has since become key.
    // Otherwise the current key window is looked up and cached weakly.
    if (auto kept = keyWindow_.lock()) return static_cast<kit::Window*>(kept.get());
    kit::Window* window = kit::Window::keyWindow();
    if (window) keyWindow_ = window->weak_from_this();
    return window;
}

std::shared_ptr<kit::NavigationController> MessageReadManager::photoNavigationController() {
    if (!photoNavigationController_) {
        photoNavigationController_ = kit::NavigationController::make(photoBrowser());
        photoNavigationController_->setNavigationBarHidden(true);  // the browser has its own bars
        photoNavigationController_->setModalTransitionStyle(
            kit::ViewController::ModalTransitionStyle::CrossDissolve);
    }
    photoBrowser()->reloadData();
    return photoNavigationController_;
}

void MessageReadManager::showBrowserWithImages(const std::vector<ImageOrAddress>& images) {
    if (!images.empty()) {
        std::vector<kit::Photo> list;
        for (const auto& element : images) {
            // Images become in-memory photos and strings become address photos. The order is kept,
            // so index 0 is the first element.
            if (const auto* picture = std::get_if<std::shared_ptr<kit::Image>>(&element))
                list.push_back(kit::Photo::photoWithImage(*picture));
            else
                list.push_back(kit::Photo::photoWithURL(std::get<std::string>(element)));
        }
        photos_ = std::move(list);
    }
    kit::Window* window = keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    // Called before the root check, so the browser is built and reloaded with the new photos even
    // when nothing can be presented.
    auto holder = photoNavigationController();
    if (!root) return;
    // Shown again while still up (a second picture tapped behind it cannot happen, but a script can):
    // the browser has already reloaded.
    if (root->presentedViewController() == holder) return;
    // Each new presentation opens on the first picture.
    photoBrowser()->setCurrentPhotoIndex(0);
    root->presentViewController(holder, true);
}

std::size_t MessageReadManager::numberOfPhotosInPhotoBrowser(kit::PhotoBrowser&) {
    return photos_.size();
}

std::optional<kit::Photo> MessageReadManager::photoBrowser(kit::PhotoBrowser&, std::size_t index) {
    // An index past the end gives an empty result instead of reading past photos_.
    if (index >= photos_.size()) return std::nullopt;
    return photos_[index];
}

bool MessageReadManager::prepareMessageAudioModel(const std::shared_ptr<MessageModel>& model,
                                                  const UpdateViewCompletion& completion) {
    if (!model || model->type != kVoiceType) return false;
    // The old message is kept before the swap so the caller can redraw the row that was playing.
    std::shared_ptr<MessageModel> previous = audioMessageModel_;
    audioMessageModel_ = model;
    std::shared_ptr<MessageModel> nowPlaying;
    bool play = false;
    // A tap on the message that is playing stops it. The flag clears, tracking is dropped, the
    // device stops, and nowPlaying stays null.
    if (model->isPlaying) {
        model->isPlaying = false;
        audioMessageModel_.reset();
        EMCDDeviceManager::sharedInstance()->stopPlaying();
    } else {
        model->isPlaying = true;
        // Only the earlier message's flag is cleared; its sound is not stopped here.
        if (previous) previous->isPlaying = false;
        if (!model->isPlayed) {
            model->isPlayed = true;
            auto& message = model->message;
            // The ext is changed only when it is a dictionary whose isPlayed is not already true.
            // A copy is edited, assigned back, then saved through the chat client.
            if (message && message->ext.isDict() && !message->ext["isPlayed"].boolValue()) {
                kit::Value ext = message->ext;
                ext.set("isPlayed", true);
                message->ext = std::move(ext);
                kit::ChatClient::shared().updateMessageExtToDB(*message);
            }
        }
        nowPlaying = model;
        play = true;
    }
    // Example: tapping B while A plays gives (A, B) and returns true. Tapping B again gives (B,
    // null) and returns false.
    if (completion) completion(previous, nowPlaying);
    return play;
}

std::shared_ptr<MessageModel> MessageReadManager::stopMessageAudioModel() {
    if (!audioMessageModel_ || audioMessageModel_->type != kVoiceType) return nullptr;
    // Returns null when the tracked message had already stopped, but still clears its flag and the
    // tracking.
    std::shared_ptr<MessageModel> playing = audioMessageModel_->isPlaying ? audioMessageModel_ : nullptr;
    audioMessageModel_->isPlaying = false;
    audioMessageModel_.reset();
    return playing;
}
