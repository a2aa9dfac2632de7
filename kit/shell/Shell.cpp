#include "kit/shell/Shell.h"

#include "kit/audio/AudioDevice.h"
#include "kit/foundation/DataFolder.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/net/HttpSession.h"
#include "kit/net/ImageLoader.h"
#include "kit/render/ContactSheet.h"
#include "kit/render/RenderSurface.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/shell/BackOffice.h"
#include "kit/shell/DesktopOpener.h"
#include "kit/shell/Script.h"
#include "kit/shell/Sdl.h"
#include "kit/shell/SdlAudioDevice.h"
#include "kit/shell/SystemClipboard.h"
#include "kit/testing/Driver.h"
#include "kit/ui/Application.h"
#include "kit/ui/Image.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kit {

namespace {
// SDL's video start-up (a D-Bus connection) and its X11 presentation keep process-wide state that
// their libraries never free; the leak checker of sanitizer builds is told to look away during
// those SDL calls, and only then. Elsewhere the guard is empty, hence maybe_unused.
struct [[maybe_unused]] IgnoreSdlLeaks {
#if defined(__SANITIZE_ADDRESS__)
    IgnoreSdlLeaks() {
        __lsan_disable();
    }
    ~IgnoreSdlLeaks() {
        __lsan_enable();
    }
#endif
};

constexpr const char* kUsage =
    "usage: ovidra [--config FILE] [--data DIR] [--device PROFILE] [--scale N] [--camera PICTURES]\n"
    "       ovidra [--config FILE] [--data DIR] [--device PROFILE] [--camera PICTURES]\n"
    "              --headless --script FILE --shots DIR [--sandbox HOST:PORT]\n"
    "  --config FILE      the configuration (default: $OVIDRA_CONFIG, else resources/config/default.json)\n"
    "  --data DIR         the settings folder (default: $OVIDRA_DATA, else ~/.local/share/ovidra);\n"
    "                     one app at a time per folder\n"
    "  --device PROFILE   320x480, 320x568, 375x667 (default) or 414x736\n"
    "  --scale N          window pixels per point (default: 2 when the display is tall enough, else 1)\n"
    "  --camera PICTURES  what the camera sees: a folder of pictures or one picture file\n"
    "  --location LAT,LON where the phone is, WGS-84 degrees (default: the configuration's\n"
    "                     \"simulatedLocation\")\n"
    "  --headless         no window: play the script FILE and write a PNG of the screen into DIR\n"
    "                     after each shot step (always at 2x)\n"
    "  --sandbox HOST:PORT the sandbox operator the script's admin steps ask (the SMS code sent,\n"
    "                     a photo review decided); on this machine only, with the token the\n"
    "                     sandbox wrote to sandbox-admin-token in the data folder\n"
    "                     The shots folder also gets contact-sheet.png: every shot with its caption.\n"
    "  --help             this text\n";

constexpr const char* kContactSheet = "contact-sheet.png";

}  // namespace

Result<Shell::Options> Shell::parseArguments(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the value after `arg` into `into`; false when the command line ends first.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        auto noValue = [&] { return fail(arg + " needs a value"); };
        if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--script") {
            if (!value(o.script)) return noValue();
        } else if (arg == "--shots") {
            if (!value(o.shots)) return noValue();
        } else if (arg == "--device") {
            if (!value(o.device)) return noValue();
            if (!Device::named(o.device)) return fail("unknown device " + o.device);
        } else if (arg == "--data") {
            if (!value(o.dataFolder)) return noValue();
        } else if (arg == "--sandbox") {
            if (!value(o.sandbox)) return noValue();
        } else if (arg == "--camera") {
            if (!value(o.camera)) return noValue();
        } else if (arg == "--scale") {
            std::string text;
            if (!value(text)) return noValue();
            char* end = nullptr;
            const double scale = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(scale >= 0.5 && scale <= 4))
                return fail("--scale takes a number from 0.5 to 4, not " + text);
            o.scale = scale;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else {
            return fail("unknown argument " + arg);
        }
    }
    if (o.headless && o.script.empty()) return fail("--headless needs --script FILE");
    if (!o.headless && !o.script.empty()) return fail("--script needs --headless");
    return o;
}

int Shell::run(std::shared_ptr<ApplicationDelegate> delegate, int argc, char** argv) {
    // Frames and decoded pictures are large and short-lived. A fixed threshold hands each such
    // buffer back to the system when it is freed (left alone, glibc raises the threshold after the
    // first one and keeps the next ones in the heap, where they stay resident), and two arenas keep
    // what worker threads free from lingering in arenas of their own.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 2);
    auto options = parseArguments(argc, argv);
    if (!options) {
        std::cerr << "ovidra: " << options.error() << "\n" << kUsage;
        return 2;
    }
    if (options->help) {
        std::cout << kUsage;
        return 0;
    }
    // One app per data folder: a second one would write over the first one's settings.
    auto folder =
        DataFolder::claim(options->dataFolder.empty() ? Settings::defaultFolder() : options->dataFolder);
    if (!folder) {
        std::cerr << "ovidra: " << folder.error() << "\n";
        return 1;
    }
    options->dataFolder = (*folder)->path();
    Shell shell(*options);
    if (options->headless) {
        if (!shell.launch(std::move(delegate))) return 1;
        return shell.playScript();
    }
    if (auto opened = shell.openWindow(); !opened) {
        std::cerr << "ovidra: " << opened.error() << "\n";
        return 1;
    }
    if (!shell.launch(std::move(delegate))) return 1;
    return shell.loop();
}

Shell::Shell(Options options) : options_(std::move(options)) {}

Shell::~Shell() {
    // A run that quits before its first frame (a script that cannot be read, say) ends the app
    // too, and loads nothing it no longer needs: its settings are written, but libcurl is loaded
    // only for a request still wanted (the app's end cancelled those it made).
    endApp();
    releaseLaunchHolds(HttpSession::Loading::WhenNeeded);
    IgnoreSdlLeaks ignore;
    if (sdlStarted_) AudioDevice::install(nullptr);  // the SDL sound device goes with SDL
    if (texture_) sdl().SDL_DestroyTexture(texture_);
    if (renderer_) sdl().SDL_DestroyRenderer(renderer_);
    if (sdlWindow_) sdl().SDL_DestroyWindow(sdlWindow_);
    if (sdlStarted_) Pasteboard::general().setBackend(nullptr);
    if (sdlStarted_) sdl().SDL_Quit();  // also closes the D-Bus connection SDL opened
}

bool Shell::launch(std::shared_ptr<ApplicationDelegate> delegate) {
    if (auto device = Device::named(options_.device)) Device::setCurrent(*device);
    Settings::openStandard(options_.dataFolder.empty() ? Settings::defaultFolder() : options_.dataFolder);
    if (!options_.camera.empty()) {
        if (auto used = CameraSimulation::useImageFolder(options_.camera, 3); !used) {
            std::cerr << "ovidra: --camera: " << used.error() << "\n";
            return false;
        }
    }
    // What the launch stores belongs to the launch: the settings file is written once for it,
    // durably, once its first frame is out (see step() and playScript()), as libcurl's loading
    // waits until then: the first frame is not kept waiting for the disk.
    launchWrites_.emplace();
    HttpSession::holdLibraryLoading();
    launched_ = true;
    Application::shared().launch(std::move(delegate));
    RunLoop::main().runUntilIdle();
    dirty_ = true;
    return Window::keyWindow() != nullptr || options_.headless;
}

int Shell::playScript() {
    auto script = Script::load(options_.script);
    if (!script) {
        std::cerr << "ovidra: " << script.error() << "\n";
        return 2;
    }
    script->setPatience(options_.stepPatience);
    Script::BackOffice ask;
    if (!options_.sandbox.empty()) {
        auto office = BackOffice::at(options_.sandbox);
        if (!office) {
            std::cerr << "ovidra: --sandbox: " << office.error() << "\n";
            return 2;
        }
        // The sandbox writes its back-office token beside its state file, which scripts/run and the
        // tour keep in the app's data folder; read at each step, so a restarted sandbox is followed.
        ask = [office = *office](const std::vector<std::string>& words) {
            std::ifstream file(Settings::standard().folderPath() + "/sandbox-admin-token");
            std::string token;
            std::getline(file, token);
            return office.send(words, token);
        };
    }
    // The launch held libcurl's loading and its settings write back until the first frame: a first
    // shot lets them go once drawn (the driver calls back); any other first step may wait for an
    // answer, or for the file, so they go now. Waits of no time come first without letting anything
    // happen, so they do not count; a script of nothing else ends at once, and the run's end lets
    // the holds go (loading libcurl only for a request still wanted, which the app's end left none).
    const auto& steps = script->steps();
    const auto first = std::find_if(steps.begin(), steps.end(), [](const Script::Step& step) {
        return step.command != "wait" || std::strtod(step.argument.c_str(), nullptr) > 0;
    });
    if (first != steps.end() && first->command != "shot") releaseLaunchHolds();
    testing::Driver driver([] { return Window::keyWindow(); });
    driver.setAfterShot([this] { releaseLaunchHolds(); });
    std::vector<Script::Shot> written;
    auto shots = script->play(driver, options_.shots, ask, &written);
    endApp();
    // The sheet of every picture taken, also of a run that stopped: it shows how far it came. A run
    // that finished with one picture has nothing to lay side by side, so it gets no sheet.
    const bool sheetWanted = written.size() > 1 || (!written.empty() && !shots);
    if (sheetWanted) {
        // The pictures kept for the run's screens go (and the heap they leave behind with them)
        // before the sheet, the largest picture of all, is drawn.
        ImageLoader::shared().clearMemory();
        Image::clearCache();
        malloc_trim(0);
        std::vector<ContactSheet::Entry> entries;
        for (const auto& shot : written) entries.push_back({shot.path, shot.caption});
        const std::string sheet = (std::filesystem::path(options_.shots) / kContactSheet).string();
        const std::string title = std::filesystem::path(options_.script).filename().string() +
                                  (shots ? "" : "  (stopped: " + shots.error() + ")");
        // Private as the shots it shows (see Script::play).
        (void)Files::makePrivateFile(sheet);
        if (auto made = ContactSheet::write(entries, sheet, title); !made) {
            std::cerr << "ovidra: contact sheet: " << made.error() << "\n";
            if (shots) return 1;
        }
    }
    if (!shots) {
        std::cerr << "ovidra: " << shots.error() << "\n";
        return 1;
    }
    std::cout << "ovidra: " << shots->size() << " shot(s) in " << options_.shots;
    if (sheetWanted) std::cout << "; all of them on " << kContactSheet;
    std::cout << "\n";
    return 0;
}

// --- Window mode -----------------------------------------------------------------------------

Result<void> Shell::openWindow() {
    if (auto device = Device::named(options_.device)) Device::setCurrent(*device);
    auto device = Device::current();
    IgnoreSdlLeaks ignore;
    if (const auto& loaded = Sdl::load(); !loaded) return fail(loaded.error());
    if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return fail(std::string("SDL: ") + sdl().SDL_GetError());
    sdlStarted_ = true;
    if (!options_.scale) {
        // 2x only when the whole phone fits on the display with room for the title bar.
        SDL_Rect usable{};
        const bool fits =
            sdl().SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.h >= device.height * 2 + 40;
        options_.scale = fits ? 2.0 : 1.0;
    }
    int w = static_cast<int>(device.width * *options_.scale),
        h = static_cast<int>(device.height * *options_.scale);
    sdlWindow_ = sdl().SDL_CreateWindow("Ovidra", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                        SDL_WINDOW_SHOWN);
    if (!sdlWindow_) return fail(std::string("SDL window: ") + sdl().SDL_GetError());
    renderer_ = sdl().SDL_CreateRenderer(sdlWindow_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return fail(std::string("SDL renderer: ") + sdl().SDL_GetError());
    texture_ =
        sdl().SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    // At least w x h pixels (a fractional scale rounds the surface up); the texture takes w x h.
    frame_ = std::make_unique<RenderSurface>(Size{device.width, device.height}, *options_.scale);
    if (!texture_ || !frame_->pixels()) return fail("cannot make the drawing surface");
    sdl().SDL_StartTextInput();
    // The speakers and the microphone; without them voice plays to the fake device, unheard.
    if (auto audio = SdlAudioDevice::open())
        AudioDevice::install(*audio);
    else
        Log::write("sound: " + audio.error());
    Pasteboard::general().setBackend(std::make_shared<SystemClipboard>());
    DesktopOpener::install();
    return {};
}

void Shell::redraw() {
    Window* window = Window::keyWindow();
    if (!window || !frame_) return;
    // As a shot is drawn (and the frames benchmark draws): laid out, with the white ground only
    // where the window's own views leave some showing.
    frame_->draw(*window);
    // cairo's ARGB32 is native-endian 32-bit ARGB, the same as SDL's ARGB8888.
    IgnoreSdlLeaks ignore;
    sdl().SDL_UpdateTexture(texture_, nullptr, frame_->pixels(), frame_->stride());
    sdl().SDL_RenderClear(renderer_);
    sdl().SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    sdl().SDL_RenderPresent(renderer_);
    frames_++;
    dirty_ = false;
}

void Shell::scroll(Point at, double dx, double dy) {
    Window* window = Window::keyWindow();
    if (!window) return;
    // The innermost scroll view under the pointer that scrolls; the wheel's "up" moves the content
    // down, as a finger dragging downwards would.
    for (View* v = window->hitTest(at); v; v = v->superview()) {
        if (auto* scrollView = dynamic_cast<ScrollView*>(v); scrollView && scrollView->isScrollEnabled()) {
            scrollView->scrollBy(dx, -dy);
            return;
        }
    }
}

void Shell::pinchStep(Window& window, Point at, double scale, double rotation) {
    window.sendPinch(TouchPhase::Began, at, 1, 0);
    window.sendPinch(TouchPhase::Moved, at, scale, rotation);
    window.sendPinch(TouchPhase::Ended, at, scale, rotation);
}

bool Shell::step(double maxWait) {
    if (quit_) return false;
    auto& loop = RunLoop::main();
    double wait = maxWait;
    if (auto next = loop.nextTimerIn()) wait = std::min(wait, std::max(0.0, *next));
    SDL_Event event;
    bool have = sdl().SDL_WaitEventTimeout(&event, static_cast<int>(wait * 1000)) != 0;
    while (have) {
        Window* window = Window::keyWindow();
        switch (event.type) {
            case SDL_QUIT:
                quit_ = true;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button == SDL_BUTTON_LEFT && window) {
                    mouseDown_ = true;
                    window->sendTouch(TouchPhase::Began, toPoints(event.button.x, event.button.y));
                }
                break;
            case SDL_MOUSEMOTION:
                if (mouseDown_ && window)
                    window->sendTouch(TouchPhase::Moved, toPoints(event.motion.x, event.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.button == SDL_BUTTON_LEFT && mouseDown_ && window) {
                    mouseDown_ = false;
                    window->sendTouch(TouchPhase::Ended, toPoints(event.button.x, event.button.y));
                }
                break;
            case SDL_MOUSEWHEEL: {
                int x = 0, y = 0;
                sdl().SDL_GetMouseState(&x, &y);
                // Ctrl+wheel stands in for two fingers: each notch spreads or closes them by a tenth.
                if ((sdl().SDL_GetModState() & KMOD_CTRL) && window)
                    pinchStep(*window, toPoints(x, y), std::pow(1.1, event.wheel.y), 0);
                else
                    scroll(toPoints(x, y), event.wheel.x * 40.0, event.wheel.y * 40.0);
                break;
            }
            case SDL_MULTIGESTURE: {
                // A touchpad's two-finger pinch and turn, about where the pointer stands. dDist is
                // the change of the fingers' spread as a share of the pad's size.
                if (window && event.mgesture.numFingers == 2) {
                    int x = 0, y = 0;
                    sdl().SDL_GetMouseState(&x, &y);
                    pinchStep(*window, toPoints(x, y), std::max(0.1, 1 + 3.0 * event.mgesture.dDist),
                              event.mgesture.dTheta);
                }
                break;
            }
            case SDL_DROPFILE: {
                // What the camera sees from now on (a scanner on show reads it at its next frame).
                if (auto shown = CameraSimulation::showImageFile(event.drop.file); !shown)
                    Log::write("camera: " + shown.error());
                sdl().SDL_free(event.drop.file);
                break;
            }
            case SDL_TEXTINPUT:
                if (window) window->typeText(event.text.text);
                break;
            case SDL_KEYDOWN:
                if (!window) break;
                if (event.key.keysym.sym == SDLK_BACKSPACE) window->pressKey(Window::Key::Backspace);
                if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
                    window->pressKey(Window::Key::Return);
                if (event.key.keysym.sym == SDLK_ESCAPE) window->pressKey(Window::Key::Escape);
                break;
            default:
                break;
        }
        dirty_ = true;
        have = sdl().SDL_PollEvent(&event) != 0;
    }
    if (loop.runUntilIdle() > 0) dirty_ = true;
    if (dirty_) redraw();
    releaseLaunchHolds();  // the first frame is on the screen
    return !quit_;
}

void Shell::releaseLaunchHolds(HttpSession::Loading loading) {
    if (!launchWrites_) return;  // nothing held, or let go already
    launchWrites_.reset();
    HttpSession::releaseLibraryLoading(loading);
}

void Shell::endApp() {
    if (!launched_) return;
    launched_ = false;
    Application::shared().end();
}

int Shell::loop() {
    while (step()) {
    }
    endApp();
    return 0;
}

bool Shell::pushClick(int x, int y) {
    if (!sdlWindow_) return false;
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = sdl().SDL_GetWindowID(sdlWindow_);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        if (sdl().SDL_PushEvent(&e) < 0) return false;
    }
    return true;
}

bool Shell::saveScreenshot(const std::string& path) {
    if (!renderer_) return false;
    int w = 0, h = 0;
    sdl().SDL_GetRendererOutputSize(renderer_, &w, &h);
    Bitmap bitmap;
    bitmap.width = w;
    bitmap.height = h;
    bitmap.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    if (sdl().SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, bitmap.rgba.data(), w * 4) !=
        0) {
        Log::write(std::string("Screenshot failed: ") + sdl().SDL_GetError());
        return false;
    }
    auto png = ImageCodec::encodePng(bitmap);
    std::ofstream out(path, std::ios::binary);
    if (!png || !out) return false;
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return static_cast<bool>(out);
}

}  // namespace kit
