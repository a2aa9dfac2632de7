#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/audio/AudioSession.h"
#include "kit/audio/SystemSound.h"
#include "kit/foundation/NotificationCenter.h"
#include "support/voice/VoiceError.h"

// Told when the phone is raised to the ear or taken away while the sensor is on.
class EMCDDeviceManagerDelegate {
public:
    virtual ~EMCDDeviceManagerDelegate() = default;
    // Optional: a delegate that does not override it hears nothing.
    virtual void proximitySensorChanged(bool isCloseToUser) { (void)isCloseToUser; }
};

// The chat's access to the phone's sound: the ear sensor, playing and recording voice files with
// the audio-session switching around them, the new-message sound and vibration, and the
// microphone. One shared instance for the whole process; main loop only.
//
// The chat screen: sharedInstance()->setDelegate(weak self) when its view loads,
// disableProximitySensor() before it disappears, stopPlaying() and setDelegate({}) when it goes.
//
// Voice files are recorded in the chat buffer folder, <settings folder>/Library/appdata/chatbuffer:
// a recording named "abc" becomes abc.wav there while it records and abc.amr once stopped. The
// name must be a plain file name (no "/", not "." or ".."), else it is refused as missing.
class EMCDDeviceManager : public std::enable_shared_from_this<EMCDDeviceManager> {
public:
    using PlayCompletion = std::function<void(OptionalVoiceError)>;
    using StartRecordingCompletion = std::function<void(OptionalVoiceError)>;
    // The AMR file's path (none on failure), the length in whole seconds, and an error or none.
    using StopRecordingCompletion = std::function<void(std::optional<std::string> amrPath,
                                                       std::int64_t duration, OptionalVoiceError error)>;

    static std::shared_ptr<EMCDDeviceManager> sharedInstance();
    // The app uses sharedInstance(). Making another manager probes the sensor again; tests of
    // that probe do it.
    EMCDDeviceManager();
    EMCDDeviceManager(const EMCDDeviceManager&) = delete;
    EMCDDeviceManager& operator=(const EMCDDeviceManager&) = delete;

    // Held weakly.
    std::shared_ptr<EMCDDeviceManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<EMCDDeviceManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The folder recordings go in.
    static std::string chatBufferFolder();

    // --- ProximitySensor -------------------------------------------------------------------
    bool isSupportProximitySensor() const { return isSupportProximitySensor_; }
    bool isCloseToUser() const { return isCloseToUser_; }
    bool isProximitySensorEnabled() const;
    bool enableProximitySensor();
    bool disableProximitySensor();
    void sensorStateChanged(const kit::Notification& notification);

    // --- Media ------------------------------------------------------------------------------
    // Plays the voice file at `path` (normally an AMR file) through its WAV sibling, made on the
    // first play. A voice that plays is silenced first, without its completion.
    void asyncPlayingWithPath(const std::string& path, PlayCompletion completion);
    void stopPlaying();
    void stopPlayingWithChangeCategory(bool isChange);
    bool isPlaying() const;

    void asyncStartRecordingWithFileName(const std::string& fileName, StartRecordingCompletion completion);
    void asyncStopRecordingWithCompletion(StopRecordingCompletion completion);
    void cancelCurrentRecording();
    bool isRecording() const;

    // 2 recording, 1 playback, anything else ambient. Returns an error or none.
    OptionalVoiceError setupAudioSessionCategory(int category, bool isActive);
    bool convertAMR(const std::string& amrFilePath, const std::string& wavFilePath);
    bool convertWAV(const std::string& wavFilePath, const std::string& amrFilePath);
    static double recordMinDuration() { return 1.0; }

    std::optional<double> recorderStartDate() const { return recorderStartDate_; }
    std::optional<double> recorderEndDate() const { return recorderEndDate_; }

    // --- Remind -----------------------------------------------------------------------------
    // The new-message sound; its id (0 when the sound resource is missing).
    kit::SystemSoundID playNewMessageSound();
    void playVibration();

    // --- Microphone -------------------------------------------------------------------------
    // Asks for the microphone; yes only when the answer is already known to be yes.
    bool emCheckMicrophoneAvailability();
    // The level of what the recorder hears, 0 to 1; 0 when nothing records.
    double emPeekRecorderVoiceMeter();

private:
    std::optional<double> recorderStartDate_;
    std::optional<double> recorderEndDate_;
    std::optional<kit::AudioSession::Category> currCategory_;
    bool currActive_ = false;
    bool isSupportProximitySensor_ = false;
    bool isCloseToUser_ = false;
    std::weak_ptr<EMCDDeviceManagerDelegate> delegate_;
    kit::NotificationCenter::Observation proximityObservation_;
};
