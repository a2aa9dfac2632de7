#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/RunLoop.h"

namespace testing_net {

// A real HTTP server on 127.0.0.1 inside the test process, on a port of its own. Handlers under
// "/hang" wait until release() (or the end of the test), so a test controls when, and whether, an
// answer leaves the server.
class TestHttpServer {
public:
    struct Received {
        std::string method;
        std::string path;
        std::string body;
        std::string contentType;
        httplib::Params params;
    };

    TestHttpServer() {
        // One request per connection: the server closes at once, so stopping it never waits on an idle
        // keep-alive connection of the client.
        server_.set_keep_alive_max_count(1);
        auto hang = [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::unique_lock lock(mutex_);
            ++hanging_;
            wakeLoop();
            released_.wait(lock, [&] { return open_ == false; });
            res.set_content("late answer", "text/plain");
        };
        server_.Get("/hang", hang);
        server_.Post("/hang", hang);
        // The system's httplib listens with its own queue of 5 whatever this build defines, and a
        // burst past it (a screenful of pictures) is turned away; Linux takes a second listen() as
        // the new queue length, so the socket is caught as it is made and listened on again.
        int listener = -1;
        server_.set_socket_options([&listener](int socket) {
            const int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listener = socket;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        server_.set_socket_options([](int) {});  // the capture above ends with this function
        if (port_ > 0) (void)::listen(listener, CPPHTTPLIB_LISTEN_BACKLOG);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    ~TestHttpServer() {
        release();
        // stop() only reaches a server that is already listening; the listening thread may not
        // have got that far in a short test.
        while (!server_.is_running()) std::this_thread::yield();
        server_.stop();
        thread_.join();
    }

    httplib::Server& server() { return server_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Lets every waiting "/hang" handler answer.
    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = false;
        }
        released_.notify_all();
    }

    int hanging() const {
        std::lock_guard lock(mutex_);
        return hanging_;
    }
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::size_t hits(const std::string& path) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& r : received_) n += r.path == path;
        return n;
    }

    // For handlers added by a test: note the request and wake the main loop, which may be waiting
    // in runUntil for exactly this.
    void record(const httplib::Request& req) {
        {
            std::lock_guard lock(mutex_);
            received_.push_back(
                {req.method, req.path, req.body, req.get_header_value("Content-Type"), req.params});
        }
        wakeLoop();
    }

private:
    // runUntil blocks until the loop gets work; a no-op task makes it look at its predicate.
    static void wakeLoop() {
        kit::MainQueue::async([] {});
    }

    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = true;
    int hanging_ = 0;
    std::vector<Received> received_;
};

}  // namespace testing_net
