#pragma once

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "kit/services/chat/ChatClient.h"

namespace testsupport {

// The sending side of the chat store's kill test (a child process that is killed at a random
// moment): keeps a window of texts on their way to `peer`, each acknowledgement sending the next,
// and writes one byte to descriptor 3 per acknowledged text, so the parent knows what the server
// took before the kill. Added as the client's delegate; `start` sends the first window.
struct ChatKillSender : kit::ChatClientDelegate {
    ChatKillSender(kit::ChatClient& client, std::string peer) : client(client), peer(std::move(peer)) {}

    void start(int window = 16) {
        for (int i = 0; i < window; ++i) send();
    }
    void send() {
        auto message = std::make_shared<kit::ChatMessage>();
        message->to = peer;
        message->messageBodies.push_back(kit::ChatClient::textBody("第 " + std::to_string(next++) + " 条"));
        client.asyncSendMessage(message);
    }
    void didSendMessage(const std::shared_ptr<kit::ChatMessage>&, const std::optional<kit::ChatError>& e) override {
        if (!e && ::write(3, "+", 1) != 1) ::_exit(3);
        send();
    }

    kit::ChatClient& client;
    std::string peer;
    int next = 0;
};

}  // namespace testsupport
