/*
 * Fetches a picture from an http or https address with libcurl and decodes it, giving null on any
 * failure; PhotoQueue hands work to a background queue.
 */
#include "directory/RemotePicture.h"

#include "kit/foundation/RunLoop.h"
#include "kit/net/Curl.h"
#include "kit/net/ImageLoader.h"

namespace {

// CURLOPT_TIMEOUT takes whole seconds as a long, so any fraction of the loader's limit is dropped.
constexpr long kTimeOutSeconds = static_cast<long>(kit::ImageLoader::kDownloadTimeOutSeconds);

std::size_t collect(char* bytes, std::size_t size, std::size_t count, void* into) {
    auto& data = *static_cast<kit::Data*>(into);
    const std::size_t n = size * count;
    // Returning a count other than n makes libcurl stop with a write error, so a body over the
    // loader's size limit yields null.
    if (data.size() + n > kit::ImageLoader::kDefaultMaxDownloadBytes) return 0;  // ends the transfer
    data.insert(data.end(), bytes, bytes + n);
    return n;
}

}  // namespace

std::shared_ptr<kit::Image> pictureAtAddress(const std::string& address) {
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) return nullptr;
    const auto& loaded = kit::Curl::load();
    if (!loaded) return nullptr;
    const kit::Curl* c = *loaded;
    // The handle is cleaned up on every return path.
    std::unique_ptr<CURL, void (*)(CURL*)> curl(c->curl_easy_init(), c->curl_easy_cleanup);
    if (!curl) return nullptr;
    kit::Data body;
    c->curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    c->curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    c->curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed, but only to http or https, as set above.
    c->curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    c->curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    c->curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    c->curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    c->curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kTimeOutSeconds);
    c->curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = c->curl_easy_perform(curl.get());
    long status = 0;
    c->curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // A transfer error or a status outside 200 to 299 gives null; status stays 0 when no reply
    // came.
    if (code != CURLE_OK || status < 200 || status >= 300) return nullptr;
    return kit::Image::fromData(body);
}

void PhotoQueue::addOperation(std::function<void()> operation) {
    // Returns at once; the operation runs later on the background queue.
    kit::BackgroundQueue::async(std::move(operation));
}
