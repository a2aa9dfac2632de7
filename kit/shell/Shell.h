#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/Result.h"
#include "kit/foundation/Settings.h"
#include "kit/net/HttpSession.h"
#include "kit/shell/Script.h"
#include "kit/ui/Geometry.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace kit {

class ApplicationDelegate;
class RenderSurface;
class Window;

// Runs the app on the desktop. In a window (SDL2): the app's key window at 2x (375x667 points by
// default), the mouse as a finger, typed text and backspace to the first responder, the wheel
// scrolls the scroll view under the pointer, a picture file dropped onto the window is what the
// camera sees from then on; a frame is drawn when something changed. Headless:
// plays a script (see Script) and writes a PNG for every shot.
//
//   ovidra [--device 375x667] [--data DIR] [--scale N] [--camera DIR]
//   ovidra --headless --script FILE --shots DIR [--sandbox HOST:PORT] [--device ...] [--data DIR]
// (ovidra --help lists every option.)
class Shell {
public:
    struct Options {
        bool headless = false;
        std::string script;
        std::string shots = "shots";
        std::string device = "375x667";
        std::string dataFolder;  // empty: the settings store's default folder
        std::string camera;      // pictures the camera sees (a folder or one file); empty: none
        std::string sandbox;     // HOST:PORT of the back office the script's admin steps ask (its
                                 // token read from "sandbox-admin-token" in the data folder)
        std::optional<double>
            scale;  // window pixels per point; none: 2 when the display is tall enough, else 1
        double stepPatience = Script::kDefaultPatience;  // seconds a script step waits for what it acts on
        bool help = false;
    };

    // Parses the command line; fails, naming the bad argument, on one.
    static Result<Options> parseArguments(int argc, char** argv);
    // The whole run: parse, launch, then the window loop or the script. Returns the exit code.
    static int run(std::shared_ptr<ApplicationDelegate> delegate, int argc, char** argv);

    explicit Shell(Options options);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Chooses the device, opens the settings store and launches the app.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate);
    // Plays the script headless. Returns the exit code (0 when every step passed).
    int playScript();

    // --- Window mode -------------------------------------------------------------------------
    // Opens the window, with the speakers, microphone and clipboard; fails, saying why, when SDL
    // cannot make it.
    Result<void> openWindow();
    // One turn: handles pending events (waiting at most `maxWait` seconds for one), runs the main
    // loop's ready work and redraws when anything changed. False once the window was closed.
    bool step(double maxWait = 1.0 / 60);
    // Steps until the window is closed; ends the app. Returns the exit code.
    int loop();
    // Queues a left click (press and release) at window pixels, as the mouse would.
    bool pushClick(int x, int y);
    // What the window shows now, as a PNG file.
    bool saveScreenshot(const std::string& path);
    // Window pixels to points.
    Point toPoints(int x, int y) const {
        return {x / options_.scale.value_or(2), y / options_.scale.value_or(2)};
    }
    int framesDrawn() const { return frames_; }

private:
    void redraw();
    // Lets go of what the launch held back until its first frame was out: libcurl's loading, and
    // the settings file's write of what the launch stored.
    void releaseLaunchHolds(HttpSession::Loading loading = HttpSession::Loading::Ahead);
    // Ends the app this shell launched, once.
    void endApp();
    void scroll(Point at, double dx, double dy);
    // One step of a two-finger gesture at `at`: begins, changes to `scale` and `rotation`, ends.
    void pinchStep(Window& window, Point at, double scale, double rotation);

    Options options_;
    SDL_Window* sdlWindow_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::unique_ptr<RenderSurface> frame_;  // what the window shows, drawn as a shot is
    bool sdlStarted_ = false;
    bool mouseDown_ = false;
    bool dirty_ = true;
    // The launch's settings writes, held (with libcurl's loading) until its first frame is out.
    std::optional<Settings::WriteBatch> launchWrites_;
    bool launched_ = false;  // and not ended yet
    bool quit_ = false;
    int frames_ = 0;
};

}  // namespace kit
