#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sandbox {

// The service desk: a small XMPP client of its own that answers as the customer-service account.
// It registers the account when it is new, logs in and replies on its own thread:
//   a text          -> "您好，客服已收到：<text>"
//   a picture       -> the same picture back, then "收到您的图片"
//   "卡片"          -> a card message (ext "type" "custom" with the card under "msgtype")
//   "命令"          -> a command message with the action "refresh"
// It speaks the app's message payload with its own code, not the app's client.
//
// A message id it has seen from the same sender is dropped: a client that sends again what the
// server already took (a resend after a lost answer) gets one reply, not two. With `answeredFile`
// the ids it answered are kept there, so a restarted desk does not answer them again either.
struct DeskAgentOptions {
    std::string host = "127.0.0.1";
    int port = 5222;
    std::string domain = "localhost";
    std::string account = "customerservice";
    std::string password = "desk-password";
    // The server's certificate authority: TLS is then required and checked against it. Empty: the
    // server speaks plain text (tests of such a server).
    std::string caFile;
    std::string answeredFile;  // empty: the ids are remembered for this run only
    // Listen only records what arrives (a test's stand-in for a visitor); Answer replies as the desk.
    enum class Mode { Answer, Listen };
    Mode mode = Mode::Answer;
    // For tests: the agent's thread waits this long before it writes its presence, as a machine
    // too busy to get to it would.
    std::chrono::milliseconds presenceHold{0};
};

class DeskAgent {
public:
    explicit DeskAgent(DeskAgentOptions options);
    ~DeskAgent();
    DeskAgent(const DeskAgent&) = delete;
    DeskAgent& operator=(const DeskAgent&) = delete;

    // Registers if needed and logs in; waits up to 30 s for the session (TLS and the password
    // hashing are slow on a loaded machine under the sanitizers). Once it returns true the server
    // routes messages to the agent: it has answered a ping sent after the agent's presence, and
    // it takes a session's stanzas in order. Until the presence, what comes for the account goes
    // to offline storage and arrives later as delayed, which the agent leaves unanswered. False
    // with `error` set when the server cannot be reached or refuses the account.
    bool start(std::string* error = nullptr);
    void stop();
    bool isOnline() const { return online_; }

    // Sends a plain text to an account (tests use it to leave offline messages), under `id` when
    // one is given (tests use it to send the same message twice).
    void sendText(const std::string& account, const std::string& text, const std::string& id = {});
    // Texts received so far, as "from: text" (thread-safe copy).
    std::vector<std::string> received() const;
    // The extension of each of those messages as JSON text, empty when it carried none.
    std::vector<std::string> receivedExt() const;

    struct Session;

private:
    void run();
    // Whether the message `id` from `from` is new; remembers it (and keeps it in the file).
    bool firstSight(const std::string& from, const std::string& id);

    DeskAgentOptions options_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> online_{false};
    std::atomic<int> failed_{0};
    mutable std::mutex mutex_;
    std::deque<std::function<void(Session&)>> jobs_;
    std::vector<std::string> received_;
    std::vector<std::string> receivedExt_;
    std::set<std::string> answered_;  // "sender id", touched by the agent's thread only
    std::string failure_;
};

}  // namespace sandbox
