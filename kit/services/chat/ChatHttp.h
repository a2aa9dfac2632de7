#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/services/chat/ChatMessage.h"

namespace kit {

// The messaging client's file transfers (upload slots and attachment downloads): blocking libcurl
// calls for a background thread. Only http and https addresses are followed, also on redirects.
class ChatHttp {
public:
    // Ends the transfers of one owner at once, however stalled their server is: the worker pool
    // waits for its running tasks when the app ends, and a transfer may otherwise wait a minute
    // for its time-out. A transfer cut short (or begun after the cut) answers a network error.
    class Cutoff {
    public:
        void cut();
        bool isCut() const;

    private:
        friend class ChatHttp;
        bool enter(void* multi);
        void leave(void* multi);

        mutable std::mutex mutex_;
        bool cut_ = false;
        std::set<void*> running_;
    };

    static bool isFetchable(const std::string& url);
    static std::optional<ChatError> put(const std::string& url,
                                        const std::vector<std::pair<std::string, std::string>>& headers,
                                        const std::string& filePath, const std::string& contentType,
                                        Cutoff& cutoff);
    // Writes the body to `filePath` (through a temporary file); refuses bodies over maxBytes.
    static std::optional<ChatError> get(const std::string& url, const std::string& filePath, long maxBytes,
                                        Cutoff& cutoff);

private:
    // curl_easy_perform that the cutoff ends; the CURLcode.
    static int perform(void* curl, Cutoff& cutoff);
};

}  // namespace kit
