#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "kit/foundation/RunLoop.h"
#include "kit/testing/Driver.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/Button.h"
#include "kit/ui/Window.h"

#include "DemoApp.h"

namespace fs = std::filesystem;

namespace {

// A tap runs what it set going on the main loop; an answer another thread posts meanwhile (a
// server's, racing in) waits for the next turn, so the state the tap left can be read first.
TEST(Driver, ATapLeavesAnswersFromOtherThreadsForTheNextTurn) {
    auto window = std::make_shared<kit::Window>(kit::Rect(0, 0, 320, 480));
    auto button = std::make_shared<kit::Button>(kit::Rect(20, 20, 200, 44));
    button->setTitle("发送");
    window->addSubview(button);
    std::string state = "idle";
    button->addAction(kit::ControlEvent::TouchUpInside, [&] {
        state = "busy";
        kit::MainQueue::async([&] { state += ", shown"; });
        // The answer comes while the tap is still being served.
        std::thread([&] { kit::MainQueue::async([&] { state = "answered"; }); }).join();
    });
    kit::testing::Driver driver([&] { return window.get(); });
    ASSERT_TRUE(driver.tap("发送")) << driver.lastError();
    EXPECT_EQ(state, "busy, shown");
    driver.runUntilIdle();
    EXPECT_EQ(state, "answered");
}

// Work the app handed to the pool ends before a finished simulator removes its data folder, so no
// late write (a picture's cache copy) brings the folder back.
class LateWriter : public demo::DemoDelegate {
public:
    void willTerminate() override {
        std::lock_guard lock(*mutex);
        *ended = true;
        cv->notify_all();
    }
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::condition_variable> cv = std::make_shared<std::condition_variable>();
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
};

TEST(Simulator, AFinishedSimulatorLeavesNoFolderBehind) {
    std::string folder;
    {
        kit::testing::Simulator sim;
        folder = sim.dataFolder();
        auto app = std::make_shared<LateWriter>();
        ASSERT_TRUE(sim.launch(app));
        // A write that the end of the run lets go, as a decode finishing just then would.
        kit::BackgroundQueue::async([mutex = app->mutex, cv = app->cv, ended = app->ended, folder] {
            std::unique_lock lock(*mutex);
            cv->wait(lock, [&] { return *ended; });
            std::error_code ec;
            fs::create_directories(fs::path(folder) / "ImageCache", ec);
            std::ofstream(fs::path(folder) / "ImageCache" / "late") << "x";
        });
    }
    EXPECT_FALSE(fs::exists(folder)) << folder;
}

}  // namespace
