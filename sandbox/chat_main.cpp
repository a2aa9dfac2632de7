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
}  // namespace

int main(int argc, char** argv) {
    sandbox::ChatServerOptions serverOptions;
    sandbox::DeskAgentOptions deskOptions;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--data") {
            serverOptions.dataFolder = argv[i + 1];
        } else if (option == "--account") {
            deskOptions.account = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: ovidra-chat [--data DIR] [--account NAME]\n");
            return 2;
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
