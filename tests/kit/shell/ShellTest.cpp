/*
 * Exercises the desktop shell: argument and script parsing, headless script playback against the
 * demo app with screenshots and a contact sheet, the back office link, the data folder claim, the
 * desktop URL opener, and a real SDL window under a private Xvfb. Each test gets its own temporary
 * folder. headless() writes a script there and points shots and data into it. Shell tests call
 * launch() and then playScript(), while Script tests parse text and play it through a Driver bound
 * to a window. TearDown resets the shared application, alerts and HUD so no state carries into the
 * next test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "kit/foundation/DataFolder.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/OperationQueue.h"
#include "kit/foundation/Settings.h"
#include "kit/render/Renderer.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/shell/BackOffice.h"
#include "kit/shell/DesktopOpener.h"
#include "kit/shell/Script.h"
#include "kit/shell/Shell.h"
#include "kit/testing/DemoApp.h"
#include "kit/testing/Driver.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes and returns whatever ImageCodec::decode makes of them; a missing
// file yields no bytes.
std::optional<kit::Bitmap> readPng(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    kit::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return kit::ImageCodec::decode(bytes);
}

class ShellTest : public ::testing::Test {
protected:
    // The folder name holds the process id and the test's name, so parallel runs and separate
    // tests never share one. remove_all first clears anything an earlier run left behind.
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("ovidra-shell-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // The application, open alerts and the progress HUD are shared and outlive each test, so they
    // are reset before the folder is removed.
    void TearDown() override {
        kit::Application::shared().reset();
        kit::AlertView::removeAll();
        kit::ProgressHUD::reset();
        fs::remove_all(folder);
    }
    // Writes the script to run.txt and returns options that play it headless, with shots and data
    // inside this test's folder. Callers may still change fields such as dataFolder or
    // stepPatience before building a Shell.
    kit::Shell::Options headless(const std::string& scriptText) {
        std::ofstream(folder / "run.txt") << scriptText;
        kit::Shell::Options o;
        o.headless = true;
        o.script = (folder / "run.txt").string();
        o.shots = (folder / "shots").string();
        o.dataFolder = (folder / "data").string();
        return o;
    }
    fs::path folder;
};

// Each valid case has exactly six steps because comment and blank lines are not steps: the first
// text has eight lines, and two are skipped. Errors are matched by prefix, since rfind(c.error, 0)
// is 0 only when the message starts with the expected text.
TEST_F(ShellTest, ScriptLinesAreCheckedBeforeAnythingRuns) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: parses
    } cases[] = {
        {"# demo\n\ntap 香蕉\ntype 你好 世界\nalert 确定\nback\nwait 1.5\nshot detail\n", nullptr},
        {"swipe left\npull down\nscroll up 120\ndrag 10,20 30,40.5 50,60\nwait 0\nshot x\n", nullptr},
        {"tapat 40,645\nexpect 已保存\nadmin review latest accept\ntypeanswer code\nshot 07-code "
         "验证码\nback\n",
         nullptr},
        {"tapat 40\n", "line 1: tapat needs one point"},
        {"tapat 1,2 3,4\n", "line 1: tapat needs one point"},
        {"shot ../x caption\n", "line 1: a shot name is a plain file name"},
        {"tap\n", "line 1: tap needs an argument"},
        {"back\nfly away\n", "line 2: unknown step \"fly\""},
        {"wait soon\n", "line 1: wait needs seconds"},
        {"wait -1\n", "line 1: wait needs seconds"},
        {"shot ../../etc/x\n", "line 1: a shot name is a plain file name"},
        {"shot .hidden\n", "line 1: a shot name is a plain file name"},
        {"back now\n", "line 1: back takes nothing"},
        {"swipe sideways\n", "line 1: swipe goes left, right, up or down"},
        {"pull left\n", "line 1: pull goes down or up"},
        {"scroll down\n", "line 1: scroll needs a way and a distance"},
        {"scroll down far\n", "line 1: scroll needs a way and a distance"},
        {"drag 10,20\n", "line 1: drag needs two or more points"},
        {"drag 10,20 30\n", "line 1: drag needs two or more points"},
        {"key return\nkey backspace\nkey escape\nback\nwait 0\nshot k\n", nullptr},
        {"wait pictures\nwait 1\nwait pictures\nback\nwait 0\nshot p\n", nullptr},
        {"key enter\n", "line 1: key is return, backspace or escape"},
        {"camera\n", "line 1: camera needs an argument"},
    };
    for (auto& c : cases) {
        auto script = kit::Script::parse(c.text);
        if (!c.error) {
            ASSERT_TRUE(script) << script.error();
            ASSERT_EQ(script->steps().size(), 6u);
            if (script->steps()[0].command == "tap") {
                EXPECT_EQ(script->steps()[1].argument, "你好 世界");
                EXPECT_EQ(script->steps()[1].line, 4);
            }
        } else {
            EXPECT_FALSE(script) << c.text;
            EXPECT_EQ(script.error().rfind(c.error, 0), 0u) << script.error();
        }
    }
}

TEST_F(ShellTest, ArgumentsChooseHeadlessScriptAndDevice) {
    const char* good[] = {"ovidra",  "--headless", "--script", "s.txt",
                          "--shots", "out",        "--device", "414x736"};
    // argc is 8, the number of entries in the array. The cast is needed because parseArguments
    // takes char** as main does.
    auto o = kit::Shell::parseArguments(8, const_cast<char**>(good));
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->script, "s.txt");
    EXPECT_EQ(o->shots, "out");
    EXPECT_EQ(o->device, "414x736");

    struct Case {
        std::vector<const char*> args;
        const char* error;
    } bad[] = {
        {{"ovidra", "--headless"}, "--headless needs --script FILE"},
        {{"ovidra", "--script", "s.txt"}, "--script needs --headless"},
        {{"ovidra", "--device", "1x1"}, "unknown device 1x1"},
        {{"ovidra", "--shots"}, "--shots needs a value"},
        {{"ovidra", "--fast"}, "unknown argument --fast"},
        {{"ovidra", "--scale", "0"}, "--scale takes a number from 0.5 to 4, not 0"},
        {{"ovidra", "--scale", "2x"}, "--scale takes a number from 0.5 to 4, not 2x"},
    };
    // Each bad list must fail with exactly this message, not just a message starting with it.
    for (auto& c : bad) {
        auto parsed =
            kit::Shell::parseArguments(static_cast<int>(c.args.size()), const_cast<char**>(c.args.data()));
        EXPECT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.error);
    }
}

// --help prints every option and succeeds; a wrong option fails with the same text.
TEST_F(ShellTest, HelpListsEveryOptionAndABadOneExitsTwoWithTheUsage) {
    // The strings live in args for the whole call, so argv's pointers into them stay valid until
    // run returns.
    auto runWith = [](std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return kit::Shell::run(std::make_shared<demo::DemoDelegate>(), static_cast<int>(argv.size()),
                               argv.data());
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(runWith({"ovidra", "--help"}), 0);
    const std::string help = testing::internal::GetCapturedStdout();
    // Every option must appear in what --help printed to stdout.
    for (const char* option : {"--config", "--data", "--device", "--scale", "--camera", "--headless",
                               "--script", "--shots", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;

    testing::internal::CaptureStderr();
    // A bad option exits with 2 and writes both the error and the full help text to stderr.
    EXPECT_EQ(runWith({"ovidra", "--fast"}), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ovidra: unknown argument --fast"), std::string::npos) << err;
    EXPECT_NE(err.find(help), std::string::npos) << err;

    // 1 lies inside the 0.5 to 4 range the error messages give, so it parses to 1.0.
    const char* scaled[] = {"ovidra", "--scale", "1"};
    auto o = kit::Shell::parseArguments(3, const_cast<char**>(scaled));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->scale, 1.0);
}

TEST_F(ShellTest, HeadlessScriptDrivesTheAppAndWritesAShotPerStep) {
    kit::Shell shell(
        headless("tap 香蕉\nshot detail\ntap 写点备注\ntype 熟了\ntap 保存\nwait 1\nshot list\n"));
    ASSERT_TRUE(shell.launch(std::make_shared<demo::DemoDelegate>()));
    EXPECT_EQ(shell.playScript(), 0);
    // The note typed and saved on the detail screen must reach Settings under "note.香蕉", and the
    // detail shot must be 750 pixels wide.
    auto detail = readPng(folder / "shots" / "detail.png");
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->width, 750);
    EXPECT_TRUE(fs::exists(folder / "shots" / "list.png"));
    EXPECT_EQ(kit::Settings::standard().text("note.香蕉").value_or(""), "熟了");
    // Both shots side by side on one sheet, captions under them.
    auto sheet = readPng(folder / "shots" / "contact-sheet.png");
    ASSERT_TRUE(sheet);
    EXPECT_GT(sheet->width, 2 * 200);
    EXPECT_GT(sheet->height, 355);
}

TEST_F(ShellTest, KeyStepsPressTheKeyboardsKeysAndEscapePutsItAway) {
    kit::Shell shell(
        headless("tap 香蕉\ntap 写点备注\ntype 熟了了\nkey backspace\nkey escape\ntap 保存\nwait 1\n"));
    ASSERT_TRUE(shell.launch(std::make_shared<demo::DemoDelegate>()));
    EXPECT_EQ(shell.playScript(), 0);
    EXPECT_EQ(kit::Settings::standard().text("note.香蕉").value_or(""), "熟了");

    // The application is reset and a new data folder is used, so the first run's note and screens
    // do not carry into the second run.
    kit::Application::shared().reset();
    auto options = headless("tap 香蕉\ntap 写点备注\nkey escape\nkey return\n");
    options.dataFolder = (folder / "data-2").string();
    options.stepPatience = 0.5;  // the keyboard never comes back
    kit::Shell again(options);
    ASSERT_TRUE(again.launch(std::make_shared<demo::DemoDelegate>()));
    testing::internal::CaptureStderr();
    EXPECT_NE(again.playScript(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The keyboard went away: nothing takes Return.
    EXPECT_NE(err.find("line 4 (key return): no keyboard is up"), std::string::npos) << err;
}

// A picture named by the script is found beside the script, wherever the run starts.
TEST_F(ShellTest, CameraStepsShowAPictureBesideTheScriptAndThenNothing) {
    // The camera simulation is shared, so it is reset before and after this test to keep other
    // frames out.
    kit::CameraSimulation::reset();
    kit::Bitmap code{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
    auto png = kit::ImageCodec::encodePng(code);
    ASSERT_TRUE(png);
    // The 8 by 8 white PNG is written next to run.txt, and the script names it only as code.png,
    // so the step must find it relative to the script's folder.
    std::ofstream(folder / "code.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    kit::Shell shell(headless("camera code.png\nwait 0\n"));
    ASSERT_TRUE(shell.launch(std::make_shared<demo::DemoDelegate>()));
    EXPECT_EQ(shell.playScript(), 0);
    auto seen = kit::CameraSimulation::frameNow();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->bitmap->width, 8);

    kit::Application::shared().reset();
    kit::Shell off(headless("camera off\ncamera missing.png\n"));
    ASSERT_TRUE(off.launch(std::make_shared<demo::DemoDelegate>()));
    testing::internal::CaptureStderr();
    EXPECT_NE(off.playScript(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("line 2 (camera missing.png)"), std::string::npos) << err;
    EXPECT_FALSE(kit::CameraSimulation::frameNow());
    kit::CameraSimulation::reset();
}

// One picture that came out has nothing to lay beside it: no sheet, and the report does not name one.
TEST_F(ShellTest, AFinishedRunWithOneShotWritesNoSheet) {
    // A finished run with a single shot writes no sheet, yet a run stopped by a failing step
    // writes one even with a single shot, as HeadlessScriptStopsAtTheFirstFailingStep shows.
    kit::Shell shell(headless("shot first\n"));
    ASSERT_TRUE(shell.launch(std::make_shared<demo::DemoDelegate>()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(shell.playScript(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(readPng(folder / "shots" / "first.png"));
    EXPECT_FALSE(fs::exists(folder / "shots" / "contact-sheet.png"));
    EXPECT_EQ(out.find("contact-sheet"), std::string::npos) << out;
}

// What the launch stores is written once, durably, when its first frame is out, not before it: at
// the first shot, at once when the script starts with another step, and when the shell goes
// without a frame.
TEST_F(ShellTest, TheLaunchsSettingsReachTheDiskOnceItsFirstFrameIsOut) {
    // Storing sets launchFlag during launch, so the test can see when that launch-time value
    // reaches the settings file.
    struct Storing : demo::DemoDelegate {
        bool didFinishLaunching(const kit::Value& options) override {
            kit::Settings::standard().set("launchFlag", "YES");
            return DemoDelegate::didFinishLaunching(options);
        }
    };
    // A separate Settings over the data folder reads what is on disk rather than the shared
    // instance's memory.
    auto onDisk = [&] {
        return kit::Settings(folder.string() + "/data").text("launchFlag").value_or("(none)");
    };
    struct Case {
        const char* script;
        bool played;
    } cases[] = {
        {"shot first\ntap 香蕉\n", true}, {"tap 香蕉\nshot detail\n", true}, {"shot first\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The data folder is removed before each case, so a YES from the previous case cannot pass
        // this one.
        fs::remove_all(folder / "data");
        {
            // The inner scope destroys the Shell before the disk is read below. Resetting the
            // application inside it covers the case that never plays a step.
            kit::Shell shell(headless(c.script));
            ASSERT_TRUE(shell.launch(std::make_shared<Storing>()));
            EXPECT_EQ(onDisk(), "(none)");  // the first frame is not kept waiting for the disk
            if (c.played) {
                testing::internal::CaptureStdout();
                EXPECT_EQ(shell.playScript(), 0);
                testing::internal::GetCapturedStdout();
                // Playing writes the settings file exactly once, whether the script starts with a
                // shot or a tap.
                EXPECT_EQ(kit::Settings::standard().fileWrites(), 1);
            }
            kit::Application::shared().reset();
        }
        EXPECT_EQ(onDisk(), "YES");
    }
}

// The admin step asks the back office; typeanswer types what it answered. A refusal stops the run
// at that line.
TEST_F(ShellTest, ScriptAsksTheBackOfficeAndTypesItsAnswer) {
    // This launch only brings the app up. The script under test is parsed separately and played
    // through a Driver with the office given here.
    kit::Shell shell(headless("shot none"));
    ASSERT_TRUE(shell.launch(std::make_shared<demo::DemoDelegate>()));
    std::vector<std::vector<std::string>> asked;
    // The office records each command's words and answers sms with a code. Anything else fails,
    // and play reports that failure after the step's line number and text.
    kit::Script::BackOffice office = [&](const std::vector<std::string>& words) -> kit::Result<kit::Value> {
        asked.push_back(words);
        if (words.front() == "sms") return kit::Value(kit::Value::Dict{{"ok", true}, {"code", "熟了"}});
        return kit::fail("the back office refused: unknown command");
    };
    kit::testing::Driver driver([] { return kit::Window::keyWindow(); });
    auto script = kit::Script::parse(
        "tap 香蕉\ntap 写点备注\nadmin sms 13800138000\ntypeanswer code\ntap 保存\nwait 1\n"
        "expect 香蕉\nadmin fly\nshot never\n");
    ASSERT_TRUE(script);
    auto played = script->play(driver, (folder / "shots").string(), office);
    EXPECT_FALSE(played);
    EXPECT_EQ(played.error(), "line 8 (admin fly): the back office refused: unknown command");
    EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"sms", "13800138000"}, {"fly"}}));
    EXPECT_EQ(kit::Settings::standard().text("note.香蕉").value_or(""), "熟了");
    EXPECT_FALSE(fs::exists(folder / "shots" / "never.png"));
    // Without a back office the step says how to give one.
    auto ask = kit::Script::parse("admin state\n");
    ASSERT_TRUE(ask);
    auto unanswered = ask->play(driver, (folder / "shots").string());
    EXPECT_FALSE(unanswered);
    EXPECT_NE(unanswered.error().find("--sandbox HOST:PORT"), std::string::npos) << unanswered.error();
}

TEST_F(ShellTest, ABackOfficeIsOnlyReachedOnThisMachine) {
    EXPECT_TRUE(kit::BackOffice::at("127.0.0.1:18080"));
    EXPECT_TRUE(kit::BackOffice::at("localhost:1"));
    for (const char* address :
         {"203.0.113.1:80", "example.com:80", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:x"})
        EXPECT_FALSE(kit::BackOffice::at(address)) << address;
    // Nobody listens on a port just closed: a clear failure, not a hang.
    auto office = kit::BackOffice::at("127.0.0.1:9");
    ASSERT_TRUE(office);
    auto answer = office->send({"state"});
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("no back office answers on 127.0.0.1:9"), std::string::npos)
        << answer.error();
}

// A second app on a data folder that is in use says so and stops before touching anything.
TEST_F(ShellTest, ADataFolderInUseIsRefusedWithAClearMessage) {
    const std::string data = (folder / "data").string();
    // The test holds this claim on the data folder throughout, so run finds the folder taken.
    auto first = kit::DataFolder::claim(data);
    ASSERT_TRUE(first) << first.error();
    std::ofstream(folder / "run.txt") << "shot never\n";
    const std::string script = (folder / "run.txt").string(), shots = (folder / "shots").string();
    std::vector<std::string> args = {"ovidra",  "--headless", "--script", script,
                                     "--shots", shots,        "--data",   data};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    // run exits with 1 and creates neither a shots folder nor settings.json, so it stopped before
    // any step or write.
    EXPECT_EQ(
        kit::Shell::run(std::make_shared<demo::DemoDelegate>(), static_cast<int>(argv.size()), argv.data()),
        1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ovidra: the data folder " + data + " is in use by another Ovidra"), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(folder / "shots"));
    EXPECT_FALSE(fs::exists(folder / "data" / "settings.json"));
}

TEST_F(ShellTest, HeadlessScriptStopsAtTheFirstFailingStep) {
    auto options = headless("tap 香蕉\nshot detail\nalert 确定\nshot never\n");
    options.stepPatience = 0.5;  // no alert ever comes
    kit::Shell shell(options);
    ASSERT_TRUE(shell.launch(std::make_shared<demo::DemoDelegate>()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(shell.playScript(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("line 3 (alert 确定): no alert is on show"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(folder / "shots" / "never.png"));
    // The sheet shows how far the run came.
    EXPECT_TRUE(readPng(folder / "shots" / "contact-sheet.png"));
}

// A step waits for what it acts on: an alert that a timer brings, a row that an answer from another
// thread brings. Only at the end of its patience does it fail, as it would have at once.
TEST_F(ShellTest, StepsWaitForWhatTheyActOn) {
    kit::Shell shell(headless("shot none"));
    ASSERT_TRUE(shell.launch(std::make_shared<demo::DemoDelegate>()));
    kit::testing::Driver driver([] { return kit::Window::keyWindow(); });
    int answered = -1;
    // The alert only appears three seconds after the step starts waiting, so the step must keep
    // looking; the alert's callback then sets answered to 0.
    kit::MainQueue::after(3, [&] {
        kit::BlockAlert::show("温馨提示", "稍后", "确定", {}, [&](int index) { answered = index; });
    });
    auto later = kit::Script::parse("alert 确定\n");
    ASSERT_TRUE(later);
    auto played = later->play(driver, (folder / "shots").string());
    EXPECT_TRUE(played) << played.error();
    EXPECT_EQ(answered, 0);

    // Nothing brings it: the step fails at the end of its patience, saying what was missing.
    auto never = kit::Script::parse("tap 从未出现\n");
    ASSERT_TRUE(never);
    // Half a second of patience bounds the wait for text that never appears.
    never->setPatience(0.5);
    played = never->play(driver, (folder / "shots").string());
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error(), "line 1 (tap 从未出现): nothing visible shows \"从未出现\"");

    // A picture read off the main loop has no text to expect: "wait pictures" waits for the read
    // (released here a virtual second later) and puts what it brought on show.
    kit::OperationQueue reads;
    std::promise<void> release;
    bool shown = false;
    // The operation blocks its worker thread until the main-queue timer sets the promise at one
    // second, then posts shown to the main queue; shown must be true once play returns.
    reads.addOperation([&, released = release.get_future().share()] {
        released.wait();
        kit::MainQueue::async([&] { shown = true; });
    });
    kit::MainQueue::after(1, [&] { release.set_value(); });
    auto pictures = kit::Script::parse("wait pictures\n");
    ASSERT_TRUE(pictures);
    played = pictures->play(driver, (folder / "shots").string());
    EXPECT_TRUE(played) << played.error();
    EXPECT_TRUE(shown);
}

// Splits PATH on ':' and reports whether any non-empty entry holds an executable with this name.
// An unset PATH gives false.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
    return false;
}

// A private X server for the window test, started and ended by this test only.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        // If the pipe cannot be made, the display stays empty and the destructor has nothing to
        // stop.
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The write end alone crosses the exec, under its own number.
            const int writer = dup(fds[1]);
            std::string fd = std::to_string(writer);
            int devnull = ::open("/dev/null", O_WRONLY);
            // Xvfb's stderr is sent to /dev/null, keeping its messages out of the test output.
            if (devnull >= 0) dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x1400x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            // Reached only when execlp fails. The parent then reads end of file and the display
            // stays empty.
            _exit(127);
        }
        // The parent closes its write end, so if the child exits, reading the other end gives end
        // of file instead of blocking.
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        // Xvfb writes the number and its line end separately, and ends when the second write finds
        // the pipe closed: the number counts once the line is whole, and the pipe stays open for as
        // long as the server runs.
        reader_ = fds[0];
        std::string line;
        pollfd p{reader_, POLLIN, 0};
        // Each wait for data is capped at 60 seconds. A timeout, an error or end of file ends the
        // loop, possibly with no whole line.
        while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) == 1) {
            char buf[32];
            const ssize_t n = read(reader_, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        // A line such as "1\n" gives the display ":1". A newline with no number before it leaves
        // the display empty.
        if (const auto end = line.find('\n'); end != std::string::npos && end > 0)
            display_ = ":" + line.substr(0, end);
    }
    // SIGTERM followed by waitpid makes sure the server has exited and been reaped before the read
    // end is closed.
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_ >= 0) close(reader_);
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    int reader_ = -1;
    std::string display_;
};

TEST_F(ShellTest, WindowUnderXvfbTakesAClickAndShowsTheNextScreen) {
    // Without Xvfb the window test cannot run here; with it, a window that does not open is a fault.
    if (!onPath("Xvfb")) GTEST_SKIP() << "no Xvfb here; the window test needs it";
    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not give its display";
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);

    kit::Shell::Options o;
    o.dataFolder = (folder / "data").string();
    kit::Shell shell(o);
    auto opened = shell.openWindow();
    ASSERT_TRUE(opened) << "no SDL window on Xvfb " << xvfb.display() << ": " << opened.error();
    ASSERT_TRUE(shell.launch(std::make_shared<demo::DemoDelegate>()));
    // step(0) runs one frame without waiting, which is enough to draw at least once.
    shell.step(0);
    EXPECT_GE(shell.framesDrawn(), 1);

    // Click the second row ("香蕉": 64 + 44 + 22 points down) in window pixels.
    ASSERT_TRUE(shell.pushClick(375, 260));
    shell.step(0);
    kit::testing::Driver driver([] { return kit::Window::keyWindow(); });
    EXPECT_EQ(driver.topScreenClass(), "DetailViewController");

    ASSERT_TRUE(shell.saveScreenshot((folder / "window.png").string()));
    auto shot = readPng(folder / "window.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 750);
    EXPECT_EQ(shot->height, 1334);
    // The title bar at the top is dark, the page beneath it white.
    auto pixel = [&](int x, int y) { return shot->rgba[(static_cast<std::size_t>(y) * 750 + x) * 4]; };
    // Only the red channel is compared: one pixel in the title bar and one near the bottom of the
    // page.
    EXPECT_LT(pixel(5, 5), 80);
    EXPECT_GT(pixel(5, 1300), 200);
    // The window shows the frame a shot of the same screen is, pixel for pixel.
    const kit::Bitmap drawn = kit::Renderer::renderToBitmap(*kit::Window::keyWindow(), 2);
    EXPECT_TRUE(drawn.rgba == shot->rgba) << "the window's frame differs from the screen's shot";
    kit::Application::shared().terminate();
}

}  // namespace

namespace {
// Forty default cells, enough rows for the list to scroll and reach its footer.
struct ManyRows : kit::TableViewDataSource {
    int numberOfRowsInSection(kit::TableView&, int) override { return 40; }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath) override {
        return std::make_shared<kit::TableViewCell>();
    }
};
}  // namespace

TEST_F(ShellTest, ScriptStepsDragPullAndScrollTheListOnShow) {
    kit::RunLoop::main().useVirtualClock();
    auto window = kit::View::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    auto table = kit::View::make<kit::TableView>(kit::Rect{0, 0, 320, 480});
    auto rows = std::make_shared<ManyRows>();
    table->setDataSource(rows);
    window->addSubview(table);
    int refreshed = 0, loaded = 0;
    // The header and footer actions count how often pulling down and pulling up trigger them.
    table->addHeaderWithAction([&] { ++refreshed; });
    table->addFooterWithAction([&] { ++loaded; });
    kit::testing::Driver d([&] { return window.get(); });

    // Parses and plays the steps against the table's window. A parse failure ends the test; a play
    // failure is reported with the steps and the error.
    auto play = [&](const char* steps) {
        auto script = kit::Script::parse(steps);
        ASSERT_TRUE(script) << script.error();
        auto played = script->play(d, (folder / "shots").string());
        EXPECT_TRUE(played) << steps << ": " << played.error();
    };
    play("pull down\n");
    EXPECT_EQ(refreshed, 1);
    // Ending the refresh must bring the list back to offset 0, where the next steps start.
    table->headerEndRefreshing();
    EXPECT_EQ(table->contentOffset().y, 0);
    // scroll down 100 gives offset 100. The drag moves the finger up 100 and back down 50, a net
    // 50, so the offset ends at 150.
    play("scroll down 100\ndrag 160,400 160,300 160,350\n");
    EXPECT_EQ(table->contentOffset().y, 150);
    // Scrolling 3000 points down takes the list to its end, so pull up fires the footer action
    // once. swipe right only has to succeed.
    play("scroll down 3000\npull up\nswipe right\n");
    EXPECT_EQ(loaded, 1);
}

// The desktop's opener gets the address as one argument, never through a shell.
TEST_F(ShellTest, WebAddressesGoToTheDesktopOpenerAsOneArgument) {
    auto bin = folder / "bin";
    fs::create_directories(bin);
    auto fifo = folder / "opened";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The fake xdg-open writes its first argument, unchanged, into a FIFO that the test reads.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << fifo.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    std::string saved = oldPath ? oldPath : "";
    // The fake folder leads PATH only while install() runs, and PATH is restored right after, so
    // the opener must be found at install time.
    setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    kit::DesktopOpener::install();
    setenv("PATH", saved.c_str(), 1);

    // Opening the FIFO's read end non-blocking means this call does not wait for a writer.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string address = "https://example.org/a?b=1&c=$(touch pwned)";
    auto& app = kit::Application::shared();
    // Only the web address goes to the opener. The tel: and maps: addresses are refused.
    EXPECT_TRUE(app.openURL(address));
    EXPECT_FALSE(app.openURL("tel:10086"));
    EXPECT_FALSE(app.openURL("maps://?ll=39.9,116.4"));

    std::string got;
    pollfd p{reader, POLLIN, 0};
    // Reading stops when the opener closes its end or when ten seconds pass with no data.
    while (poll(&p, 1, 10000) == 1) {
        char buf[256];
        ssize_t n = read(reader, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    close(reader);
    EXPECT_EQ(got, address);
    // Had a shell expanded the $(...) in the address, a file of that name would exist in the
    // working folder or the test folder.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(folder / "pwned"));
}

TEST_F(ShellTest, WithoutAnOpenerNoAddressLeavesTheApp) {
    const char* oldPath = std::getenv("PATH");
    std::string saved = oldPath ? oldPath : "";
    // During install, PATH names only the test folder, which holds no opener, so openURL refuses
    // the address.
    setenv("PATH", folder.c_str(), 1);
    kit::DesktopOpener::install();
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(kit::Application::shared().openURL("https://example.org"));
}
