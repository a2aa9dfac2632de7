/*
 * Wraps one IPv4 datagram socket with a receiving thread that is started on demand. startThread()
 * launches receiveLoop() with copies of the descriptors and a weak pointer; each datagram it reads
 * is posted to the main queue, where arrived() appends it to pending_ and deliverPending() hands
 * queued datagrams to the handler while continuous_ or armed_ allows. close() sets closed_, wakes
 * the thread through an eventfd, joins it, then closes the socket under fdMutex_, which also
 * guards sendTo() and the other calls that may run on other threads.
 */
#include "kit/net/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "kit/foundation/RunLoop.h"

namespace kit {

namespace {

// The code defaults to errno at the call. A code of 0 gives the message without any system text.
Error failure(const std::string& what, int code = errno) {
    return kit::fail(code ? what + ": " + std::strerror(code) : what);
}

bool parseIpv4(const std::string& text, in_addr& out) {
    return inet_pton(AF_INET, text.c_str(), &out) == 1;
}

}  // namespace

std::shared_ptr<UdpSocket> UdpSocket::create() {
    return std::shared_ptr<UdpSocket>(new UdpSocket);
}

UdpSocket::~UdpSocket() {
    close();
}

Result<void> UdpSocket::bind(std::uint16_t port, const std::string& address) {
    if (closed_) return failure("The socket is closed", 0);
    // A socket binds once; a closed one never reopens.
    if (fd_ >= 0) return failure("The socket is already bound", 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (!parseIpv4(address, addr.sin_addr)) return failure("Not an IPv4 address: " + address, 0);

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure("Cannot create the socket");
    int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // errno is saved first because close() could overwrite it.
        int code = errno;
        ::close(fd);
        return failure("Cannot bind to " + address + ":" + std::to_string(port), code);
    }
    // fd_ is published under the lock because sendTo() and localPort() read it from other threads.
    std::lock_guard lock(fdMutex_);
    fd_ = fd;
    return {};
}

std::uint16_t UdpSocket::localPort() const {
    std::lock_guard lock(fdMutex_);
    if (fd_ < 0) return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // After binding to port 0 this reports the port the system chose.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

Result<void> UdpSocket::enableBroadcast(bool enable) {
    std::lock_guard lock(fdMutex_);
    if (fd_ < 0) return failure("The socket is not bound", 0);
    int value = enable ? 1 : 0;
    if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0) {
        return failure("Cannot change broadcast");
    }
    return {};
}

Result<void> UdpSocket::beginReceiving() {
    // startThread() succeeds when the thread already runs, so a second call only sets the flag.
    // Nothing clears continuous_ later.
    if (auto started = startThread(); !started) return started;
    continuous_ = true;
    if (!pending_.empty()) {
        MainQueue::async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->deliverPending();
        });
    }
    return {};
}

Result<void> UdpSocket::receiveOnce() {
    if (auto started = startThread(); !started) return started;
    // The arming lasts for one datagram; deliverPending() clears it after each delivery.
    armed_ = true;
    if (!pending_.empty()) {
        // Never inside the caller's stack: handlers arm their next receive from within themselves.
        MainQueue::async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->deliverPending();
        });
    }
    return {};
}

Result<void> UdpSocket::startThread() {
    if (closed_) return failure("The socket is closed", 0);
    if (fd_ < 0) return failure("The socket is not bound", 0);
    // A running thread means one per socket; later calls reuse it.
    if (receiver_.joinable()) return {};
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) return failure("Cannot start receiving");
    try {
        // The thread gets the descriptors by value and only a weak pointer, so it never
        // dereferences this object.
        receiver_ = std::thread(&UdpSocket::receiveLoop, fd_, stopFd_, weak_from_this());
    } catch (const std::system_error& error) {
        ::close(stopFd_);
        // Resetting stopFd_ lets a later call try again from scratch.
        stopFd_ = -1;
        return failure(std::string("Cannot start receiving: ") + error.what(), 0);
    }
    return {};
}

// Runs on the receiving thread. It reads the descriptor only until close() has joined it, and
// never touches the socket object: datagrams travel to the main loop, where it may be gone.
void UdpSocket::receiveLoop(int fd, int stopFd, std::weak_ptr<UdpSocket> owner) {
    // 65536 bytes holds the largest possible UDP payload, so no datagram is cut short.
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the eventfd ends the loop, errors included.
        if (fds[0].revents) return;
        if (fds[1].revents & POLLNVAL) return;
        if (!(fds[1].revents & (POLLIN | POLLERR))) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // MSG_DONTWAIT keeps a readiness report with nothing to read from blocking, which would
        // keep the stop signal unseen.
        ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) continue;  // a pending socket error is cleared by reading it; keep listening
        char host[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
        // Only the n bytes received are copied. Each datagram is its own task, so they reach the
        // main loop in arrival order.
        MainQueue::async([owner, bytes = Data(buffer.begin(), buffer.begin() + n), host = std::string(host),
                          port = ntohs(from.sin_port)]() mutable {
            if (auto self = owner.lock()) self->arrived(std::move(bytes), std::move(host), port);
        });
    }
}

void UdpSocket::arrived(Data datagram, std::string host, std::uint16_t port) {
    if (closed_) return;
    // Beyond kMaxPending waiting datagrams, new ones are dropped.
    if (pending_.size() >= kMaxPending) return;
    pending_.push_back({std::move(datagram), std::move(host), port});
    // With nothing armed, the datagram waits in pending_ for the next receiveOnce() or
    // beginReceiving().
    deliverPending();
}

void UdpSocket::deliverPending() {
    // Keep ourselves alive through the handler, which may drop the last other reference.
    auto self = shared_from_this();
    // closed_ is checked on every pass because the handler may close the socket. In one-shot mode,
    // clearing armed_ stops the loop after exactly one delivery. The handler is copied, so
    // replacing it from inside is harmless.
    while (!closed_ && !pending_.empty() && (continuous_ || armed_)) {
        Datagram next = std::move(pending_.front());
        pending_.pop_front();
        armed_ = false;
        if (auto handler = handler_) handler(next.bytes, next.host, next.port);
    }
}

Result<void> UdpSocket::sendTo(const Data& datagram, const std::string& host, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (!parseIpv4(host, to.sin_addr)) return failure("Not an IPv4 address: " + host, 0);
    std::lock_guard lock(fdMutex_);
    if (closed_ || fd_ < 0) return failure("The socket is not open", 0);
    ssize_t sent =
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent < 0) return failure("Cannot send to " + host + ":" + std::to_string(port));
    // A partial send counts as a failure.
    if (static_cast<std::size_t>(sent) != datagram.size()) return failure("The datagram was cut short", 0);
    return {};
}

void UdpSocket::close() {
    if (closed_) return;
    // closed_ is set first, so datagram tasks already queued are dropped in arrived().
    closed_ = true;
    if (receiver_.joinable()) {
        std::uint64_t one = 1;
        // The eventfd write wakes poll(). The join comes before the socket is closed, so the
        // thread never polls a closed or reused descriptor.
        [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
        receiver_.join();
    }
    if (stopFd_ >= 0) {
        ::close(stopFd_);
        stopFd_ = -1;
    }
    pending_.clear();
    // Closing under the lock means a concurrent sendTo() sees either the open descriptor or -1.
    std::lock_guard lock(fdMutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace kit
