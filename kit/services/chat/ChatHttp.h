#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/services/chat/ChatMessage.h"

namespace kit {

// The messaging client's file transfers (upload slots and attachment downloads): blocking libcurl
// calls for a background thread. Only http and https addresses are followed, also on redirects.
class ChatHttp {
public:
    static bool isFetchable(const std::string& url);
    static std::optional<ChatError> put(const std::string& url,
                                        const std::vector<std::pair<std::string, std::string>>& headers,
                                        const std::string& filePath, const std::string& contentType);
    // Writes the body to `filePath` (through a temporary file); refuses bodies over maxBytes.
    static std::optional<ChatError> get(const std::string& url, const std::string& filePath, long maxBytes);
};

}  // namespace kit
