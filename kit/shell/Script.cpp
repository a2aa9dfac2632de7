/*
 * Reads, checks and plays a line-based UI script against a testing::Driver. parse checks every
 * step up front, so play can dereference the parsers' optionals without checking them again. load
 * also remembers the script's folder, and camera pictures are found from there. play runs the
 * steps in order, each one first waiting up to patience_ for its readiness. It stops at the first
 * failing step with that step's line and reason, and it collects the shots as they are written.
 */
#include "kit/shell/Script.h"

#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/testing/Driver.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace kit {

namespace {
// Strips spaces, tabs and '\r' (as in CRLF files) from both ends; text that is all blank gives "".
std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

using Direction = testing::Driver::Direction;

// Serves the loop until `ready` holds or `patience` seconds of real time passed. With the virtual
// clock, replies from other threads still come in real time and timers move on the virtual clock,
// a tenth of a second at a time.
bool awaitReady(testing::Driver& driver, const std::function<bool()>& ready, double patience) {
    if (ready()) return true;
    // With a real clock, the driver's own wait does the job.
    if (!RunLoop::main().isVirtual()) return driver.waitFor(ready, patience);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
    // Each round waits 0.05 s of real time, then moves the virtual clock on by 0.1 s. Both limits
    // hold, so with a patience of 2 at most 20 virtual steps run, and the loop also ends after 2 s
    // of real time.
    for (double moved = 0; moved < patience && std::chrono::steady_clock::now() < deadline; moved += 0.1) {
        if (driver.waitFor(ready, 0.05)) return true;
        driver.advance(0.1);
        if (ready()) return true;
    }
    // One last look after the final advance.
    return ready();
}

// Whether something takes keys: a keyboard is up and no alert holds it.
bool keyboardUp(testing::Driver& driver) {
    Window* w = driver.window();
    return w && w->keyboardInput() != nullptr;
}

// Whether something takes touches at the point.
bool touchable(testing::Driver& driver, Point point) {
    Window* w = driver.window();
    return w && w->hitTest(point) != nullptr;
}

bool canGoBack(testing::Driver& driver) {
    ViewController* top = driver.topScreen();
    if (!top) return false;
    auto nav = top->navigationController();
    // A screen can go back when its navigation stack holds more than one screen or when another
    // controller presented it.
    return (nav && nav->viewControllers().size() > 1) || top->presentingViewController();
}

std::optional<Direction> directionNamed(const std::string& name) {
    if (name == "up") return Direction::Up;
    if (name == "down") return Direction::Down;
    if (name == "left") return Direction::Left;
    if (name == "right") return Direction::Right;
    return std::nullopt;
}

std::optional<Window::Key> keyNamed(const std::string& name) {
    if (name == "return") return Window::Key::Return;
    if (name == "backspace") return Window::Key::Backspace;
    if (name == "escape") return Window::Key::Escape;
    return std::nullopt;
}

// "x,y x,y ...": at least two points, each within a phone screen's reach.
std::optional<std::vector<Point>> pointsNamed(const std::string& text) {
    std::vector<Point> points;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        auto comma = word.find(',');
        if (comma == std::string::npos) return std::nullopt;
        char* end = nullptr;
        std::string xs = word.substr(0, comma), ys = word.substr(comma + 1);
        double x = std::strtod(xs.c_str(), &end);
        if (xs.empty() || *end != '\0') return std::nullopt;
        double y = std::strtod(ys.c_str(), &end);
        // strtod stops at a second comma, so "1,2,3" fails the end check.
        if (ys.empty() || *end != '\0') return std::nullopt;
        // The range test is negated, so a NaN such as "nan,1" fails it too.
        if (!(x >= -10000 && x <= 10000 && y >= -10000 && y <= 10000)) return std::nullopt;
        points.push_back({x, y});
    }
    // A single point is refused, because a drag needs at least two.
    if (points.size() < 2) return std::nullopt;
    return points;
}

// "x,y": one point.
std::optional<Point> pointNamed(const std::string& text) {
    if (text.find_first_of(" \t") != std::string::npos) return std::nullopt;
    // Doubling the text reuses the two-point rule of pointsNamed: "40,640" becomes "40,640 40,640"
    // and the first point is kept. The whitespace check above stops "1,2 3,4" from passing as one
    // point.
    auto points = pointsNamed(text + " " + text);
    if (!points) return std::nullopt;
    return points->front();
}

// "<way> <points>" for scroll.
std::optional<std::pair<Direction, double>> scrollNamed(const std::string& text) {
    std::istringstream in(text);
    std::string way, amount, rest;
    // Exactly two words are needed: "down 200" passes, while "down" and "down 200 x" fail.
    if (!(in >> way >> amount) || (in >> rest)) return std::nullopt;
    auto direction = directionNamed(way);
    char* end = nullptr;
    double points = std::strtod(amount.c_str(), &end);
    // The distance must be above 0 and at most 10000, and NaN fails the same test.
    if (!direction || *end != '\0' || !(points > 0 && points <= 10000)) return std::nullopt;
    return std::pair{*direction, points};
}

// "<name> [caption]": the first word.
std::string shotName(const std::string& argument) {
    return argument.substr(0, argument.find_first_of(" \t"));
}

// A shot name becomes a file name: no folders, no hidden files.
bool safeShotName(const std::string& name) {
    // A leading '.' rules out ".", ".." and hidden files. Refusing '/', '\\' and control
    // characters below keeps a name from reaching outside the shots folder.
    if (name.empty() || name.front() == '.') return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}
}  // namespace

Result<Script> Script::parse(const std::string& text) {
    // These commands need an argument. "back" is the only command that takes none, and any other
    // word is an unknown step.
    static const std::set<std::string> withArgument = {"tap",   "type",   "alert", "wait",  "shot",
                                                            "swipe", "pull",   "scroll", "drag", "expect",
                                                            "admin", "typeanswer", "tapat", "key", "camera"};
    Script script;
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        // Blank lines and '#' lines still count, so the line numbers in errors match the file.
        ++lineNumber;
        std::string line = trim(raw);
        if (line.empty() || line.front() == '#') continue;
        auto space = line.find_first_of(" \t");
        // The command is the first word, and the argument is the trimmed rest, or "" when there is
        // none.
        Step step{lineNumber, line.substr(0, space),
                  space == std::string::npos ? "" : trim(line.substr(space))};
        std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (step.command == "back") {
            if (!step.argument.empty()) return kit::fail(where + "back takes nothing");
        } else if (withArgument.count(step.command)) {
            if (step.argument.empty())
                return kit::fail(where + step.command + " needs an argument");
            if (step.command == "wait" && step.argument != "pictures") {
                char* end = nullptr;
                double seconds = std::strtod(step.argument.c_str(), &end);
                // !(seconds >= 0) also rejects NaN. "wait pictures" skips this number check.
                if (!end || *end != '\0' || !(seconds >= 0) || seconds > 3600)
                    return kit::fail(where + "wait needs seconds between 0 and 3600, or \"pictures\"");
            }
            if (step.command == "swipe" && !directionNamed(step.argument))
                return kit::fail(where + "swipe goes left, right, up or down");
            if (step.command == "pull" && step.argument != "down" && step.argument != "up")
                return kit::fail(where + "pull goes down or up");
            if (step.command == "scroll" && !scrollNamed(step.argument))
                return kit::fail(where + "scroll needs a way and a distance: scroll down 200");
            if (step.command == "key" && !keyNamed(step.argument))
                return kit::fail(where + "key is return, backspace or escape");
            if (step.command == "tapat" && !pointNamed(step.argument))
                return kit::fail(where + "tapat needs one point: tapat 40,640");
            if (step.command == "drag" && !pointsNamed(step.argument))
                return kit::fail(where + "drag needs two or more points: drag 100,400 100,100");
            if (step.command == "shot" && !safeShotName(shotName(step.argument)))
                return kit::fail(where + "a shot name is a plain file name");
        } else {
            return kit::fail(where + "unknown step \"" + step.command + "\"");
        }
        // Only a step that passed these checks is kept, so play can rely on them.
        script.steps_.push_back(std::move(step));
    }
    return script;
}

Result<Script> Script::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) return kit::fail("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    auto script = parse(text.str());
    // A failed parse is returned unchanged. For a path with no folder, folder_ is empty, and
    // camera pictures are then found from the working directory.
    if (script) script->folder_ = std::filesystem::path(path).parent_path().string();
    return script;
}

Result<std::vector<Script::Shot>> Script::play(testing::Driver& driver, const std::string& shotsFolder,
                                               const BackOffice& backOffice, std::vector<Shot>* written) const {
    std::vector<Shot> shots;
    Value answer;  // the last admin answer
    for (const auto& step : steps_) {
        bool ok = true;
        std::string stepError;
        // A step waits for what it acts on; at the end of its patience it acts all the same and
        // fails as it would have at once.
        if (auto ready = readiness(driver, step)) awaitReady(driver, ready, patience_);
        if (step.command == "tap") {
            ok = driver.tap(step.argument);
        } else if (step.command == "tapat") {
            // parse has already checked the argument, so this dereference and the ones below
            // always find a value.
            ok = driver.tapAt(*pointNamed(step.argument));
        } else if (step.command == "type") {
            ok = driver.type(step.argument);
        } else if (step.command == "camera") {
            if (step.argument == "off") {
                CameraSimulation::clear();
            } else {
                auto picture = std::filesystem::path(folder_) / step.argument;
                if (auto shown = CameraSimulation::showImageFile(picture.string()); !shown) {
                    ok = false;
                    stepError = shown.error();
                }
            }
        } else if (step.command == "key") {
            ok = driver.pressKey(*keyNamed(step.argument));
        } else if (step.command == "alert") {
            ok = driver.answerAlert(step.argument);
        } else if (step.command == "back") {
            ok = driver.back();
        } else if (step.command == "swipe") {
            ok = driver.swipe(*directionNamed(step.argument));
        } else if (step.command == "pull") {
            // pull was checked to be "down" or "up", and directionNamed knows both names.
            ok = driver.pull(*directionNamed(step.argument));
        } else if (step.command == "scroll") {
            auto [direction, points] = *scrollNamed(step.argument);
            ok = driver.scroll(direction, points);
        } else if (step.command == "drag") {
            ok = driver.drag(*pointsNamed(step.argument));
        } else if (step.command == "wait" && step.argument == "pictures") {
            // A list makes its header, and asks for the header's picture, as it is laid out.
            driver.layout();
            // Waits until BackgroundQueue::waitUntilIdle(0) reports idle, then runs the main loop
            // until it is idle.
            ok = awaitReady(
                driver, [] { return BackgroundQueue::waitUntilIdle(0); }, patience_);
            driver.runUntilIdle();
            if (!ok) stepError = "pictures were still being read at the end of the step's patience";
        } else if (step.command == "wait") {
            // parse has already bounded this to 0 to 3600. A virtual clock jumps ahead at once; a
            // real loop runs for the full time, because its condition never becomes true and so
            // never stops it early.
            double seconds = std::strtod(step.argument.c_str(), nullptr);
            if (RunLoop::main().isVirtual()) {
                driver.advance(seconds);
            } else {
                RunLoop::main().runUntil([] { return false; }, seconds);
            }
        } else if (step.command == "expect") {
            const std::string& text = step.argument;
            ok = awaitReady(
                driver, [&] { return driver.sees(text); }, patience_);
            if (!ok) {
                std::string shown;
                // On failure the message lists every visible text, joined by " | ", together with
                // the top screen's class.
                for (const auto& t : driver.visibleTexts()) shown += (shown.empty() ? "" : " | ") + t;
                stepError = "\"" + text + "\" is not on show; the screen (" + driver.topScreenClass() +
                            ") shows: " + shown;
            }
        } else if (step.command == "admin") {
            std::vector<std::string> words;
            std::istringstream in(step.argument);
            // The argument is split on whitespace into words, and a successful reply is kept in
            // `answer` for later typeanswer steps.
            for (std::string word; in >> word;) words.push_back(word);
            if (!backOffice) {
                ok = false;
                stepError = "no back office to ask (ovidra --sandbox HOST:PORT)";
            } else if (auto reply = backOffice(words)) {
                answer = *reply;
            } else {
                ok = false;
                stepError = reply.error();
            }
        } else if (step.command == "typeanswer") {
            // This reads from the last admin reply. Before any admin step, `answer` is an empty
            // Value, and the step fails unless the field holds text.
            auto value = answer[step.argument];
            if (!value.isText()) {
                ok = false;
                stepError = "the last admin answer has no text under \"" + step.argument + "\"";
            } else {
                ok = driver.type(value.textOr());
            }
        } else if (step.command == "shot") {
            // The pictures show what the user does: an ID number, the e-ID. They are kept as the
            // data folder is, the folder 0700 and each picture 0600 from its first byte (made so
            // before the picture is written into it), whatever the umask.
            (void)Files::makePrivateFolders(shotsFolder);
            // The first word names the file, and the rest is the caption, which falls back to the
            // name when empty.
            const std::string name = shotName(step.argument);
            const std::string caption = trim(step.argument.substr(name.size()));
            std::string path = (std::filesystem::path(shotsFolder) / (name + ".png")).string();
            std::error_code ec;
            // Whether the file existed before this step decides below whether a failed shot may
            // delete it.
            const bool fresh = !std::filesystem::exists(path, ec);
            (void)Files::makePrivateFile(path);
            ok = driver.shot(path);
            // Only a file that this step created and left empty is removed, so an earlier picture
            // with the same name stays.
            if (!ok && fresh && std::filesystem::is_empty(path, ec)) std::filesystem::remove(path, ec);
            if (ok) {
                shots.push_back({step.line, name, caption.empty() ? name : caption, path});
                // The list is copied after every success, so the caller keeps the shots already
                // taken even if a later step fails.
                if (written) *written = shots;
            }
        }
        if (!ok) {
            // The step's own message wins; otherwise the driver's last error explains the failure.
            return kit::fail("line " + std::to_string(step.line) + " (" + step.command + " " + step.argument +
                             "): " + (stepError.empty() ? driver.lastError() : stepError));
        }
    }
    return shots;
}

// Gives the condition a step waits for before acting, or an empty function when the step acts at
// once. That is the case for wait, expect, admin, camera, shot and swipe.
std::function<bool()> Script::readiness(testing::Driver& driver, const Step& step) const {
    const std::string& argument = step.argument;
    // These lambdas hold references to the driver and to the step's argument. They are valid only
    // while both live, as within one round of play.
    if (step.command == "tap") return [&driver, &argument] { return driver.canTap(argument); };
    if (step.command == "tapat")
        return [&driver, point = *pointNamed(argument)] { return touchable(driver, point); };
    if (step.command == "drag")
        return [&driver, point = pointsNamed(argument)->front()] { return touchable(driver, point); };
    if (step.command == "type" || step.command == "typeanswer" || step.command == "key")
        return [&driver] { return keyboardUp(driver); };
    if (step.command == "alert") {
        return [&argument] {
            auto alert = AlertView::visibleAlert();
            return alert && alert->indexOfButton(argument) >= 0;
        };
    }
    if (step.command == "back") return [&driver] { return canGoBack(driver); };
    if (step.command == "pull" || step.command == "scroll")
        return [&driver] { return driver.topScrollView() != nullptr; };
    return {};
}

}  // namespace kit
