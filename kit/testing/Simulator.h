#pragma once

#include <memory>
#include <string>

#include "kit/foundation/Value.h"
#include "kit/testing/Driver.h"

namespace kit {
class ApplicationDelegate;
class Settings;
class Window;
}  // namespace kit

namespace kit::testing {

// Boots an app the way the phone would, inside a test: a fresh data folder (the settings store
// lives there), the virtual clock, a device profile, then the delegate's launch. The driver acts
// on the key window the app made. Destroying the simulator ends the app (will-terminate), drops
// alerts and the HUD, and removes the data folder unless it was given by the caller (once the
// background work under way has ended, so nothing writes into it afterwards).
class Simulator {
public:
    struct Options {
        std::string device = "375x667";  // a Device profile name
        std::string dataFolder;          // empty: a new temporary folder
        Value launchOptions;
    };

    Simulator();
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The settings store of the app (prepare it before launch to start from a given state).
    Settings& settings();
    const std::string& dataFolder() const { return folder_; }

    // Launches the app and runs what the launch queued. Returns the delegate's answer.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate);
    // Ends the running app and launches `delegate` on the same data folder (a second run).
    bool relaunch(std::shared_ptr<ApplicationDelegate> delegate);
    // Ends the app (will-terminate) and clears what it left on screen.
    void terminate();

    Window* window() const;
    Driver& driver() { return driver_; }

private:
    Options options_;
    std::string folder_;
    bool ownsFolder_ = false;
    bool running_ = false;
    Driver driver_;
};

}  // namespace kit::testing
