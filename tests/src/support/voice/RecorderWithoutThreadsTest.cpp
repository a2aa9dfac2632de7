// The recorder stops its device on a worker; when the system gives no thread, it stops it on the
// main loop instead and the recording ends as ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kit/audio/AudioSimulation.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "support/FreshProcess.h"
#include "support/RefuseThreads.h"
#include "support/voice/EMCDDeviceManager.h"

namespace {

namespace fs = std::filesystem;

// In the child: a recording of a second and a half, stopped with no thread to be had. Ends with 0
// when the stop came back with the voice file.
[[noreturn]] void recordWithoutThreads() {
    std::string folder = (fs::temp_directory_path() / "ovidra-voice-XXXXXX").string();
    if (!::mkdtemp(folder.data())) _exit(3);
    kit::RunLoop::main().useVirtualClock();
    kit::Settings::openStandard(folder);
    kit::AudioSimulation::reset();
    auto manager = std::make_shared<EMCDDeviceManager>();
    bool ok = testsupport::refuseThreads();
    OptionalVoiceError started = VoiceError{"not called", 0};
    manager->asyncStartRecordingWithFileName("voice1", [&](OptionalVoiceError e) { started = e; });
    ok = ok && !started;
    kit::RunLoop::main().advance(1.5);
    bool stopped = false;
    std::optional<std::string> path;
    OptionalVoiceError error;
    manager->asyncStopRecordingWithCompletion(
        [&](std::optional<std::string> p, std::int64_t, OptionalVoiceError e) {
            stopped = true;
            path = p;
            error = e;
        });
    kit::RunLoop::main().runUntil([&] { return stopped; }, 10);
    ok = ok && stopped && !error && path && fs::exists(*path) && !manager->isRecording();
    std::error_code ec;
    fs::remove_all(folder, ec);
    _exit(ok ? 0 : 1);
}

TEST(RecorderWithoutThreads, StopsOnTheMainLoopAndTheRecordingEndsAsEver) {
    testsupport::expectExitsWithZeroInAFreshProcess(recordWithoutThreads);
}

}  // namespace
