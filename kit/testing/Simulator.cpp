#include "kit/testing/Simulator.h"

#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/Window.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kit::testing {

namespace {
std::string makeTempFolder() {
    auto base = std::filesystem::temp_directory_path() / "ovidra-sim-XXXXXX";
    std::string pattern = base.string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("Simulator: cannot create a temporary data folder");
    return pattern;
}

void clearScreenState() {
    AlertView::removeAll();
    ProgressHUD::reset();
}
}  // namespace

Simulator::Simulator() : Simulator(Options{}) {}

Simulator::Simulator(Options options)
    : options_(std::move(options)), driver_([] { return Window::keyWindow(); }) {
    auto device = Device::named(options_.device);
    if (!device) throw std::invalid_argument("Simulator: unknown device profile " + options_.device);
    Device::setCurrent(*device);
    if (!RunLoop::main().isVirtual()) RunLoop::main().useVirtualClock();
    if (options_.dataFolder.empty()) {
        folder_ = makeTempFolder();
        ownsFolder_ = true;
    } else {
        folder_ = options_.dataFolder;
    }
    Settings::openStandard(folder_);
    Application::shared().reset();
    clearScreenState();
}

Simulator::~Simulator() {
    terminate();
    Device::setCurrent(Device{});
    if (ownsFolder_) {
        // Work the run handed to the pool (a picture written to its cache) ends before the folder
        // goes; what comes later finds no folder to write into.
        BackgroundQueue::waitUntilIdle();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

Settings& Simulator::settings() {
    return Settings::standard();
}

bool Simulator::launch(std::shared_ptr<ApplicationDelegate> delegate) {
    if (running_) terminate();
    running_ = true;
    // What the launch queued belongs to the launch, as on the phone before its first frame.
    Settings::WriteBatch launchWrites;
    bool result = Application::shared().launch(std::move(delegate), options_.launchOptions);
    RunLoop::main().runUntilIdle();
    return result;
}

bool Simulator::relaunch(std::shared_ptr<ApplicationDelegate> delegate) {
    terminate();
    Settings::openStandard(folder_);  // read back what the first run stored
    return launch(std::move(delegate));
}

void Simulator::terminate() {
    if (!running_) return;
    running_ = false;
    Application::shared().end();
    // Whatever the app scheduled belongs to the run that ended.
    RunLoop::main().useVirtualClock(RunLoop::main().now());
}

Window* Simulator::window() const {
    return Window::keyWindow();
}

}  // namespace kit::testing
