// ovidra-chat: the sandbox chat server (Prosody on loopback) with the service desk answering as
// the customer-service account, for scripts/run.
//
//   ovidra-chat [--data DIR] [--account NAME]
//
// The first line on stdout is `ovidra-chat listening on 127.0.0.1:PORT domain DOMAIN ca FILE`, FILE
// being the certificate authority clients are to trust. SIGINT or SIGTERM stops both. With --data
// the server's accounts, messages, uploads, certificates and the desk's answered ids stay in DIR
// for the next start.
#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "kit/foundation/RunLoop.h"
#include "sandbox/chat/ChatServer.h"
#include "sandbox/chat/DeskAgent.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: ovidra-chat [--data DIR] [--account NAME]\n"
                 "\n"
                 "The sandbox chat server: Prosody on 127.0.0.1 with the service desk answering as the\n"
                 "customer-service account. Its first line says where it listens:\n"
                 "\"ovidra-chat listening on 127.0.0.1:PORT domain DOMAIN ca FILE\", FILE being the\n"
                 "certificate authority clients are to trust. It runs until it is stopped (Ctrl-C).\n"
                 "\n"
                 "  --data DIR      keep the server's accounts, messages, uploads, certificates and the\n"
                 "                  desk's answered ids in DIR for the next start (default: a folder of\n"
                 "                  this run only)\n"
                 "  --account NAME  the account the desk answers as\n"
                 "  --help          this text\n");
}
}  // namespace

int main(int argc, char** argv) {
    sandbox::ChatServerOptions serverOptions;
    sandbox::DeskAgentOptions deskOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            printUsage(stdout);
            return 0;
        }
        const bool known = option == "--data" || option == "--account";
        // A value that is missing or empty would leave the default in place without a word.
        if (!known || i + 1 >= argc || !*argv[i + 1]) {
            std::fprintf(stderr, "ovidra-chat: %s %s\n", option.c_str(),
                         known ? "needs a value" : "is not an option");
            printUsage(stderr);
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--data") {
            serverOptions.dataFolder = value;
        } else {
            deskOptions.account = value;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    sandbox::ChatServer server(serverOptions);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    deskOptions.host = server.host();
    deskOptions.port = server.c2sPort();
    deskOptions.domain = server.domain();
    deskOptions.caFile = server.caFile();
    deskOptions.answeredFile = server.dataFolder() + "/desk-answered";
    sandbox::DeskAgent desk(deskOptions);
    if (!desk.start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("ovidra-chat listening on %s:%d domain %s ca %s\n", server.host().c_str(), server.c2sPort(),
                server.domain().c_str(), server.caFile().c_str());
    std::fflush(stdout);
    while (!stopRequested) ::pause();
    desk.stop();
    server.stop();
    kit::BackgroundQueue::stop();  // nothing of kit's runs while the process ends
    return 0;
}
