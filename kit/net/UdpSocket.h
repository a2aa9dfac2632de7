#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
    // (0 picks a free one), with SO_REUSEADDR. On failure `error` gets the reason.
    bool bind(std::uint16_t port, const std::string& address = "0.0.0.0", std::string* error = nullptr);
    std::uint16_t localPort() const;
    bool enableBroadcast(bool enable, std::string* error = nullptr);

    // Main loop. The handler runs on the main loop.
    void setReceiveHandler(ReceiveHandler handler) { handler_ = std::move(handler); }
    bool beginReceiving(std::string* error = nullptr);
    bool receiveOnce(std::string* error = nullptr);

    // Any thread. `host` is dotted IPv4 text.
    bool sendTo(const Data& datagram, const std::string& host, std::uint16_t port,
                std::string* error = nullptr);

    void close();
    bool isClosed() const { return closed_; }

    // Datagrams held back because no receive was armed are capped; beyond it new ones are dropped,
    // as a full socket buffer would.
    static constexpr std::size_t kMaxPending = 256;

private:
    UdpSocket() = default;
    bool startThread(std::string* error);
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
