/*
 * Tests the audio player, recorder, session, system sounds and proximity sensor against
 * kit::AudioSimulation's fake device. Time moves only through RunLoop::main()'s advance, runUntil
 * and runUntilIdle, so timers and delegate calls happen at known points. The fixture resets the
 * simulation before and after each test, so that device, session log, permission and sensor state
 * do not carry from one test to the next.
 */
#include <gtest/gtest.h>

#include "kit/audio/AudioPlayer.h"
#include "kit/audio/AudioRecorder.h"
#include "kit/audio/AudioSimulation.h"
#include "kit/audio/ProximitySensor.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"

#include <filesystem>
#include <fstream>

#include "AudioTestFolder.h"

namespace {

using audio_test::rms;
using audio_test::TempFolder;
using audio_test::tone;

struct PlayerEvents : kit::AudioPlayerDelegate {
    int finished = 0;
    std::vector<std::string> errors;
    // A failed finish adds 100, so a count of exactly 1 means one successful finish and no failed
    // one.
    void audioPlayerDidFinishPlaying(kit::AudioPlayer&, bool ok) override { finished += ok ? 1 : 100; }
    void audioPlayerDecodeErrorDidOccur(kit::AudioPlayer&, const std::string& e) override {
        errors.push_back(e);
    }
};

struct RecorderEvents : kit::AudioRecorderDelegate {
    std::vector<bool> finished;
    // Each result is kept in order, so a duplicate call would show.
    void audioRecorderDidFinishRecording(kit::AudioRecorder&, bool ok) override { finished.push_back(ok); }
    void audioRecorderEncodeErrorDidOccur(kit::AudioRecorder&, const std::string&) override {}
};

class AudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { kit::AudioSimulation::reset(); }
    void TearDown() override { kit::AudioSimulation::reset(); }
    kit::FakeAudioDevice& device() { return *kit::AudioSimulation::device(); }
    TempFolder folder;
};

TEST_F(AudioDeviceTest, PlayerPlaysTheFileOnTheLoopClockAndTellsItsDelegateOnce) {
    const auto sound = tone(0.5);
    ASSERT_TRUE(kit::WavFile::write(folder / "a.wav", sound));
    auto player = kit::AudioPlayer::create(folder / "a.wav");
    ASSERT_TRUE(player) << player.error();
    auto events = std::make_shared<PlayerEvents>();
    (*player)->setDelegate(events);
    EXPECT_DOUBLE_EQ((*player)->duration(), 0.5);

    ASSERT_TRUE((*player)->play());
    // Advancing 0.4 s and then 0.2 s straddles the 0.5 s end: no finish may come early, and one
    // must come by 0.6 s.
    kit::RunLoop::main().advance(0.4);
    EXPECT_TRUE((*player)->isPlaying());
    EXPECT_EQ(events->finished, 0);
    kit::RunLoop::main().advance(0.2);
    EXPECT_EQ(events->finished, 1);
    EXPECT_FALSE((*player)->isPlaying());
    EXPECT_FALSE(device().isOutputRunning());
    // The fake device keeps every sample it was given, so this checks that the whole file went out
    // unchanged.
    EXPECT_EQ(device().played(), sound);
    // Another second passes to show that the delegate hears only once.
    kit::RunLoop::main().advance(1);
    EXPECT_EQ(events->finished, 1);
}

TEST_F(AudioDeviceTest, StoppedPlayerIsSilentAndTellsNothing) {
    ASSERT_TRUE(kit::WavFile::write(folder / "a.wav", tone(1)));
    auto player = *kit::AudioPlayer::create(folder / "a.wav");
    auto events = std::make_shared<PlayerEvents>();
    player->setDelegate(events);
    player->play();
    kit::RunLoop::main().advance(0.3);
    player->stop();
    kit::RunLoop::main().advance(2);
    EXPECT_EQ(events->finished, 0);
    EXPECT_FALSE(device().isOutputRunning());
    // 0.3 s at 8000 Hz is 2400 samples, allowed to differ by 160 samples, which is 20 ms.
    EXPECT_NEAR(static_cast<double>(device().played().size()), 0.3 * 8000, 160);

    // One output: a second player that starts silences the first, which then tells nothing.
    ASSERT_TRUE(kit::WavFile::write(folder / "b.wav", tone(0.2)));
    auto second = *kit::AudioPlayer::create(folder / "b.wav");
    auto secondEvents = std::make_shared<PlayerEvents>();
    second->setDelegate(secondEvents);
    player->play();
    kit::RunLoop::main().advance(0.1);
    // Starting the second player stops the first, and the first player's delegate gets no finish.
    second->play();
    EXPECT_FALSE(player->isPlaying());
    kit::RunLoop::main().advance(2);
    EXPECT_EQ(events->finished, 0);
    EXPECT_EQ(secondEvents->finished, 1);
}

TEST_F(AudioDeviceTest, PlayerRefusesWhatItCannotPlay) {
    std::ofstream(folder / "junk.wav") << "not a sound";
    // Text in place of WAV, and a missing file, both fail at create, before any play.
    EXPECT_FALSE(kit::AudioPlayer::create(folder / "junk.wav"));
    EXPECT_FALSE(kit::AudioPlayer::create(folder / "missing.wav"));

    // A busy output: play() says no and the delegate hears why.
    ASSERT_TRUE(kit::WavFile::write(folder / "a.wav", tone(0.2)));
    auto player = *kit::AudioPlayer::create(folder / "a.wav");
    auto events = std::make_shared<PlayerEvents>();
    player->setDelegate(events);
    device().setOutputFails(true);
    EXPECT_FALSE(player->play());
    // The error count is checked after runUntilIdle, so any queued delegate call has had its turn.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(events->errors.size(), 1u);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(AudioDeviceTest, RecorderWritesWhatTheMicrophoneHeardAndMetersIt) {
    // {} is the default Settings, the format that the next test shows to be the only one accepted.
    auto recorder = kit::AudioRecorder::create(folder / "r.wav", {});
    ASSERT_TRUE(recorder) << recorder.error();
    auto events = std::make_shared<RecorderEvents>();
    (*recorder)->setDelegate(events);
    (*recorder)->setMeteringEnabled(true);
    ASSERT_TRUE((*recorder)->record());
    kit::RunLoop::main().advance(1.5);
    (*recorder)->updateMeters();
    // A tone at half scale peaks about 6 dB below full scale.
    EXPECT_NEAR((*recorder)->peakPowerForChannel(0), -6.02, 0.1);
    // A sine's average power sits 3 dB below its peak: 20·log10(0.354) ≈ −9.03 dB.
    EXPECT_NEAR((*recorder)->averagePowerForChannel(0), -9.03, 0.2);

    // Stopped from a worker thread, as the voice kit does; the delegate hears on the main loop.
    kit::BackgroundQueue::async([r = *recorder] { r->stop(); });
    // The assertion needs runUntil to report that the delegate was heard from before it stopped
    // spinning.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return !events->finished.empty(); }));
    EXPECT_EQ(events->finished, std::vector<bool>{true});
    EXPECT_FALSE(device().isInputRunning());

    auto heard = kit::WavFile::read(folder / "r.wav");
    ASSERT_TRUE(heard) << heard.error();
    // 1.5 s × 8000 = 12000 samples: exactly the time the clock advanced while recording.
    EXPECT_EQ(heard->size(), 12000u);
    // About 0.354 means the simulated microphone heard a half-scale sine.
    EXPECT_NEAR(rms(*heard), 0.354, 0.01);
    EXPECT_FALSE((*recorder)->record());  // a recorder records once
}

TEST_F(AudioDeviceTest, RecorderRefusesOtherFormatsAndAMissingMicrophone) {
    kit::AudioRecorder::Settings stereo;
    stereo.channels = 2;
    kit::AudioRecorder::Settings cd;
    cd.sampleRate = 44100;
    // Stereo, 44.1 kHz, and a path inside a folder that does not exist each fail at create.
    EXPECT_FALSE(kit::AudioRecorder::create(folder / "a.wav", stereo));
    EXPECT_FALSE(kit::AudioRecorder::create(folder / "a.wav", cd));
    EXPECT_FALSE(kit::AudioRecorder::create(folder / "no/such/folder.wav", {}));

    // create still succeeds with a failing microphone; record then fails, and deleteRecording
    // removes the file and reports true.
    device().setInputFails(true);
    auto recorder = *kit::AudioRecorder::create(folder / "b.wav", {});
    EXPECT_FALSE(recorder->record());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(recorder->deleteRecording());
    EXPECT_FALSE(std::filesystem::exists(folder / "b.wav"));
}

TEST_F(AudioDeviceTest, SessionRecordsItsChangesAndCanBeRefused) {
    auto& session = kit::AudioSession::shared();
    EXPECT_EQ(session.category(), kit::AudioSession::Category::SoloAmbient);
    ASSERT_TRUE(session.setCategory(kit::AudioSession::Category::Playback));
    ASSERT_TRUE(session.setActive(true));
    ASSERT_TRUE(session.setActive(false, kit::AudioSession::Deactivation::NotifyOthers));
    // Once activation fails, setActive(true) returns false and stays out of the log, which holds
    // only the three calls that succeeded.
    kit::AudioSimulation::setActivationFails(true);
    EXPECT_FALSE(session.setActive(true));
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(kit::AudioSimulation::sessionChanges(),
              (std::vector<std::string>{"category Playback", "active", "inactive notify"}));
}

TEST_F(AudioDeviceTest, RecordPermissionAnswersAtOnceOrWhenTheUserDoes) {
    std::vector<bool> answers;
    kit::AudioSession::shared().requestRecordPermission([&](bool granted) { answers.push_back(granted); });
    // Permission is granted by default, and the callback runs inside the request.
    EXPECT_EQ(answers, std::vector<bool>{true});

    // No decision yet: the callback waits until answerRecordPermission gives one.
    kit::AudioSimulation::setRecordPermission(std::nullopt);
    kit::AudioSession::shared().requestRecordPermission([&](bool granted) { answers.push_back(granted); });
    EXPECT_EQ(answers.size(), 1u);
    kit::AudioSimulation::answerRecordPermission(false);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST_F(AudioDeviceTest, SoundsAndVibrationsAreRecordedAndCompleteAfterTheirLength) {
    ASSERT_TRUE(kit::WavFile::write(folder / "in.wav", tone(0.25)));
    auto id = kit::SystemSound::create(folder / "in.wav");
    ASSERT_TRUE(id) << id.error();
    EXPECT_FALSE(kit::SystemSound::create(folder / "missing.caf"));
    std::vector<kit::SystemSoundID> done;
    kit::SystemSound::setCompletion(*id, [&](kit::SystemSoundID s) { done.push_back(s); });
    kit::SystemSound::setCompletion(kit::SystemSound::kVibrate,
                                    [&](kit::SystemSoundID s) { done.push_back(s); });
    kit::SystemSound::play(*id);
    kit::SystemSound::play(kit::SystemSound::kVibrate);
    // An unknown id neither completes nor appears in playedSounds.
    kit::SystemSound::play(*id + 100);  // unknown: nothing
    kit::RunLoop::main().advance(0.3);
    // The 0.25 s sound has completed by 0.3 s; the vibration completes within the following
    // second.
    EXPECT_EQ(done, std::vector<kit::SystemSoundID>{*id});
    kit::RunLoop::main().advance(1);
    EXPECT_EQ(done, (std::vector<kit::SystemSoundID>{*id, kit::SystemSound::kVibrate}));
    EXPECT_EQ(kit::AudioSimulation::playedSounds(),
              (std::vector<kit::SystemSoundID>{*id, kit::SystemSound::kVibrate}));
    EXPECT_EQ(kit::AudioSimulation::vibrations(), 1);
}

TEST_F(AudioDeviceTest, ProximityIsReportedOnlyWhileMonitoringOnAPhoneWithTheSensor) {
    int changes = 0;
    auto observation = kit::NotificationCenter::defaultCenter().observe(
        kit::kProximityStateDidChangeNotification, [&](const kit::Notification&) { ++changes; });
    kit::AudioSimulation::setCloseToUser(true);
    // Before monitoring starts, closeness posts nothing and the state reads false.
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(kit::ProximitySensor::proximityState());

    kit::ProximitySensor::setMonitoringEnabled(true);
    EXPECT_TRUE(kit::ProximitySensor::proximityState());
    kit::AudioSimulation::setCloseToUser(false);
    // One notification in all by the time the user has moved away.
    EXPECT_EQ(changes, 1);

    kit::ProximitySensor::setMonitoringEnabled(false);
    // Without a sensor, asking for monitoring leaves it off.
    kit::AudioSimulation::setProximitySensorPresent(false);
    kit::ProximitySensor::setMonitoringEnabled(true);
    EXPECT_FALSE(kit::ProximitySensor::isMonitoringEnabled());
}

}  // namespace
