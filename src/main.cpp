// The ovidra executable: the app in a desktop window, or headless playing a script.
//
//   ovidra [--config FILE] [--location LAT,LON] [--data DIR] [--device PROFILE]
//   ovidra [--config FILE] [--location LAT,LON] [--data DIR] [--device PROFILE] --headless --script FILE
//   --shots DIR
//
// --location is where the phone believes it is (WGS-84 degrees); without it the configuration's
// "simulatedLocation" holds, so the directory has a city and a position on a desktop.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/AppDelegate.h"
#include "city/CityTable.h"
#include "kit/crypto/Digest.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/DataFolder.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/ThreadAllowance.h"
#include "kit/net/HttpSession.h"
#include "kit/services/chat/ChatClient.h"
#include "kit/services/location/Geocoder.h"
#include "kit/services/location/LocationSimulation.h"
#include "kit/shell/Shell.h"
#include "kit/ui/TextLayout.h"

int main(int argc, char** argv) {
    bool help = false;
    for (int i = 1; i < argc; ++i) help = help || std::string_view(argv[i]) == "--help";
    // The fonts, the city outlines and the city table take longest of all the start-up reads;
    // workers read them (none of them needs the configuration) while the configuration is read
    // and checked and the first screen is made, so the first text and the city button's lookups
    // find them ready.
    if (!help) {
        // The font library ends the process when it cannot start a thread: it gets a thread kept
        // for it before the system's allowance is measured, and when the system gives too few for
        // the rest, the app says so now, before it reads or writes anything of the user.
        kit::TextLayout::reserveFontThread();
        if (auto tooFew = kit::ThreadAllowance::claimAtStart()) {
            std::cerr << "ovidra: " << *tooFew << "\n";
            return 1;
        }
        kit::TextLayout::preload();
        kit::Geocoder::preload();
        CityTable::preload();
        // The crypto library readies itself on its first use (its tables and the digest's
        // lookup), which the key check and the first signed request would each wait for on this
        // thread: a worker gets it ready meanwhile. Without a worker, first use does it as before.
        // (Random bytes come from the kernel and need nothing readied.)
        try {
            kit::BackgroundQueue::async([] { (void)kit::Digest::md5Hex(""); });
        } catch (const std::system_error&) {
        }
    }
    // The configuration is the app's concern; the shell gets every other option.
    if (!kit::Config::loadSharedFromArgs(argc, argv)) {
        std::cerr << "ovidra: cannot load the configuration: " << kit::Config::shared().loadError() << "\n";
        kit::BackgroundQueue::stop();
        return 2;
    }
    // --help wants only the shell's usage, not a checked configuration.
    if (auto problem = help ? std::nullopt : configurationProblem()) {
        std::cerr << "ovidra: " << *problem << "\n";
        kit::BackgroundQueue::stop();
        return 2;
    }
    std::vector<char*> shellArgs;
    std::string location = kit::Config::shared().text("simulatedLocation").value_or("");
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i > 0 && arg == "--config") {
            ++i;  // and its file name
            continue;
        }
        if (i > 0 && arg == "--location" && i + 1 < argc) {
            location = argv[++i];
            continue;
        }
        if (i > 0 && arg.starts_with("--config=")) continue;
        shellArgs.push_back(argv[i]);
    }
    shellArgs.push_back(nullptr);

    kit::LocationSimulation::Options where;
    double latitude = 0, longitude = 0;
    char rest = 0;
    if (std::sscanf(location.c_str(), "%lf,%lf%c", &latitude, &longitude, &rest) == 2) {
        where.fixedPosition = kit::LocationCoordinate2D{latitude, longitude};
    } else if (!location.empty()) {
        std::cerr << "ovidra: --location wants LAT,LON in degrees; the phone has no position\n";
    }
    kit::LocationSimulation::shared().reset(where);
    // The data folder stays claimed until the process ends: when the shell's run returns, the
    // messaging client, the pool and the web requests still write into it until stopped below.
    kit::DataFolder::holdClaimsUntilExit();
    const int code = kit::Shell::run(std::make_shared<AppDelegate>(), static_cast<int>(shellArgs.size()) - 1,
                                     shellArgs.data());
    // Nothing of ours may run while the process ends: its exit handlers free what our threads use
    // (OpenSSL's state, whichever library set it up first). The messaging client's connection goes
    // first (its thread hands work to the pool), then the pool, then the web requests' thread.
    kit::ChatClient::setShared(nullptr);
    kit::BackgroundQueue::stop();
    kit::HttpSession::stop();
    return code;
}
