#include "support/voice/EMAudioPlayerUtil.h"

#include "kit/foundation/RunLoop.h"

#include <filesystem>

std::shared_ptr<EMAudioPlayerUtil> EMAudioPlayerUtil::sharedInstance() {
    static kit::OnceFlag once;
    static auto* instance = new std::shared_ptr<EMAudioPlayerUtil>();  // never destroyed, as the device manager
    kit::callOnce(once, [] { *instance = std::make_shared<EMAudioPlayerUtil>(); });
    return *instance;
}

std::optional<std::string> EMAudioPlayerUtil::playingFilePath() const {
    if (!player_ || !player_->isPlaying()) return std::nullopt;
    return player_->path();
}

void EMAudioPlayerUtil::asyncPlayingWithPath(const std::string& path, Completion completion) {
    playFinish_ = std::move(completion);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        auto finish = std::exchange(playFinish_, nullptr);
        if (finish) finish(voice_errors::filePathNotExist());
        return;
    }
    auto player = kit::AudioPlayer::create(path);
    if (!player) {
        player_ = nullptr;
        auto finish = std::exchange(playFinish_, nullptr);
        if (finish) finish(voice_errors::failedToInitializePlayer());
        return;
    }
    // A player that was still on hand goes with its sound.
    player_ = *player;
    player_->setDelegate(weak_from_this());
    player_->prepareToPlay();
    player_->play();
}

void EMAudioPlayerUtil::stopCurrentPlaying() {
    if (player_) {
        player_->setDelegate({});
        player_->stop();
        player_ = nullptr;
    }
    playFinish_ = nullptr;
}

void EMAudioPlayerUtil::audioPlayerDidFinishPlaying(kit::AudioPlayer& player, bool) {
    if (&player != player_.get()) return;
    // Cleared before the call, so a completion that plays the next voice keeps its own player.
    auto finish = std::exchange(playFinish_, nullptr);
    auto finished = std::exchange(player_, nullptr);
    finished->setDelegate({});
    if (finish) finish(std::nullopt);
}

void EMAudioPlayerUtil::audioPlayerDecodeErrorDidOccur(kit::AudioPlayer& player, const std::string&) {
    if (&player != player_.get()) return;
    auto failed = std::exchange(player_, nullptr);
    failed->setDelegate({});
    // The completion stays on hand until the next play or stop replaces or clears it.
    if (auto finish = playFinish_) finish(voice_errors::playFailure());
}
