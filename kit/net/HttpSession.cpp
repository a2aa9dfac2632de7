#include "kit/net/HttpSession.h"

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/net/Curl.h"

namespace kit {

namespace {

bool hasHttpScheme(const std::string& url) {
    auto startsWith = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace

// What the network thread needs of one request. The inputs are fixed before the hand-over; only
// `abort` is written from the main loop afterwards.
struct HttpSession::Transfer {
    std::uint64_t id = 0;
    std::string url;
    std::string body;
    bool post = false;
    bool cookies = false;
    bool pieces = false;  // each piece of the body also goes to the main loop as it arrives
    std::size_t maxBytes = 0;
    std::atomic<bool> abort{false};

    // Network thread only.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Data received;
    std::vector<std::pair<std::string, std::string>> fields;  // of the last answer
    bool tooLarge = false;
    char errorText[CURL_ERROR_SIZE] = {};
};

namespace {
// Whether the launch holds libcurl's loading back (see holdLibraryLoading).
struct LoadingHold {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    bool ahead = true;  // whether libcurl is loaded with no request waiting
};
LoadingHold& loadingHold() {
    static auto* hold = new LoadingHold;  // never destroyed: the network thread may wait on it
    return *hold;
}
}  // namespace

void HttpSession::holdLibraryLoading() {
    std::lock_guard lock(loadingHold().mutex);
    loadingHold().held = true;
}

void HttpSession::releaseLibraryLoading(Loading loading) {
    {
        std::lock_guard lock(loadingHold().mutex);
        loadingHold().held = false;
        loadingHold().ahead = loading == Loading::Ahead;
    }
    loadingHold().released.notify_all();
}

class HttpSession::Worker {
public:
    // libcurl is loaded by the network thread, so that neither the start nor the main loop waits
    // for it; what comes meanwhile waits in pending_. Without the thread (none may start once the
    // session was stopped, or none could) nothing is ever sent.
    explicit Worker(bool mayStart) {
        if (!mayStart) return;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            loadError_ = "No HTTP client: its thread could not be started";
        }
    }

    // Ends the transfers under way without an answer and joins the thread; what is added later is
    // never made.
    void stop() {
        {
            std::lock_guard lock(loadingHold().mutex);  // seen by a thread waiting for the release
            stopping_ = true;
        }
        loadingHold().released.notify_all();
        wake();
        if (thread_.joinable()) thread_.join();
    }

    void add(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex_);
            if (!loadError_.empty()) {
                refuse(*transfer, loadError_);
                return;
            }
            pending_.push_back(std::move(transfer));
            if (multi_) curl_->curl_multi_wakeup(multi_);
        }
        // A thread that waits to load libcurl until a request wants it looks again (taking the
        // lock first: it cannot miss the call between its look and its wait).
        { std::lock_guard lock(loadingHold().mutex); }
        loadingHold().released.notify_all();
    }

    // The transfer's abort flag is already set; make the thread look at it now.
    void wake() {
        std::lock_guard lock(mutex_);
        if (multi_) curl_->curl_multi_wakeup(multi_);
    }

private:
    static size_t onData(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        if (t->abort) return 0;
        if (t->received.size() + n > t->maxBytes) {
            t->tooLarge = true;
            return 0;  // makes curl stop with a write error
        }
        t->received.insert(t->received.end(), data, data + n);
        if (t->pieces && n > 0) {
            // Posted before the answer itself (report), so every piece is in before the end.
            MainQueue::async(
                [id = t->id, piece = Data(data, data + n)] { HttpSession::shared().receive(id, piece); });
        }
        return n;
    }

    // One header line; a new status line (after a "100 Continue") starts the fields afresh.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            t->fields.clear();
            return n;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || t->fields.size() >= 200) return n;
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto start = line.find_first_not_of(" \t", colon + 1);
        t->fields.emplace_back(std::move(name), start == std::string::npos ? "" : line.substr(start));
        return n;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Transfer*>(user)->abort ? 1 : 0;
    }

    bool begin(const std::shared_ptr<Transfer>& t) {
        CURL* easy = curl_->curl_easy_init();
        if (!easy) return false;
        t->easy = easy;
        curl_->curl_easy_setopt(easy, CURLOPT_URL, t->url.c_str());
        curl_->curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_->curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // A redirect could carry the form (and its identity fields) to another host; the app's
        // server never redirects, so a 3xx is handed to the caller as it is.
        curl_->curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_->curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_->curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_->curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Loopback never goes through a proxy from the environment.
        curl_->curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_->curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxBytes));
        curl_->curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::onData);
        curl_->curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        curl_->curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_->curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
        curl_->curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
        curl_->curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
        curl_->curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        if (t->cookies) {
            curl_->curl_easy_setopt(easy, CURLOPT_SHARE, share_);
            curl_->curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine, no file
        }
        curl_->curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorText);
        curl_->curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        if (t->post) {
            t->headers = curl_->curl_slist_append(
                t->headers, "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
            // Large forms (photo uploads) would otherwise wait for a "100 Continue" first.
            t->headers = curl_->curl_slist_append(t->headers, "Expect:");
            curl_->curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
            curl_->curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_->curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(t->body.size()));
            curl_->curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->body.c_str());
        } else {
            curl_->curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        if (curl_->curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            end(*t);
            return false;
        }
        return true;
    }

    void end(Transfer& t) {
        if (t.easy) {
            curl_->curl_multi_remove_handle(multi_, t.easy);
            curl_->curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        if (t.headers) {
            curl_->curl_slist_free_all(t.headers);
            t.headers = nullptr;
        }
    }

    void report(Transfer& t, CURLcode result) {
        if (t.abort) return;  // the main loop has already answered the caller
        int status = 0;
        std::optional<HttpError> error;
        if (result == CURLE_OK) {
            long code = 0;
            curl_->curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
            status = static_cast<int>(code);
        } else if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            error = HttpError{HttpRequest::ConnectionFailure,
                              "The response is larger than " + std::to_string(t.maxBytes) + " bytes"};
        } else if (result == CURLE_OPERATION_TIMEDOUT) {
            error = HttpError{HttpRequest::TimedOut, "The request timed out"};
        } else {
            std::string message = curl_->curl_easy_strerror(result);
            if (t.errorText[0]) message += std::string(": ") + t.errorText;
            error = HttpError{HttpRequest::ConnectionFailure, std::move(message)};
        }
        MainQueue::async([id = t.id, status, body = std::move(t.received), headers = std::move(t.fields),
                          error = std::move(error)]() mutable {
            HttpSession::shared().complete(id, status, std::move(body), std::move(headers), std::move(error));
        });
    }

    // Answers on the main loop that the transfer was never made.
    static void refuse(Transfer& t, const std::string& why) {
        MainQueue::async([id = t.id, why] {
            HttpSession::shared().complete(id, 0, {}, {}, HttpError{HttpRequest::ConnectionFailure, why});
        });
    }

    void run() {
        {
            std::unique_lock lock(loadingHold().mutex);
            loadingHold().released.wait(lock, [this] {
                return stopping_ || (!loadingHold().held && (loadingHold().ahead || wanted()));
            });
        }
        if (!stopping_ && begun()) loop();  // stopped first: what waits goes unanswered, as in the loop
    }

    // Whether a request that waits is still wanted (a cancelled one needs no libcurl).
    bool wanted() {
        std::lock_guard lock(mutex_);
        for (const auto& t : pending_) {
            if (!t->abort) return true;
        }
        return false;
    }

    // Loads libcurl and makes the multi handle; false (and every request refused) without it.
    bool begun() {
        const auto& loaded = Curl::load();
        if (!loaded) {
            std::lock_guard lock(mutex_);
            loadError_ = "No HTTP client: " + loaded.error();
            for (auto& t : pending_) refuse(*t, loadError_);
            pending_.clear();
            return false;
        }
        // Set up before the lock is taken: the TLS library's start-up is slow, and the main loop
        // adding its next request must not wait for it.
        const Curl* curl = *loaded;
        curl->curl_global_init(CURL_GLOBAL_DEFAULT);
        CURLM* multi = curl->curl_multi_init();
        share_ = curl->curl_share_init();
        // One cookie jar for the process; every easy handle lives on this thread, so it needs no lock.
        curl->curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        std::lock_guard lock(mutex_);
        curl_ = curl;
        multi_ = multi;
        return true;
    }

    void loop() {
        std::vector<std::shared_ptr<Transfer>> active;
        while (!stopping_) {
            std::deque<std::shared_ptr<Transfer>> fresh;
            {
                std::lock_guard lock(mutex_);
                fresh.swap(pending_);
            }
            for (auto& t : fresh) {
                if (t->abort) continue;
                if (begin(t)) {
                    active.push_back(std::move(t));
                } else {
                    report(*t, CURLE_OUT_OF_MEMORY);
                }
            }
            // Cancelled and timed-out transfers leave curl here, on its own thread.
            for (auto it = active.begin(); it != active.end();) {
                if ((*it)->abort) {
                    end(**it);
                    it = active.erase(it);
                } else {
                    ++it;
                }
            }
            int running = 0;
            curl_->curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_->curl_multi_info_read(multi_, &queued)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* raw = nullptr;
                curl_->curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&raw));
                CURLcode result = msg->data.result;
                for (auto it = active.begin(); it != active.end(); ++it) {
                    if (it->get() != raw) continue;
                    report(**it, result);
                    end(**it);
                    active.erase(it);
                    break;
                }
            }
            curl_->curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        for (auto& t : active) end(*t);
    }

    const Curl* curl_ = nullptr;  // set with multi_, before the thread takes a transfer
    std::string loadError_;       // why libcurl could not be loaded
    CURLM* multi_ = nullptr;      // under mutex_ until set
    CURLSH* share_ = nullptr;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Transfer>> pending_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

namespace {
std::atomic<HttpSession*> gSession{nullptr};  // made on first use; never destroyed
std::atomic<bool> gStopped{false};
}  // namespace

HttpSession::HttpSession() {
    // Never destroyed: stop() ends its thread, static teardown may not.
    worker_ = new Worker(/*mayStart*/ !gStopped);
}

HttpSession& HttpSession::shared() {
    static HttpSession* session = gSession = new HttpSession;
    return *session;
}

HttpSession* HttpSession::existing() {
    return gSession;
}

void HttpSession::stop() {
    gStopped = true;
    if (HttpSession* session = gSession) session->worker_->stop();
}

void HttpSession::start(const std::shared_ptr<HttpRequest>& request) {
    std::uint64_t id = nextId_++;
    request->transferId_ = id;
    request->executing_ = true;
    request->done_ = false;
    request->responseStatus_ = 0;
    request->responseData_.clear();
    request->responseHeaders_.clear();
    request->error_.reset();

    Entry entry{request, nullptr};
    if (!hasHttpScheme(request->url_)) {
        inFlight_[id] = std::move(entry);
        // Refused without touching the network, but still answered on a later turn of the loop,
        // so the caller sees the same order of events as for any other failure.
        MainQueue::async([id] {
            HttpSession::shared().complete(
                id, 0, {}, {},
                HttpError{HttpRequest::ConnectionFailure, "Only http and https addresses are supported"});
        });
        return;
    }

    auto transfer = std::make_shared<Transfer>();
    transfer->id = id;
    transfer->url = request->url_;
    transfer->post = !request->fields_.empty() || request->requestMethod_ == "POST";
    transfer->cookies = request->usesCookies_;
    if (auto delegate = request->delegate_.lock()) transfer->pieces = delegate->receivesDataPieces();
    transfer->body = request->formBody();
    transfer->maxBytes = request->maxResponseBytes_;
    entry.transfer = transfer;
    inFlight_[id] = std::move(entry);

    double timeOut =
        request->timeOutSeconds_ > 0 ? request->timeOutSeconds_ : HttpRequest::kDefaultTimeOutSeconds;
    request->timeOutTimer_ = RunLoop::main().schedule(timeOut, [id] {
        auto& session = HttpSession::shared();
        auto it = session.inFlight_.find(id);
        if (it == session.inFlight_.end()) return;
        it->second.request->timeOutTimer_ = 0;
        session.cancel(*it->second.request, HttpRequest::TimedOut, true);
    });
    worker_->add(std::move(transfer));
}

void HttpSession::cancelAll() {
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (auto& [id, entry] : inFlight_) requests.push_back(entry.request);
    for (auto& request : requests) cancel(*request, HttpRequest::Cancelled, false);
}

void HttpSession::cancel(HttpRequest& request, int errorCode, bool notify) {
    auto it = inFlight_.find(request.transferId_);
    if (it == inFlight_.end() || !request.executing_) return;
    Entry entry = std::move(it->second);
    inFlight_.erase(it);
    if (entry.transfer) {
        entry.transfer->abort = true;
        worker_->wake();
    }
    if (request.timeOutTimer_) {
        RunLoop::main().cancel(request.timeOutTimer_);
        request.timeOutTimer_ = 0;
    }
    request.executing_ = false;
    request.done_ = true;
    request.error_ = HttpError{errorCode, errorCode == HttpRequest::TimedOut ? "The request timed out"
                                                                             : "The request was cancelled"};
    if (!notify) {
        request.finished_ = nullptr;
        request.failed_ = nullptr;
        return;
    }
    if (errorCode == HttpRequest::TimedOut) {
        // Already on a timer turn of the main loop: answer now.
        deliver(entry.request);
        return;
    }
    // A cancel is answered on a later turn, never inside the caller's own stack; a restart in
    // between makes this answer stale.
    std::uint64_t id = request.transferId_;
    MainQueue::async([request = entry.request, id] {
        if (request->transferId_ == id && !request->executing_) deliver(request);
    });
}

void HttpSession::cancelRequestsOfDelegate(const HttpRequestDelegate* delegate) {
    if (!delegate) return;
    std::vector<std::shared_ptr<HttpRequest>> matching;
    for (auto& [id, entry] : inFlight_) {
        if (entry.request->delegateKey_ == delegate) matching.push_back(entry.request);
    }
    for (auto& request : matching) request->clearDelegatesAndCancel();
}

void HttpSession::complete(std::uint64_t id, int status, Data body,
                           std::vector<std::pair<std::string, std::string>> headers,
                           std::optional<HttpError> error) {
    auto it = inFlight_.find(id);
    if (it == inFlight_.end()) return;  // cancelled or timed out meanwhile
    auto request = std::move(it->second.request);
    inFlight_.erase(it);
    if (request->timeOutTimer_) {
        RunLoop::main().cancel(request->timeOutTimer_);
        request->timeOutTimer_ = 0;
    }
    request->executing_ = false;
    request->done_ = true;
    request->responseStatus_ = status;
    request->responseData_ = std::move(body);
    request->responseHeaders_ = std::move(headers);
    request->error_ = std::move(error);
    deliver(request);
}

void HttpSession::receive(std::uint64_t id, const Data& piece) {
    auto it = inFlight_.find(id);
    if (it == inFlight_.end()) return;  // cancelled or timed out meanwhile: nothing more arrives
    auto request = it->second.request;  // kept while its delegate reads the piece
    if (auto delegate = request->delegate_.lock()) delegate->didReceiveData(*request, piece);
}

void HttpSession::deliver(const std::shared_ptr<HttpRequest>& request) {
    bool failed = request->error_.has_value();
    if (auto delegate = request->delegate_.lock()) {
        if (failed) {
            delegate->requestFailed(*request);
        } else {
            delegate->requestFinished(*request);
        }
    }
    // Copied first: the callback may reset the request's completions, or drop the last other
    // reference to what it captured.
    if (auto callback = failed ? request->failed_ : request->finished_) callback(*request);
    // Completions often capture the request itself; drop them so nothing keeps it alive, unless a
    // callback started it again.
    if (!request->executing_) {
        request->finished_ = nullptr;
        request->failed_ = nullptr;
    }
}

}  // namespace kit
