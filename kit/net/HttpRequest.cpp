/*
 * Builds one form request and hands its starting and cancelling to the shared HttpSession, which
 * fills in the response fields and calls back. Fields keep their insertion order; the same order
 * appears in the encoded body.
 */
#include "kit/net/HttpRequest.h"

#include <algorithm>

#include "kit/net/HttpSession.h"

namespace kit {

HttpRequest::HttpRequest(std::string url) : url_(std::move(url)) {}

HttpRequest::~HttpRequest() = default;

std::shared_ptr<HttpRequest> HttpRequest::create(std::string url) {
    return std::shared_ptr<HttpRequest>(new HttpRequest(std::move(url)));
}

void HttpRequest::setField(const std::string& name, const std::string& value) {
    // Setting a name again moves it to the end: fields a=1,b=2 then setField("a","3") leave
    // b=2,a=3.
    std::erase_if(fields_, [&](const auto& field) { return field.first == name; });
    fields_.emplace_back(name, value);
}

std::string HttpRequest::percentEncode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // c is unsigned, so both halves index 0..15: a space (0x20) becomes "%20", byte 0xE4
            // becomes "%E4".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string HttpRequest::formBody() const {
    std::string body;
    for (const auto& [name, value] : fields_) {
        if (!body.empty()) body.push_back('&');
        body += percentEncode(name);
        body.push_back('=');
        body += percentEncode(value);
    }
    return body;
}

void HttpRequest::setDelegate(std::weak_ptr<HttpRequestDelegate> delegate) {
    delegate_ = std::move(delegate);
    // The raw address is kept so cancelRequestsOfDelegate can still match it after the delegate is
    // gone; an already expired pointer leaves it null.
    auto strong = delegate_.lock();
    delegateKey_ = strong.get();
}

void HttpRequest::setCompletion(Callback finished, Callback failed) {
    finished_ = std::move(finished);
    failed_ = std::move(failed);
}

void HttpRequest::startAsynchronous() {
    // executing_ is set by HttpSession::start, so a second start while in flight does nothing.
    if (executing_) return;
    HttpSession::shared().start(shared_from_this());
}

void HttpRequest::cancel() {
    HttpSession::shared().cancel(*this, Cancelled, true);
}

void HttpRequest::clearDelegatesAndCancel() {
    delegate_.reset();
    delegateKey_ = nullptr;
    finished_ = nullptr;
    failed_ = nullptr;
    // With notify false the session drops the completions and answers nothing.
    HttpSession::shared().cancel(*this, Cancelled, false);
}

void HttpRequest::cancelRequestsOfDelegate(const HttpRequestDelegate* delegate) {
    HttpSession::shared().cancelRequestsOfDelegate(delegate);
}

std::string HttpRequest::responseHeader(std::string_view name) const {
    // Only the asked name is lower-cased, since stored names already are: "Content-Type" matches
    // "content-type".
    auto lower = [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    for (const auto& [field, value] : responseHeaders_) {
        if (field.size() == name.size() &&
            std::equal(field.begin(), field.end(), name.begin(), [&](char a, char b) { return a == lower(b); }))
            return value;
    }
    return {};
}

std::string HttpRequest::chineseErrorCodeDescription(int code) {
    switch (code) {
        case ConnectionFailure:
            return "连接出错,请检查是否已接入网络连接,或者换个接入点再试试";
        case TimedOut:
            return "连接超时,请稍后重试";
        case Cancelled:
            return "已取消连接";
        default:
            return "未知错误";
    }
}

std::string HttpRequest::chineseErrorCodeDescription() const {
    // A request with no error gives code 0, which falls to the default text.
    return chineseErrorCodeDescription(error_ ? error_->code : 0);
}

}  // namespace kit
