/*
 * Tests that kit::ChatHttp transfers end as soon as their Cutoff is cut, and that a PUT sends its
 * body without asking for a continue. Two loopback servers, each on its own thread, play the
 * remote side. OneUpload reads one request's head and body, keeps the head and replies 201. Frozen
 * accepts and reads but never answers. Each destructor shuts the listener down so that a thread
 * still waiting in accept can return, then joins it, so a server must outlive every transfer aimed
 * at it.
 */
#include "kit/services/chat/ChatHttp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A listening socket on a free loopback port.
int listenOnLoopback(int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address is zeroed, so it binds port 0 and the kernel picks a free port, which
    // getsockname reads back. A failure only marks the test failed; the descriptor is still
    // returned.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "no loopback port";
    port = ntohs(address.sin_port);
    return listener;
}

// An upload server as the chat server's is: it takes one PUT and never answers "100 Continue".
// Returns the request's head as it came.
class OneUpload {
public:
    OneUpload() {
        listener_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneUpload() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slot/picture.jpg"; }
    const std::string& head() const { return head_; }

private:
    void serve() {
        const int peer = ::accept(listener_, nullptr, nullptr);
        if (peer < 0) return;
        std::string got;
        char buffer[4096];
        std::size_t end = std::string::npos;
        // Reads until the blank line that ends the head. If the peer closes or errs first, end
        // stays npos and no reply is sent.
        while (end == std::string::npos) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            end = got.find("\r\n\r\n");
        }
        if (end != std::string::npos) {
            head_ = got.substr(0, end);
            std::string lower = head_;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            const auto at = lower.find("content-length:");
            // 15 is the length of "content-length:". The header is found in the lowercased copy,
            // but its value is parsed from head_ at the same offset, since both strings are the
            // same length. stoul skips the space, so "Content-Length: 65536" gives 65536.
            const std::size_t length = at == std::string::npos ? 0 : std::stoul(head_.substr(at + 15));
            // Body bytes that came in the same reads as the head, after its four-byte terminator,
            // already count toward the length.
            std::size_t body = got.size() - end - 4;
            while (body < length) {
                const ssize_t n = ::read(peer, buffer, sizeof buffer);
                if (n <= 0) break;
                body += static_cast<std::size_t>(n);
            }
            // Sent only once the whole declared body is in, so the client's PUT gets its answer
            // after its upload completes.
            const std::string reply =
                "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::write(peer, reply.data(), reply.size());
        }
        ::close(peer);
    }

    int listener_ = -1;
    int port_ = 0;
    std::string head_;
    std::thread thread_;
};

// A server frozen mid-transfer: it takes the connection and reads the request, and never answers.
class Frozen {
public:
    Frozen() {
        listener_ = listenOnLoopback(port_);
        thread_ = std::thread([this] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            accepted_ = true;
            char buffer[4096];
            // Drains the request until the client closes, and never writes. The transfer can only
            // end through its own time-out or a cut.
            while (::read(peer, buffer, sizeof buffer) > 0) {
            }
            ::close(peer);
        });
    }
    ~Frozen() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slot/picture.jpg"; }
    bool accepted() const { return accepted_; }

private:
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the test thread polls it while the server thread sets it.
    std::atomic<bool> accepted_{false};
    std::thread thread_;
};

}  // namespace

// The app ends while a picture goes up or comes down and the server has frozen: the pool waits for
// its running tasks, so the transfer must end when its owner goes, not at its minute's time-out.
TEST(ChatHttp, AStalledTransferEndsAtOnceWhenCutAndALaterOneDoesNotStart) {
    const auto folder = fs::temp_directory_path() / ("chat-cut-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto file = folder / "picture.jpg";
    std::ofstream(file, std::ios::binary) << std::string(16 * 1024, 'x');
    using Transfer = std::function<std::optional<kit::ChatError>(const std::string&, kit::ChatHttp::Cutoff&)>;
    const struct {
        const char* name;
        Transfer transfer;
    } cases[] = {
        {"upload",
         [&](const std::string& url, kit::ChatHttp::Cutoff& cutoff) {
             return kit::ChatHttp::put(url, {}, file.string(), "image/jpeg", cutoff);
         }},
        {"download",
         [&](const std::string& url, kit::ChatHttp::Cutoff& cutoff) {
             return kit::ChatHttp::get(url, (folder / "got.jpg").string(), 1 << 20, cutoff);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frozen server;
        kit::ChatHttp::Cutoff cutoff;
        std::optional<kit::ChatError> result;
        std::atomic<bool> done{false};
        std::thread transfer([&] {
            result = c.transfer(server.url(), cutoff);
            done = true;
        });
        while (!server.accepted() && !done) std::this_thread::yield();
        EXPECT_FALSE(done) << "the transfer ended before it was cut";
        cutoff.cut();
        transfer.join();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->code, kit::ChatError::kNetwork);
        // Cut once, the owner starts nothing more.
        const auto later = c.transfer(server.url(), cutoff);
        ASSERT_TRUE(later);
        EXPECT_EQ(later->code, kit::ChatError::kNetwork);
    }
    // Checked after both cases: the cut download must leave neither the file nor its partial file
    // behind.
    EXPECT_FALSE(fs::exists(folder / "got.jpg")) << "a download cut short leaves no file";
    EXPECT_FALSE(fs::exists(folder / "got.jpg.part"));
    fs::remove_all(folder);
}

TEST(ChatHttp, AnUploadSendsItsBodyAtOnceWithoutWaitingForAContinue) {
    const auto file = fs::temp_directory_path() / ("chat-upload-" + std::to_string(::getpid()) + ".jpg");
    std::ofstream(file, std::ios::binary) << std::string(64 * 1024, 'x');
    OneUpload server;
    kit::ChatHttp::Cutoff cutoff;
    EXPECT_FALSE(
        kit::ChatHttp::put(server.url(), {{"Authorization", "slot"}}, file.string(), "image/jpeg", cutoff));
    std::string head = server.head();
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(head.find("put /slot/picture.jpg"), std::string::npos) << head;
    EXPECT_NE(head.find("authorization: slot"), std::string::npos) << head;
    // OneUpload never sends "100 Continue", so the head must carry no Expect header.
    EXPECT_EQ(head.find("expect:"), std::string::npos) << head;
    fs::remove(file);
}
