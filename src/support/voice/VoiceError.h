#pragma once

#include <optional>
#include <string>

// An error of the voice-message kit: its text (the whole message, in English) and its code. No
// other information travels with it.
struct VoiceError {
    std::string domain;
    int code = 0;

    bool operator==(const VoiceError&) const = default;
};

// What a completion receives: an error, or none for success.
using OptionalVoiceError = std::optional<VoiceError>;

namespace voice_errors {
inline VoiceError fileFormatConversionFailed() {
    return {"File format conversion failed", -101};
}
inline VoiceError recordVoiceIsNotOverYet() {
    return {"Record voice is not over yet", -102};
}
inline VoiceError recordingHasNotYetBegun() {
    return {"Recording has not yet begun", -103};
}
inline VoiceError recordingTimeIsTooShort() {
    return {"Recording time is too short", -100};
}
inline VoiceError fileNameNotExist() {
    return {"File name not exist", 1010};
}
inline VoiceError filePathNotExist() {
    return {"File path not exist", 1010};
}
inline VoiceError failedToInitializePlayer() {
    return {"Failed to initialize AVAudioPlayer", 1035};
}
inline VoiceError failedToInitializeRecorder() {
    return {"Failed to initialize AVAudioRecorder", 1035};
}
inline VoiceError playFailure() {
    return {"Play failure", 1037};
}
}  // namespace voice_errors
