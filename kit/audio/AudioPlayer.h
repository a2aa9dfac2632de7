#pragma once

#include <memory>
#include <string>

#include "kit/audio/WavFile.h"
#include "kit/foundation/Result.h"

namespace kit {

class AudioPlayer;

// Told on the main loop how a play ended.
class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) = 0;
    // The sound could not be played (the output would not start).
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer& player, const std::string& error) = 0;
};

// Plays one 8 kHz sound file through the current AudioDevice. The file is read whole when the
// player is made. The device has one output: a player that starts silences the one that played
// (as stop() would). Main loop only; the delegate is held weakly.
class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    // Fails when the file cannot be read as 8 kHz sound.
    static Result<std::shared_ptr<AudioPlayer>> create(const std::string& path);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<AudioPlayerDelegate> delegate() const { return delegate_.lock(); }

    // Nothing to prepare: the sound is in memory. Kept so that callers read as they would anywhere.
    bool prepareToPlay() { return true; }
    // Starts or resumes playing. When the output does not start, answers false and the delegate
    // hears a decode error on the next turn of the loop.
    bool play();
    // Stops without telling the delegate; a later play() starts from the beginning.
    void stop();

    bool isPlaying() const { return playing_; }
    const std::string& path() const { return path_; }
    double duration() const;
    double currentTime() const;

private:
    struct Stream;
    AudioPlayer(std::string path, Samples samples);
    void streamEnded();
    void releaseOutput();

    std::string path_;
    std::shared_ptr<Stream> stream_;
    bool playing_ = false;
    std::weak_ptr<AudioPlayerDelegate> delegate_;
};

}  // namespace kit
