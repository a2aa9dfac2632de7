#pragma once

// A web host on loopback that takes every connection and never answers (a photo host that hangs):
// the kernel completes each connection, whoever asks waits for an answer that never comes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

class SilentHost {
public:
    SilentHost() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 128) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener_ >= 0) ::close(listener_);
            listener_ = -1;
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentHost() {
        for (int fd : taken_) ::close(fd);
        if (listener_ >= 0) ::close(listener_);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    bool ok() const { return listener_ >= 0; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Every connection ever made to it.
    int connections() {
        for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
            taken_.push_back(fd);
        return static_cast<int>(taken_.size());
    }
    // Of those, the ones the other end still holds open.
    int openConnections() {
        connections();
        int open = 0;
        for (int fd : taken_) {
            char buffer[4096];
            ssize_t got;
            while ((got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            }
            if (got < 0) ++open;  // nothing more to read yet, and no end: still held
        }
        return open;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> taken_;
};

}  // namespace testsupport
