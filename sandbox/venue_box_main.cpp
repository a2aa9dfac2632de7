// ovidra-venue-box: the stand-in venue box as a program of its own, so the window app's "WIFI"
// button finds a venue on loopback. scripts/run starts it and points the app's discovery at it.
//
//   ovidra-venue-box [--config FILE] [--address A] [--port N]   (--config=FILE too)
#include <arpa/inet.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "kit/foundation/Config.h"
#include "kit/foundation/RunLoop.h"
#include "sandbox/venue_box/VenueBox.h"

namespace {

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: ovidra-venue-box [--config FILE] [--address A] [--port N]\n"
                 "\n"
                 "A well-behaved venue box on loopback: it answers the app's discovery with a venue\n"
                 "(\"星河网咖\") naming its server socket, checks the identity packet and answers with a\n"
                 "result carrying a MAC text. Point the app's \"venueDiscoveryAddress\" and\n"
                 "\"venueDiscoveryPort\" at it (scripts/run does). Its first line says where it listens:\n"
                 "\"ovidra-venue-box listening on A:PORT\". It runs until it is stopped (Ctrl-C).\n"
                 "\n"
                 "  --config FILE  the configuration with the packet key seed \"venueKeySeed\", also as\n"
                 "                 --config=FILE (default: $OVIDRA_CONFIG, else resources/config/default.json)\n"
                 "  --address A    the loopback address to listen on, in 127.0.0.0/8 (default 127.0.0.1)\n"
                 "  --port N       the discovery port, 0 for any free one (default 0)\n"
                 "  --help         this text\n");
}

}  // namespace

int main(int argc, char** argv) {
    sandbox::VenueBoxOptions options;
    options.lifetimeSeconds = 1e9;  // until stopped
    options.maxDatagrams = 1 << 30;
    std::optional<std::string> configPath;  // nothing: $OVIDRA_CONFIG or the default file
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            printUsage(stdout);
            return 0;
        }
        // The configuration as the app and the sandbox take it: --config=FILE too.
        if (option.starts_with("--config=")) {
            configPath = option.substr(9);
            continue;
        }
        const bool known = option == "--config" || option == "--address" || option == "--port";
        if (!known || i + 1 >= argc) {
            std::fprintf(stderr, "ovidra-venue-box: %s %s\n", option.c_str(),
                         known ? "needs a value" : "is not an option");
            printUsage(stderr);
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--config") {
            configPath = value;
        } else if (option == "--address") {
            // A stand-in peer answers anyone who reaches it: it stays on this machine.
            in_addr address{};
            if (inet_pton(AF_INET, value.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127) {
                std::fprintf(stderr,
                             "ovidra-venue-box: --address takes a loopback address (127.0.0.0/8), not %s\n",
                             value.c_str());
                printUsage(stderr);
                return 2;
            }
            options.bindAddress = value;
        } else {
            if (value.empty() || value.size() > 5 ||
                value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) > 65535) {
                std::fprintf(stderr, "ovidra-venue-box: --port takes 0 to 65535, not %s\n", value.c_str());
                printUsage(stderr);
                return 2;
            }
            options.port = std::stoi(value);
        }
    }
    // An empty name is passed on too: it is refused, not read as "the default file".
    const char* loaded[] = {"ovidra-venue-box", "--config", configPath ? configPath->c_str() : ""};
    if (!kit::Config::shared().loadFromArgs(configPath ? 3 : 1, loaded)) {
        std::fprintf(stderr, "ovidra-venue-box: cannot load the configuration: %s\n",
                     kit::Config::shared().loadError().c_str());
        return 2;
    }

    // The box's thread inherits this mask, so the stop signals reach only sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sandbox::VenueBox box(options);
    std::string error;
    if (!box.start(&error)) {
        std::fprintf(stderr, "ovidra-venue-box: %s\n", error.c_str());
        return 1;
    }
    std::printf("ovidra-venue-box listening on %s:%d\n", box.address().c_str(), box.port());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
    box.stop();
    kit::BackgroundQueue::stop();  // nothing of kit's runs while the process ends
    const auto report = box.report();
    std::printf("ovidra-venue-box: %d discoveries answered, %d identities, %d results sent\n",
                report.discoveries, static_cast<int>(report.identities.size()), report.resultsSent);
    return 0;
}
