#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/audio/AudioPlayer.h"
#include "support/voice/VoiceError.h"

// Plays one WAV file at a time for the voice kit. One shared instance, made on first use, lives
// for the process; main loop only. Callers reach it as EMAudioPlayerUtil::sharedInstance()->...
class EMAudioPlayerUtil : public kit::AudioPlayerDelegate,
                          public std::enable_shared_from_this<EMAudioPlayerUtil> {
public:
    using Completion = std::function<void(OptionalVoiceError)>;

    static std::shared_ptr<EMAudioPlayerUtil> sharedInstance();

    // Yes while a player exists, whether or not it is sounding.
    bool isPlaying() const { return player_ != nullptr; }
    // The file of the player while it is sounding.
    std::optional<std::string> playingFilePath() const;
    // Plays the WAV file at `path`; the completion hears none when it has played to its end, or
    // "File path not exist", "Failed to initialize AVAudioPlayer" or "Play failure". An earlier
    // completion is replaced without being called.
    void asyncPlayingWithPath(const std::string& path, Completion completion);
    // Silences the player; its completion is dropped, not called.
    void stopCurrentPlaying();

    std::shared_ptr<kit::AudioPlayer> player() const { return player_; }

    void audioPlayerDidFinishPlaying(kit::AudioPlayer& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(kit::AudioPlayer& player, const std::string& error) override;

private:
    std::shared_ptr<kit::AudioPlayer> player_;
    Completion playFinish_;
};
