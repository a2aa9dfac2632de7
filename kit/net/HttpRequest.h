#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Value.h"

namespace kit {

class HttpRequest;

// What a screen implements to hear back from its requests. Every call arrives on the main loop.
// A screen without a failure path keeps the default, so a failed request passes silently.
class HttpRequestDelegate {
public:
    virtual ~HttpRequestDelegate() = default;
    virtual void requestFinished(HttpRequest& request) = 0;
    virtual void requestFailed(HttpRequest& request) { (void)request; }
    // A delegate that reads the answer's body as it arrives says so here; it is then handed every
    // piece, in order, through didReceiveData before requestFinished (responseData() still holds
    // the whole body then). Asked when the request starts.
    virtual bool receivesDataPieces() const { return false; }
    virtual void didReceiveData(HttpRequest& request, const Data& piece) {
        (void)request;
        (void)piece;
    }
};

struct HttpError {
    int code = 0;
    std::string message;
};

// One asynchronous form request. Built and started on the main loop; the transfer runs on the
// network thread and exactly one of finished (any HTTP answer, whatever its status) or failed
// (connection failure, time-out, cancellation) comes back on the main loop. While a request is in
// flight the client keeps it alive, so the issuing screen need not hold it.
//
// With form fields it is a POST of an application/x-www-form-urlencoded body; without any it is a
// GET with no body. Redirects are not followed (a 3xx arrives as finished), only http and https
// are spoken, https verifies the certificate and the host name, and answers above the size cap
// fail as connection failures.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    enum ErrorCode { ConnectionFailure = 1, TimedOut = 2, Cancelled = 4 };
    static constexpr double kDefaultTimeOutSeconds = 10;
    static constexpr std::size_t kDefaultMaxResponseBytes = 16u * 1024 * 1024;
    static constexpr const char* kFormContentType = "application/x-www-form-urlencoded; charset=utf-8";

    using Callback = std::function<void(HttpRequest&)>;

    static std::shared_ptr<HttpRequest> create(std::string url);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    const std::string& url() const { return url_; }

    // Appends a form field; setting a name again removes its earlier field first.
    void setField(const std::string& name, const std::string& value);
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    // The body as sent: name=value pairs joined by "&", both percent-encoded.
    std::string formBody() const;
    // Every byte but A-Z a-z 0-9 "-" "." "_" becomes %XX in upper-case hex (space is %20).
    static std::string percentEncode(std::string_view text);

    // "POST" makes it a POST also without fields (with an empty form body); the default, or any
    // other method, leaves it to the fields as above.
    void setRequestMethod(std::string method) { requestMethod_ = std::move(method); }
    const std::string& requestMethod() const { return requestMethod_; }

    void setTag(int tag) { tag_ = tag; }
    int tag() const { return tag_; }

    void setDelegate(std::weak_ptr<HttpRequestDelegate> delegate);
    std::shared_ptr<HttpRequestDelegate> delegate() const { return delegate_.lock(); }

    // For callers that are not screens; called after the delegate, if both are set.
    void setCompletion(Callback finished, Callback failed = {});

    void setTimeOutSeconds(double seconds) { timeOutSeconds_ = seconds; }
    double timeOutSeconds() const { return timeOutSeconds_; }
    void setMaxResponseBytes(std::size_t bytes) { maxResponseBytes_ = bytes; }
    std::size_t maxResponseBytes() const { return maxResponseBytes_; }
    // Sends and keeps cookies in the process's one cookie jar (pages of the web view); off by
    // default, so web API calls carry none.
    void setUsesCookies(bool uses) { usesCookies_ = uses; }
    bool usesCookies() const { return usesCookies_; }

    // Main loop only. Returns at once; the answer follows on the main loop. Ignored while the
    // request is already in flight.
    void startAsynchronous();
    bool isExecuting() const { return executing_; }
    bool isFinished() const { return done_; }

    // Main loop only. Stops the transfer; the request then fails with Cancelled on the main loop
    // (unless it has no delegate and no completion left). Nothing else arrives afterwards.
    void cancel();
    // Drops the delegate and completions, then cancels: nothing at all arrives afterwards.
    void clearDelegatesAndCancel();
    // Every outstanding request of `delegate` loses its delegate and is cancelled without a
    // callback. Screens call it when they disappear.
    static void cancelRequestsOfDelegate(const HttpRequestDelegate* delegate);

    int responseStatus() const { return responseStatus_; }
    const Data& responseData() const { return responseData_; }
    std::string responseString() const { return std::string(responseData_.begin(), responseData_.end()); }
    const std::optional<HttpError>& error() const { return error_; }
    // The header fields of the answer, names in lower case, in the order received.
    const std::vector<std::pair<std::string, std::string>>& responseHeaders() const { return responseHeaders_; }
    // The value of the first field named `name` (any letter case); empty when there is none.
    std::string responseHeader(std::string_view name) const;

    // The user-facing text for the error code: 1 connection, 2 time-out, 4 cancelled.
    std::string chineseErrorCodeDescription() const;
    static std::string chineseErrorCodeDescription(int code);

private:
    friend class HttpSession;
    explicit HttpRequest(std::string url);

    std::string url_;
    std::vector<std::pair<std::string, std::string>> fields_;
    std::string requestMethod_;
    int tag_ = 0;
    std::weak_ptr<HttpRequestDelegate> delegate_;
    const HttpRequestDelegate* delegateKey_ = nullptr;  // compared only, never dereferenced
    Callback finished_;
    Callback failed_;
    double timeOutSeconds_ = kDefaultTimeOutSeconds;
    std::size_t maxResponseBytes_ = kDefaultMaxResponseBytes;
    bool usesCookies_ = false;

    bool executing_ = false;
    bool done_ = false;
    std::uint64_t transferId_ = 0;
    RunLoop::TimerId timeOutTimer_ = 0;

    int responseStatus_ = 0;
    Data responseData_;
    std::vector<std::pair<std::string, std::string>> responseHeaders_;
    std::optional<HttpError> error_;
};

}  // namespace kit
