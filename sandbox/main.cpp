// ovidra-sandbox: the stand-in operator web API server, or (with --admin) its back-office client.
//
//   ovidra-sandbox [--config FILE] [--port N] [--state FILE]   (--config=FILE too)
//   ovidra-sandbox [--config FILE] [--port N] --state FILE --admin WORD...
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "sandbox/operator/AdminClient.h"
#include "sandbox/operator/AdminCommands.h"
#include "sandbox/operator/OperatorConfig.h"
#include "sandbox/operator/OperatorServer.h"

namespace {

struct Arguments {
    std::optional<std::string> configPath;  // nothing: $OVIDRA_CONFIG or the default file
    std::optional<std::string> statePath;   // nothing: the state lives in memory only
    int port = -1;  // -1: the port of the configured web API host
    bool admin = false;
    bool help = false;
    std::vector<std::string> adminWords;
};

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: ovidra-sandbox [--config FILE] [--port N] [--state FILE]\n"
                 "       ovidra-sandbox [--config FILE] [--port N] --state FILE --admin WORD...\n"
                 "\n"
                 "The stand-in for the operator's web API server, on 127.0.0.1. It checks every request's\n"
                 "signature and decrypts the identity fields with the configuration's keys, and runs a demo\n"
                 "operator: SMS codes (written to its log), identity records, photo reviews that wait for a\n"
                 "decision, universal accounts, pay passwords, the security mailbox, wallet and venue data.\n"
                 "Its first line says where it listens: \"ovidra-sandbox listening on 127.0.0.1:PORT\".\n"
                 "\n"
                 "  --config FILE  the configuration shared with the app, also as --config=FILE (default:\n"
                 "                 $OVIDRA_CONFIG, else resources/config/default.json)\n"
                 "  --port N       the port to listen on, 0 for any free one (default: the web API host's)\n"
                 "  --state FILE   keep the demo operator's state in FILE (0600) across runs; without it\n"
                 "                 the state lives in memory only\n"
                 "  --admin WORD.. send a back-office command to the sandbox running on --port N with\n"
                 "                 --state FILE (the back office takes the token that sandbox wrote\n"
                 "                 beside its state file, sandbox-admin-token):\n"
                 "                 %s\n"
                 "  --help         this text\n",
                 sandbox::AdminCommands::usage());
}

int usage() {
    printUsage(stderr);
    return 2;
}

bool parsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(text);
    return port <= 65535;
}

bool parse(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            args.help = true;
            return true;
        }
        if (option == "--admin") {
            args.admin = true;
            for (++i; i < argc; ++i) args.adminWords.emplace_back(argv[i]);
            return true;
        }
        // The app takes its configuration as --config=FILE as well; the same start line serves both.
        if (option.starts_with("--config=")) {
            args.configPath = option.substr(9);
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (option == "--config") {
            args.configPath = value;
        } else if (option == "--state") {
            args.statePath = value;
        } else if (option == "--port") {
            if (!parsePort(value, args.port)) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!parse(argc, argv, args)) {
        std::fprintf(stderr, "ovidra-sandbox: unknown option, or an option without its value\n");
        return usage();
    }
    if (args.help) {
        printUsage(stdout);
        return 0;
    }

    // A deployment's start line whose variable came out empty names no file: refused, not read as
    // "the default file".
    if (args.configPath && args.configPath->empty()) {
        std::fprintf(stderr, "ovidra-sandbox: --config needs a file name\n");
        return 2;
    }
    // Without a name the payments and accounts would live in memory only and be gone at the next
    // start; a folder would be read as a file that is not JSON.
    if (args.statePath && args.statePath->empty()) {
        std::fprintf(stderr, "ovidra-sandbox: --state needs a file name\n");
        return 2;
    }
    if (std::error_code ec; args.statePath && std::filesystem::is_directory(*args.statePath, ec)) {
        std::fprintf(stderr, "ovidra-sandbox: --state %s is a folder, not a file\n", args.statePath->c_str());
        return 2;
    }
    std::string error;
    auto config = sandbox::OperatorConfig::load(
        sandbox::OperatorConfig::resolvePath(args.configPath.value_or("")), &error);
    if (!config) {
        std::fprintf(stderr, "ovidra-sandbox: %s\n", error.c_str());
        return 2;
    }
    const int port = args.port >= 0 ? args.port : config->webApiPort().value_or(0);
    if (args.admin) {
        if (port == 0) {
            std::fprintf(stderr, "ovidra-sandbox: --admin needs --port (the configuration names none)\n");
            return 2;
        }
        if (!args.statePath) {
            std::fprintf(stderr, "ovidra-sandbox: --admin needs the --state FILE of the running sandbox\n");
            return 2;
        }
        const auto outcome = sandbox::AdminClient::send(port, *args.statePath, args.adminWords);
        if (!outcome.out.empty()) std::printf("%s\n", outcome.out.c_str());
        if (!outcome.err.empty()) std::fprintf(stderr, "%s\n", outcome.err.c_str());
        return outcome.exitCode;
    }

    // The worker threads inherit this mask, so the stop signals reach only sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    sandbox::OperatorOptions options;
    options.config = *config;
    options.port = port;
    options.statePath = args.statePath.value_or("");
    options.echoLog = true;
    sandbox::OperatorServer server(std::move(options));
    server.script().setRecordLimit(200);  // a demo runs for hours; nobody reads old requests here
    if (!server.start(&error)) {
        std::fprintf(stderr, "ovidra-sandbox: %s\n", error.c_str());
        return 1;
    }
    std::printf("ovidra-sandbox listening on %s\n", server.host().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    kit::BackgroundQueue::stop();  // nothing of kit's runs while the process ends
    return 0;
}
