/*
 * Builds web API addresses from the configured base, starts asynchronous form requests and reads
 * reply envelopes. One helper starts every request, setting its fields, delegate, tag and the
 * ten-second time-out. A signed send runs the values through GetAllParamByDes::SortArray and posts
 * the returned set in that set's order. An unsigned send posts its fields unchanged. The started
 * request goes back to the caller, and its reply arrives through the delegate.
 */
#include "net/WebApi.h"

#include "kit/foundation/Config.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/ui/BlockAlert.h"
#include "net/GetAllParamByDes.h"
#include "net/HttpClient.h"
#include "net/YTJsonDataKit.h"

namespace {
constexpr double kTimeOutSeconds = 10;

std::shared_ptr<kit::HttpRequest> start(const std::string& url, const WebApi::Fields& fields,
                                        std::weak_ptr<kit::HttpRequestDelegate> delegate, int tag) {
    // Fields are set in list order, and the request is started before it is returned.
    auto request = kit::HttpRequest::create(url);
    for (const auto& [name, value] : fields) request->setField(name, value);
    request->setDelegate(std::move(delegate));
    request->setTag(tag);
    request->setTimeOutSeconds(kTimeOutSeconds);
    request->startAsynchronous();
    return request;
}
}  // namespace

std::string WebApi::baseAddress() {
    return kit::Config::shared().webApiBase();
}

std::string WebApi::address(std::string_view path) {
    return baseAddress() + std::string(path);
}

bool WebApi::isOffline() {
    // Status 0 from the shared HTTP client counts as no network; any other status counts as
    // online.
    return HttpClient::sharedInstance().getCurrentNetStatus() == 0;
}

std::shared_ptr<kit::HttpRequest> WebApi::sendSigned(const std::string& path,
                                                     const std::vector<std::optional<std::string>>& values,
                                                     const std::vector<std::string>& names,
                                                     std::weak_ptr<kit::HttpRequestDelegate> delegate,
                                                     int tag, bool absoluteAddress) {
    std::vector<std::string> plain;
    plain.reserve(values.size());
    // Copying stops at the first absent value, so the signer gets only the values before it, but
    // it still gets every name.
    for (const auto& v : values) {
        if (!v) break;
        plain.push_back(*v);
    }
    auto set = GetAllParamByDes::SortArray(plain, names);
    // When the signer gives no set, nothing is sent and the caller gets a null request.
    if (!set) {
        showAlert(webtext::kNoParams);
        return nullptr;
    }
    Fields fields;
    // Fields go out in the order of the set's Array, each with the value the set holds under that
    // name.
    for (const auto& name : set->Array) fields.emplace_back(name, (*set)[name]);
    // With absoluteAddress the path is used as the full address; otherwise it is appended to the
    // configured base.
    return start(absoluteAddress ? path : address(path), fields, std::move(delegate), tag);
}

std::shared_ptr<kit::HttpRequest> WebApi::sendUnsigned(const std::string& path, const Fields& fields,
                                                       std::weak_ptr<kit::HttpRequestDelegate> delegate,
                                                       int tag) {
    return start(address(path), fields, std::move(delegate), tag);
}

std::string WebApi::verifyKeyString() {
    // A missing configuration entry gives the empty text.
    return kit::Config::shared().text("verifyKeyString").value_or("");
}

WebApi::Fields WebApi::verifyStringOnly(const std::string& verifyString) {
    return {{"verifyString", verifyString}};
}

std::optional<kit::Value> WebApi::replyDictionary(const kit::HttpRequest& request) {
    auto json = YTJsonDataKit::jsonWithData(request.responseData());
    // JSON that is not a dictionary, such as an array, is treated the same as bytes that are not
    // JSON.
    if (!json || !json->isDict()) return std::nullopt;
    return json;
}

bool WebApi::succeeded(const kit::Value& reply) {
    // Any "state" whose integer reading is not 1 counts as failure.
    return reply["state"].intValue() == 1;
}

std::string WebApi::message(const kit::Value& reply, std::string_view fallback) {
    const std::string* text = reply["message"].text();
    // An empty message also falls back, so the alert never shows a blank text.
    if (!text || text->empty()) return std::string(fallback);
    return *text;
}

void WebApi::showAlert(const std::string& text) {
    kit::BlockAlert::show(webtext::kTitle, text, webtext::kOK);
}

void WebApi::logFailure(const kit::HttpRequest& request) {
    const auto& error = request.error();
    // A request with no error object logs "(null)".
    kit::Log::write(kit::format("error=%@", error ? error->message : std::string("(null)")));
}
