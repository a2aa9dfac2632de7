#include "kit/services/chat/ChatHttp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// An upload server as the chat server's is: it takes one PUT and never answers "100 Continue".
// Returns the request's head as it came.
class OneUpload {
public:
    OneUpload() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback port";
        port_ = ntohs(address.sin_port);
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
        while (end == std::string::npos) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            end = got.find("\r\n\r\n");
        }
        if (end != std::string::npos) {
            head_ = got.substr(0, end);
            std::string lower = head_;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            const auto at = lower.find("content-length:");
            const std::size_t length = at == std::string::npos ? 0 : std::stoul(head_.substr(at + 15));
            std::size_t body = got.size() - end - 4;
            while (body < length) {
                const ssize_t n = ::read(peer, buffer, sizeof buffer);
                if (n <= 0) break;
                body += static_cast<std::size_t>(n);
            }
            const std::string reply = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::write(peer, reply.data(), reply.size());
        }
        ::close(peer);
    }

    int listener_ = -1;
    int port_ = 0;
    std::string head_;
    std::thread thread_;
};

}  // namespace

TEST(ChatHttp, AnUploadSendsItsBodyAtOnceWithoutWaitingForAContinue) {
    const auto file = fs::temp_directory_path() / ("chat-upload-" + std::to_string(::getpid()) + ".jpg");
    std::ofstream(file, std::ios::binary) << std::string(64 * 1024, 'x');
    OneUpload server;
    EXPECT_FALSE(kit::ChatHttp::put(server.url(), {{"Authorization", "slot"}}, file.string(), "image/jpeg"));
    std::string head = server.head();
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(head.find("put /slot/picture.jpg"), std::string::npos) << head;
    EXPECT_NE(head.find("authorization: slot"), std::string::npos) << head;
    EXPECT_EQ(head.find("expect:"), std::string::npos) << head;
    fs::remove(file);
}
