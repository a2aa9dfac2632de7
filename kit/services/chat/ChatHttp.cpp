/*
 * Blocking http(s) file transfers for a background thread: put streams a local file to an upload
 * address, and get streams a download into a temporary file that is renamed into place only on
 * success. Both set their shared options through common and run through perform, which drives the
 * easy handle on a multi handle of its own so that a Cutoff can wake and end it. The Cutoff's
 * mutex guards its cut flag and its set of running multi handles; enter and leave bracket each
 * transfer, so cut reaches every transfer running at that moment and refuses later ones.
 */
#include "kit/services/chat/ChatHttp.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kit/foundation/Files.h"
#include "kit/net/Curl.h"

namespace kit {
namespace {

struct Download {
    std::FILE* file = nullptr;
    long written = 0;
    long limit = 0;
};

// libcurl's write callback: returning fewer bytes than it was given makes libcurl stop the
// transfer. With limit 1000 and 900 written, a 200-byte chunk gives 1100 and ends the transfer
// before any of that chunk is written.
std::size_t writeChunk(char* data, std::size_t size, std::size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const std::size_t bytes = size * count;
    if (download->written + static_cast<long>(bytes) > download->limit) return 0;  // over the cap: abort
    download->written += static_cast<long>(bytes);
    return std::fwrite(data, 1, bytes, download->file);
}

// Only http and https are allowed, for the first address and for each of at most three redirects.
// The transfer gets ten seconds to connect and sixty in all, and libcurl uses no signals, as a
// program with several threads needs.
void common(const Curl* c, CURL* curl, const std::string& url) {
    c->curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    c->curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    c->curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    c->curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    c->curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
    c->curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    c->curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    c->curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

}  // namespace

// Wakes each running transfer's poll, so its loop in perform sees the cut at once instead of up to
// a second later.
void ChatHttp::Cutoff::cut() {
    std::lock_guard lock(mutex_);
    cut_ = true;
    // A transfer is running only once libcurl has been loaded.
    if (running_.empty()) return;
    const Curl* c = *Curl::load();
    for (void* multi : running_) c->curl_multi_wakeup(static_cast<CURLM*>(multi));
}

bool ChatHttp::Cutoff::isCut() const {
    std::lock_guard lock(mutex_);
    return cut_;
}

// Takes the same lock as cut, so a transfer is either refused here or already in running_ when cut
// wakes it; it is never missed between the two.
bool ChatHttp::Cutoff::enter(void* multi) {
    std::lock_guard lock(mutex_);
    if (cut_) return false;
    running_.insert(multi);
    return true;
}

void ChatHttp::Cutoff::leave(void* multi) {
    std::lock_guard lock(mutex_);
    running_.erase(multi);
}

// Runs one transfer, woken at once when its owner's cutoff is cut.
int ChatHttp::perform(void* easy, Cutoff& cutoff) {
    CURL* curl = static_cast<CURL*>(easy);
    const Curl* c = *Curl::load();  // the caller has loaded it
    // Running the easy handle on a multi handle lets curl_multi_poll wait with a time-out and lets
    // curl_multi_wakeup interrupt that wait.
    CURLM* multi = c->curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (!cutoff.enter(multi)) {
        c->curl_multi_cleanup(multi);
        return CURLE_ABORTED_BY_CALLBACK;
    }
    c->curl_multi_add_handle(multi, curl);
    // Keeps this value when the loop leaves on a cut, which put and get report as a transfer cut
    // short.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        int running = 0;
        if (c->curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        if (CURLMsg* message = c->curl_multi_info_read(multi, &queued);
            message && message->msg == CURLMSG_DONE) {
            result = message->data.result;
            break;
        }
        // The cut is checked both before and after the wait, which lasts at most 1000 ms, so one
        // landing during curl_multi_perform or one that wakes the poll is seen at once.
        if (cutoff.isCut()) break;
        c->curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (cutoff.isCut()) break;
    }
    // Leaves the cutoff before the multi handle is freed; cut holds the same mutex while it wakes
    // handles, so it never wakes a freed one.
    cutoff.leave(multi);
    c->curl_multi_remove_handle(multi, curl);
    c->curl_multi_cleanup(multi);
    return result;
}

bool ChatHttp::isFetchable(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::optional<ChatError> ChatHttp::put(const std::string& url,
                                       const std::vector<std::pair<std::string, std::string>>& headers,
                                       const std::string& filePath, const std::string& contentType,
                                       Cutoff& cutoff) {
    if (!isFetchable(url)) return ChatError{ChatError::kAttachment, "the upload address is not http(s)"};
    std::FILE* file = std::fopen(filePath.c_str(), "rb");
    if (!file) return ChatError{ChatError::kAttachment, "the attachment is missing"};
    std::error_code error;
    const auto size = std::filesystem::file_size(filePath, error);
    const auto& loaded = Curl::load();
    if (!loaded) {
        std::fclose(file);
        return ChatError{ChatError::kNetwork, loaded.error()};
    }
    const Curl* c = *loaded;
    CURL* curl = c->curl_easy_init();
    curl_slist* list = nullptr;
    list = c->curl_slist_append(list, ("Content-Type: " + contentType).c_str());
    // The upload server never answers "100 Continue": asked to, curl holds the body back for a
    // second before sending it anyway, and a picture (two uploads) took two seconds longer.
    list = c->curl_slist_append(list, "Expect:");
    for (const auto& [name, value] : headers) {
        // Header values from the server never add lines of their own.
        if (name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            continue;
        list = c->curl_slist_append(list, (name + ": " + value).c_str());
    }
    common(c, curl, url);
    c->curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    c->curl_easy_setopt(curl, CURLOPT_READDATA, file);
    c->curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(error ? 0 : size));
    c->curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    const auto code = static_cast<CURLcode>(perform(curl, cutoff));
    long status = 0;
    c->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    c->curl_easy_cleanup(curl);
    c->curl_slist_free_all(list);
    std::fclose(file);
    // A transport error leaves the status meaningless, so only a completed transfer is judged by
    // its HTTP status; here any 2xx counts as accepted.
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return ChatError{ChatError::kNetwork, "the transfer was cut short"};
    if (code != CURLE_OK) return ChatError{ChatError::kNetwork, c->curl_easy_strerror(code)};
    if (status < 200 || status >= 300)
        return ChatError{ChatError::kAttachment, "upload refused with HTTP " + std::to_string(status)};
    return std::nullopt;
}

std::optional<ChatError> ChatHttp::get(const std::string& url, const std::string& filePath, long maxBytes,
                                       Cutoff& cutoff) {
    if (!isFetchable(url)) return ChatError{ChatError::kAttachment, "the attachment address is not http(s)"};
    // Its owner gone, a download makes no folder: it may be one a test has just removed.
    if (cutoff.isCut()) return ChatError{ChatError::kNetwork, "the transfer was cut short"};
    const auto& loaded = Curl::load();
    if (!loaded) return ChatError{ChatError::kNetwork, loaded.error()};
    const Curl* c = *loaded;
    std::error_code ignored;
    (void)Files::makePrivateFolders(std::filesystem::path(filePath).parent_path().string());
    // Named as the app's temporaries are: one a killed app left is removed at the next start.
    const std::string temporary = Files::temporaryName(filePath);
    // When fdopen fails, the descriptor is closed here, because no FILE owns it yet.
    const int fd = Files::openPrivate(temporary);
    Download download{fd >= 0 ? ::fdopen(fd, "wb") : nullptr, 0, maxBytes};
    if (fd >= 0 && !download.file) ::close(fd);
    if (!download.file) return ChatError{ChatError::kAttachment, "cannot write the attachment"};
    CURL* curl = c->curl_easy_init();
    common(c, curl, url);
    c->curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeChunk);
    c->curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    // libcurl refuses at once a body whose announced size passes maxBytes; writeChunk applies the
    // same cap to what actually arrives.
    c->curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    const auto code = static_cast<CURLcode>(perform(curl, cutoff));
    long status = 0;
    c->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    c->curl_easy_cleanup(curl);
    // The close flushes stdio's buffer; if it fails, the file on disk is incomplete even though
    // the transfer succeeded.
    const bool flushed = std::fclose(download.file) == 0;
    std::optional<ChatError> error;
    // The first matching case wins. Unlike put, a download is accepted only with status 200
    // exactly.
    if (code == CURLE_WRITE_ERROR || code == CURLE_FILESIZE_EXCEEDED)
        error = ChatError{ChatError::kAttachment, "the attachment is too large"};
    else if (code == CURLE_ABORTED_BY_CALLBACK)
        error = ChatError{ChatError::kNetwork, "the transfer was cut short"};
    else if (code != CURLE_OK)
        error = ChatError{ChatError::kNetwork, c->curl_easy_strerror(code)};
    else if (status != 200)
        error = ChatError{ChatError::kAttachment, "download refused with HTTP " + std::to_string(status)};
    else if (!flushed)
        error = ChatError{ChatError::kAttachment, "cannot write the attachment"};
    // Every failure removes the temporary, so filePath never holds part of a body.
    if (error) {
        std::filesystem::remove(temporary, ignored);
        return error;
    }
    std::filesystem::rename(temporary, filePath, ignored);
    if (ignored) return ChatError{ChatError::kAttachment, "cannot write the attachment"};
    return std::nullopt;
}

}  // namespace kit
