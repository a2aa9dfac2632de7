#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/net/HttpRequest.h"

namespace kit {

// The engine behind HttpRequest: one network thread driving libcurl's multi interface, and on the
// main loop the table of requests in flight (which keeps them alive until their one callback).
// Only HttpRequest talks to it.
class HttpSession {
public:
    static HttpSession& shared();
    // The session if one was made, else nothing: what only concerns requests already made (ending
    // them) must not make one, which loads libcurl and starts the network thread.
    static HttpSession* existing();
    // For the end of main: ends the transfers under way, unanswered, and the network thread. The
    // process's exit handlers free what a transfer uses (OpenSSL's state, whichever library set
    // it up first), so the thread may not run while they do. Later requests are never made, and a
    // session made later starts no thread.
    static void stop();
    // While held, the network thread waits before it loads libcurl, and the requests made meanwhile
    // wait their turn. The app's launch holds it: the loading takes the dynamic loader's lock for
    // milliseconds (two dozen libraries), and the launch's own first uses of that lock (a thread's
    // first thread-local object, a thread started) would wait for it, and the first frame with them.
    static void holdLibraryLoading();
    // Ahead: libcurl is loaded at once, so the next request does not wait for it. WhenNeeded (a run
    // that quits): only once a request that is still wanted waits for it.
    enum class Loading { Ahead, WhenNeeded };
    static void releaseLibraryLoading(Loading loading = Loading::Ahead);

    // Main loop only.
    void start(const std::shared_ptr<HttpRequest>& request);
    void cancel(HttpRequest& request, int errorCode, bool notify);
    void cancelRequestsOfDelegate(const HttpRequestDelegate* delegate);
    // Ends every request without a callback: the app that sent them is gone (a simulated run ended).
    void cancelAll();
    std::size_t requestsInFlight() const { return inFlight_.size(); }

private:
    struct Transfer;
    class Worker;

    HttpSession();
    void complete(std::uint64_t id, int status, Data body, std::vector<std::pair<std::string, std::string>> headers,
                  std::optional<HttpError> error);
    static void deliver(const std::shared_ptr<HttpRequest>& request);
    // A piece of the body of a request whose delegate reads it as it arrives.
    void receive(std::uint64_t id, const Data& piece);

    struct Entry {
        std::shared_ptr<HttpRequest> request;
        std::shared_ptr<Transfer> transfer;  // none for a request refused before reaching curl
    };
    std::map<std::uint64_t, Entry> inFlight_;
    std::uint64_t nextId_ = 1;
    Worker* worker_;
};

}  // namespace kit
