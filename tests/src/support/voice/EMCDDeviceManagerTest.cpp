/*
 * Tests EMCDDeviceManager against the kit's audio simulation, with time moved by advancing the
 * main run loop instead of waiting. Each test starts from a reset simulation, a fresh temporary
 * folder opened as the standard settings (the chat buffer folder lies under it), and a new
 * manager. The cases cover the audio session changes, the proximity sensor, recording to AMR
 * through a WAV file, playing AMR through a converted WAV copy, and their errors. TearDown stops
 * the shared player and recorder and drains the loop before the simulation is reset and the folder
 * removed, so no callback from one test runs in the next.
 */
#include "support/voice/EMCDDeviceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "kit/audio/AmrCodec.h"
#include "kit/audio/AudioSimulation.h"
#include "kit/audio/ProximitySensor.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "support/voice/EMAudioPlayerUtil.h"
#include "support/voice/EMAudioRecorderUtil.h"

namespace {

namespace fs = std::filesystem;
using Changes = std::vector<std::string>;

// A 440 Hz sine at amplitude 16000 and 8000 samples per second: tone(1.5) gives 12000 samples,
// tone(0.6) gives 4800.
kit::Samples tone(double seconds) {
    kit::Samples out(static_cast<std::size_t>(seconds * 8000));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(
            16000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 8000));
    return out;
}

// Holds what the stop completion was given; called tells an answered stop from one that never
// answered, and duration starts at -1 so a missing value stands out.
struct Stopped {
    bool called = false;
    std::optional<std::string> path;
    std::int64_t duration = -1;
    OptionalVoiceError error;
};

// Records each proximity change in order, so tests can check both the values and that none were
// reported.
struct EarDelegate : EMCDDeviceManagerDelegate {
    std::vector<bool> changes;
    void proximitySensorChanged(bool close) override { changes.push_back(close); }
};

class VoiceKit : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting first keeps audio session changes from earlier tests out of sessionChanges().
        kit::AudioSimulation::reset();
        // mkdtemp replaces the XXXXXX in place, so the path must sit in a writable buffer, which
        // data() of the string provides.
        std::string pattern = (fs::temp_directory_path() / "ovidra-voice-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // Opening the settings on this folder places chatBufferFolder() under it, as the last test
        // checks.
        kit::Settings::openStandard(folder_);
        manager_ = std::make_shared<EMCDDeviceManager>();
    }
    void TearDown() override {
        // The player and recorder are process-wide, so they outlive manager_ and must be stopped
        // by hand.
        EMAudioPlayerUtil::sharedInstance()->stopCurrentPlaying();
        EMAudioRecorderUtil::sharedInstance()->cancelCurrentRecording();
        // Draining the loop lets pending completions run while the simulation and the files still
        // exist.
        kit::RunLoop::main().runUntilIdle();
        kit::AudioSimulation::reset();
        // The error_code form of remove_all reports a failed removal without throwing.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    std::string buffer(const std::string& name) const {
        return EMCDDeviceManager::chatBufferFolder() + "/" + name;
    }

    OptionalVoiceError startRecording(const std::string& name) {
        // Seeded with a "not called" error, so success (nullopt) is reported only when the
        // completion really ran before the call returned.
        OptionalVoiceError result = VoiceError{"not called", 0};
        manager_->asyncStartRecordingWithFileName(name, [&](OptionalVoiceError e) { result = e; });
        return result;
    }

    // Stops and serves the loop until the kit answers (the recorder stops on a worker thread).
    Stopped stopRecording() {
        // The completion holds its own share of the result, so it can still run after this helper
        // has returned.
        auto stopped = std::make_shared<Stopped>();
        manager_->asyncStopRecordingWithCompletion(
            [stopped](std::optional<std::string> path, std::int64_t d, OptionalVoiceError e) {
                *stopped = {true, path, d, e};
            });
        // If the limit of 10 passes first, the returned Stopped has called still false.
        kit::RunLoop::main().runUntil([&] { return stopped->called; }, 10);
        return *stopped;
    }

    // The shared recorder can keep running after the manager reports a stop, so this waits for it
    // to let go.
    void waitUntilRecorderReleased() {
        kit::RunLoop::main().runUntil([] { return !EMAudioRecorderUtil::sharedInstance()->isRecording(); },
                                      10);
    }

    std::string folder_;
    std::shared_ptr<EMCDDeviceManager> manager_;
};

TEST_F(VoiceKit, LeavingTheChatSetsAmbientOnceWithoutTouchingActivation) {
    auto delegate = std::make_shared<EarDelegate>();
    manager_->setDelegate(delegate);
    EXPECT_TRUE(manager_->isSupportProximitySensor());
    EXPECT_TRUE(manager_->disableProximitySensor());
    manager_->stopPlaying();
    manager_->setDelegate({});
    manager_->stopPlaying();
    // Two stopPlaying calls yield a single Ambient change, the second one with no delegate set,
    // and activation is never touched.
    EXPECT_EQ(kit::AudioSimulation::sessionChanges(), Changes{"category Ambient"});
    EXPECT_FALSE(kit::AudioSession::shared().isActive());
}

TEST_F(VoiceKit, ProximityFollowsTheEarOnlyOnAPhoneWithTheSensor) {
    auto delegate = std::make_shared<EarDelegate>();
    manager_->setDelegate(delegate);
    EXPECT_FALSE(manager_->isProximitySensorEnabled());
    // Changes made before monitoring is enabled reach no one.
    kit::AudioSimulation::setCloseToUser(true);
    EXPECT_TRUE(delegate->changes.empty());

    EXPECT_TRUE(manager_->enableProximitySensor());
    EXPECT_TRUE(manager_->isProximitySensorEnabled());
    kit::AudioSimulation::setCloseToUser(false);
    kit::AudioSimulation::setCloseToUser(true);
    // Only the two changes after enabling were reported, in order.
    EXPECT_EQ(delegate->changes, (std::vector<bool>{false, true}));
    EXPECT_TRUE(manager_->isCloseToUser());
    EXPECT_TRUE(manager_->disableProximitySensor());
    EXPECT_FALSE(manager_->isCloseToUser());
    EXPECT_FALSE(kit::ProximitySensor::isMonitoringEnabled());

    // A phone without the sensor: the manager never watches for it and says no to both switches.
    kit::AudioSimulation::setProximitySensorPresent(false);
    // Counting before the second manager is made shows that constructing it adds no observer.
    const auto watchersBefore =
        kit::NotificationCenter::defaultCenter().observerCount(kit::kProximityStateDidChangeNotification);
    auto plain = std::make_shared<EMCDDeviceManager>();
    plain->setDelegate(delegate);
    EXPECT_FALSE(plain->isSupportProximitySensor());
    EXPECT_EQ(
        kit::NotificationCenter::defaultCenter().observerCount(kit::kProximityStateDidChangeNotification),
        watchersBefore);
    EXPECT_FALSE(plain->enableProximitySensor());
    EXPECT_FALSE(plain->disableProximitySensor());
    EXPECT_FALSE(plain->isProximitySensorEnabled());
}

TEST_F(VoiceKit, RecordingBecomesAnAmrFileOfItsWholeSeconds) {
    EXPECT_EQ(startRecording("voice1"), std::nullopt);
    EXPECT_TRUE(manager_->isRecording());
    EXPECT_TRUE(fs::exists(buffer("voice1.wav")));
    // One and a half seconds of simulated input reach the recorder.
    kit::RunLoop::main().advance(1.5);
    EXPECT_GT(manager_->emPeekRecorderVoiceMeter(), 0.45);  // a tone at half scale

    auto stopped = stopRecording();
    ASSERT_TRUE(stopped.called);
    EXPECT_EQ(stopped.error, std::nullopt);
    EXPECT_EQ(stopped.path, buffer("voice1.amr"));
    // The duration counts whole seconds only, so 1.5 s becomes 1.
    EXPECT_EQ(stopped.duration, 1);
    EXPECT_FALSE(manager_->isRecording());
    EXPECT_FALSE(fs::exists(buffer("voice1.wav")));
    EXPECT_EQ(manager_->emPeekRecorderVoiceMeter(), 0);

    std::ifstream in(buffer("voice1.amr"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto heard = kit::AmrCodec::decode(bytes);
    ASSERT_TRUE(heard) << heard.error();
    // The file itself keeps all the audio: 1.5 s at 8000 samples per second is 12000 samples.
    EXPECT_EQ(heard->size(), 12000u);  // 1.5 s
    EXPECT_EQ(fs::status(buffer("voice1.amr")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(kit::AudioSimulation::sessionChanges(),
              (Changes{"category Record", "active", "category Ambient", "inactive notify"}));
}

TEST_F(VoiceKit, TooShortRecordingIsReportedAtOnceAndLetGoASecondLater) {
    ASSERT_EQ(startRecording("short"), std::nullopt);
    // 0.9 s is below recordMinDuration() of 1.0, so the stop reports too short, yet the recorder
    // keeps running for a while.
    kit::RunLoop::main().advance(0.9);
    auto stopped = stopRecording();
    EXPECT_EQ(stopped.error, voice_errors::recordingTimeIsTooShort());
    EXPECT_EQ(stopped.path, std::nullopt);
    EXPECT_EQ(stopped.duration, 0);
    EXPECT_TRUE(manager_->isRecording());
    EXPECT_EQ(startRecording("again"), voice_errors::recordVoiceIsNotOverYet());

    // The further second lets the recorder finish; the WAV is then left without conversion.
    kit::RunLoop::main().advance(1.0);
    waitUntilRecorderReleased();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(manager_->isRecording());
    EXPECT_TRUE(fs::exists(buffer("short.wav")));  // left as it was, never converted
    EXPECT_FALSE(fs::exists(buffer("short.amr")));
    EXPECT_FALSE(kit::AudioSession::shared().isActive());
    EXPECT_EQ(kit::AudioSession::shared().category(), kit::AudioSession::Category::Ambient);
}

TEST_F(VoiceKit, RecordingRefusesWhatItCannotDo) {
    // Stopping before any start is refused.
    EXPECT_EQ(stopRecording().error, voice_errors::recordingHasNotYetBegun());
    // Names are plain file names of the chat buffer folder; anything else counts as no name.
    for (const char* name : {"", ".", "..", "../escape", "a/b", "/tmp/abs"}) {
        EXPECT_EQ(startRecording(name), voice_errors::fileNameNotExist()) << name;
    }
    // "../escape" would have landed one level above the chat buffer folder.
    EXPECT_FALSE(fs::exists(folder_ + "/Library/appdata/escape.wav"));
    EXPECT_FALSE(manager_->isRecording());
    // None of the refusals touched the session.
    EXPECT_TRUE(kit::AudioSimulation::sessionChanges().empty());

    // A failing input device makes the recorder fail to start.
    kit::AudioSimulation::device()->setInputFails(true);
    EXPECT_EQ(startRecording("mute"), voice_errors::failedToInitializeRecorder());
    EXPECT_FALSE(manager_->isRecording());

    // Cancelling keeps the file and tells nobody.
    kit::AudioSimulation::device()->setInputFails(false);
    ASSERT_EQ(startRecording("kept"), std::nullopt);
    kit::RunLoop::main().advance(2);
    manager_->cancelCurrentRecording();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(manager_->isRecording());
    EXPECT_TRUE(fs::exists(buffer("kept.wav")));
}

TEST_F(VoiceKit, PlayingConvertsOnceThenCallsBackWhenDone) {
    ASSERT_TRUE(kit::Files::makePrivateFolders(EMCDDeviceManager::chatBufferFolder()));
    const auto sound = tone(0.6);
    // Only the AMR file exists at first; playing it must create the WAV beside it.
    std::ofstream(buffer("in.amr"), std::ios::binary) << kit::AmrCodec::encode(sound);

    std::vector<OptionalVoiceError> done;
    manager_->asyncPlayingWithPath(buffer("in.amr"), [&](OptionalVoiceError e) { done.push_back(e); });
    EXPECT_TRUE(manager_->isPlaying());
    EXPECT_TRUE(fs::exists(buffer("in.wav")));
    EXPECT_EQ(EMAudioPlayerUtil::sharedInstance()->playingFilePath(), buffer("in.wav"));
    // The 0.6 s sound has not finished after 0.5 s and has finished by 0.7 s.
    kit::RunLoop::main().advance(0.5);
    EXPECT_TRUE(done.empty());
    kit::RunLoop::main().advance(0.2);
    EXPECT_EQ(done, std::vector<OptionalVoiceError>{std::nullopt});
    EXPECT_FALSE(manager_->isPlaying());
    EXPECT_EQ(kit::AudioSimulation::device()->played().size(), sound.size());
    EXPECT_EQ(kit::AudioSimulation::sessionChanges(),
              (Changes{"category Playback", "active", "category Ambient", "inactive notify"}));

    // The WAV copy stays and is played as it is: the AMR file is not read again.
    std::ofstream(buffer("in.amr"), std::ios::binary | std::ios::trunc) << "damaged";
    manager_->asyncPlayingWithPath(buffer("in.amr"), [&](OptionalVoiceError e) { done.push_back(e); });
    kit::RunLoop::main().advance(1);
    EXPECT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1], std::nullopt);
}

TEST_F(VoiceKit, ANewVoiceSilencesTheOneThatPlaysWithoutItsCompletion) {
    ASSERT_TRUE(kit::Files::makePrivateFolders(EMCDDeviceManager::chatBufferFolder()));
    ASSERT_TRUE(kit::WavFile::write(buffer("a.wav"), tone(1)));
    ASSERT_TRUE(kit::WavFile::write(buffer("b.wav"), tone(0.4)));
    std::vector<std::string> done;
    // Only WAV files exist here, so these AMR paths play from their WAV copies without converting.
    manager_->asyncPlayingWithPath(buffer("a.amr"), [&](OptionalVoiceError) { done.push_back("a"); });
    kit::RunLoop::main().advance(0.3);
    manager_->asyncPlayingWithPath(buffer("b.amr"), [&](OptionalVoiceError) { done.push_back("b"); });
    EXPECT_TRUE(kit::AudioSession::shared().isActive());
    kit::RunLoop::main().advance(2);
    // The first sound is cut off without its completion, and the session goes through just one
    // activation cycle for both sounds.
    EXPECT_EQ(done, std::vector<std::string>{"b"});
    EXPECT_EQ(kit::AudioSimulation::sessionChanges(),
              (Changes{"category Playback", "active", "category Ambient", "inactive notify"}));
}

TEST_F(VoiceKit, PlayFailuresReachTheCompletion) {
    ASSERT_TRUE(kit::Files::makePrivateFolders(EMCDDeviceManager::chatBufferFolder()));
    std::ofstream(buffer("bad.wav"), std::ios::binary) << "RIFF garbage";
    ASSERT_TRUE(kit::WavFile::write(buffer("ok.wav"), tone(0.2)));

    OptionalVoiceError error;
    auto play = [&](const std::string& path) {
        error = VoiceError{"not called", 0};
        manager_->asyncPlayingWithPath(path, [&](OptionalVoiceError e) { error = e; });
        kit::RunLoop::main().advance(1);
        return error;
    };
    // Neither the AMR file nor a WAV copy exists, so conversion fails.
    EXPECT_EQ(play(buffer("missing.amr")), voice_errors::fileFormatConversionFailed());
    // bad.wav exists but is not valid audio, so the player cannot open it.
    EXPECT_EQ(play(buffer("bad.amr")), voice_errors::failedToInitializePlayer());
    kit::AudioSimulation::device()->setOutputFails(true);
    EXPECT_EQ(play(buffer("ok.amr")), voice_errors::playFailure());
    EXPECT_FALSE(manager_->isPlaying());

    // The player itself is told of a file that is not there.
    OptionalVoiceError direct;
    // Calling the player directly with a WAV that is not there fails at once, before any loop run.
    EMAudioPlayerUtil::sharedInstance()->asyncPlayingWithPath(buffer("nothing.wav"),
                                                              [&](OptionalVoiceError e) { direct = e; });
    EXPECT_EQ(direct, voice_errors::filePathNotExist());
}

TEST_F(VoiceKit, SessionActivationFailureIsReportedAndKeepsTheCategory) {
    // The first call records the Ambient category.
    EXPECT_EQ(manager_->setupAudioSessionCategory(0, false), std::nullopt);
    kit::AudioSimulation::setActivationFails(true);
    EXPECT_EQ(manager_->setupAudioSessionCategory(1, true), voice_errors::failedToInitializePlayer());
    // The category was asked for (an error there is ignored); the manager still thinks ambient,
    // so asking for playback again sets it again.
    EXPECT_EQ(manager_->setupAudioSessionCategory(1, true), std::nullopt);
    EXPECT_EQ(kit::AudioSimulation::sessionChanges(),
              (Changes{"category Ambient", "category Playback", "category Playback"}));
}

TEST_F(VoiceKit, SoundsVibrationAndMicrophone) {
    auto id = manager_->playNewMessageSound();
    // A zero id would mean no sound was created.
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(kit::AudioSimulation::soundFile(id));
    manager_->playVibration();
    EXPECT_EQ(kit::AudioSimulation::playedSounds(),
              (std::vector<kit::SystemSoundID>{id, kit::SystemSound::kVibrate}));
    EXPECT_EQ(kit::AudioSimulation::vibrations(), 1);
    kit::RunLoop::main().advance(1);
    // Once a second has passed after playing, the sound's file is gone.
    EXPECT_FALSE(kit::AudioSimulation::soundFile(id));  // disposed of once played

    EXPECT_TRUE(manager_->emCheckMicrophoneAvailability());
    // An unanswered permission prompt counts as unavailable until it is answered.
    kit::AudioSimulation::setRecordPermission(std::nullopt);  // the prompt is up
    EXPECT_FALSE(manager_->emCheckMicrophoneAvailability());
    kit::AudioSimulation::answerRecordPermission(true);
    EXPECT_TRUE(manager_->emCheckMicrophoneAvailability());
    kit::AudioSimulation::setRecordPermission(false);
    EXPECT_FALSE(manager_->emCheckMicrophoneAvailability());
}

TEST_F(VoiceKit, SharedManagerIsOneForTheProcess) {
    EXPECT_EQ(EMCDDeviceManager::sharedInstance(), EMCDDeviceManager::sharedInstance());
    EXPECT_EQ(EMCDDeviceManager::recordMinDuration(), 1.0);
    // The buffer folder lies under the folder opened in SetUp.
    EXPECT_EQ(EMCDDeviceManager::chatBufferFolder(), folder_ + "/Library/appdata/chatbuffer");
}

}  // namespace
