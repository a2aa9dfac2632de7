#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

namespace kit {

// An IPv4 UDP socket whose datagrams arrive on the main loop.
//
// A background thread waits for datagrams (poll) and hands each, with the sender's address and
// port, to the main loop. Two ways to take them: beginReceiving() delivers every datagram;
// receiveOnce() delivers one per call (later ones wait in order until the next call), for callers
// that arm one receive at a time. sendTo() may be called from any thread. close() stops the thread
// and is safe to call twice and from the destructor, so dropping the last reference frees the port.
class UdpSocket : public std::enable_shared_from_this<UdpSocket> {
public:
    using ReceiveHandler =
        std::function<void(const Data& datagram, const std::string& host, std::uint16_t port)>;

    static std::shared_ptr<UdpSocket> create();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Main loop. Binds to `address` (dotted IPv4 text; "0.0.0.0" for every interface) and `port`
    // (0 picks a free one), with SO_REUSEADDR. A failure says why.
    Result<void> bind(std::uint16_t port, const std::string& address = "0.0.0.0");
    std::uint16_t localPort() const;
    Result<void> enableBroadcast(bool enable);

    // Main loop. The handler runs on the main loop.
    void setReceiveHandler(ReceiveHandler handler) { handler_ = std::move(handler); }
    Result<void> beginReceiving();
    Result<void> receiveOnce();

    // Any thread. `host` is dotted IPv4 text.
    Result<void> sendTo(const Data& datagram, const std::string& host, std::uint16_t port);

    void close();
    bool isClosed() const { return closed_; }

    // Datagrams held back because no receive was armed are capped; beyond it new ones are dropped,
    // as a full socket buffer would.
    static constexpr std::size_t kMaxPending = 256;

private:
    UdpSocket() = default;
    Result<void> startThread();
    void arrived(Data datagram, std::string host, std::uint16_t port);
    void deliverPending();
    static void receiveLoop(int fd, int stopFd, std::weak_ptr<UdpSocket> owner);

    struct Datagram {
        Data bytes;
        std::string host;
        std::uint16_t port;
    };

    mutable std::mutex fdMutex_;  // guards fd_ against a send from another thread during close()
    int fd_ = -1;
    int stopFd_ = -1;
    std::thread receiver_;
    std::atomic<bool> closed_{false};

    ReceiveHandler handler_;
    bool continuous_ = false;
    bool armed_ = false;
    std::deque<Datagram> pending_;
};

}  // namespace kit
