/*
 * Talks to a back office on the loopback address over HTTP, through libcurl as kit::Curl::load
 * provides it. at checks a HOST:PORT address and builds a BackOffice from it. send posts a
 * command's words as a JSON array to /admin/command and turns the reply into a dictionary Value. A
 * reply counts only when "ok" is true. Every failure comes back as a Result carrying a message
 * that can be shown to the user.
 */
#include "kit/shell/BackOffice.h"

#include "kit/foundation/Json.h"
#include "kit/net/Curl.h"

#include <cstdlib>
#include <memory>

namespace kit {

namespace {
// This is libcurl's write callback: it appends each chunk to the std::string given as WRITEDATA.
// Returning anything other than size*count would make curl stop the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}
}  // namespace

Result<BackOffice> BackOffice::at(const std::string& address) {
    // The last ':' splits host from port, so "localhost:8080" gives "localhost" and "8080". A port
    // such as "8080x" is caught by strtol's end pointer, and "0" or "70000" by the range check.
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) return fail("a back office is HOST:PORT, not " + address);
    const std::string host = address.substr(0, colon), port = address.substr(colon + 1);
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || number < 1 || number > 65535)
        return fail("a back office is HOST:PORT, not " + address);
    // Only the name "localhost" or a host starting with "127." passes. An empty host, as in
    // ":8080", fails here.
    if (host != "localhost" && host.rfind("127.", 0) != 0)
        return fail("the back office must be on this machine (127.x.x.x or localhost), not " + host);
    return BackOffice(address);
}

Result<Value> BackOffice::send(const std::vector<std::string>& words, const std::string& token) const {
    Value::Array list(words.begin(), words.end());
    const std::string body = Json::write(Value(list));
    const auto& loaded = kit::Curl::load();
    if (!loaded) return fail(loaded.error());
    const kit::Curl* c = *loaded;
    // curl_easy_cleanup frees the easy handle on every return below.
    std::unique_ptr<CURL, void (*)(CURL*)> curl(c->curl_easy_init(), c->curl_easy_cleanup);
    if (!curl) return fail("no HTTP client");
    const std::string url = "http://" + address_ + "/admin/command";
    std::string reply;
    // The header list is built before the request and freed only after curl_easy_perform, because
    // the transfer reads it.
    curl_slist* headers = c->curl_slist_append(nullptr, "Content-Type: application/json");
    if (!token.empty()) headers = c->curl_slist_append(headers, ("X-Admin-Token: " + token).c_str());
    c->curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    c->curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    c->curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    c->curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    c->curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    c->curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    // A NOPROXY value of "*" keeps any proxy set in the environment from being used for this
    // loopback address.
    c->curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    c->curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L);
    c->curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
    // NOSIGNAL keeps libcurl's timeouts from using signals.
    c->curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = c->curl_easy_perform(curl.get());
    c->curl_slist_free_all(headers);
    if (code != CURLE_OK)
        return fail("no back office answers on " + address_ + ": " + c->curl_easy_strerror(code));
    auto answer = Json::read(reply);
    if (!answer || !answer->isDict())
        return fail("the back office answered something other than JSON: " + reply);
    // Only a JSON true passes. A missing "ok", "ok": 1 and "ok": false all count as refusals,
    // reported with "error" or with "no reason given".
    if (!(*answer)["ok"].isBool() || !(*answer)["ok"].boolValue()) {
        const std::string why = (*answer)["error"].textOr("no reason given");
        return fail("the back office refused: " + why);
    }
    return *answer;
}

}  // namespace kit
