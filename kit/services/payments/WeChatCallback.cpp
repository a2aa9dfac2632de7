/*
 * Turns a URL that opened the app into a WeChat answer. parse splits the URL into its scheme, host
 * and query fields. read accepts only URLs whose scheme equals the app id and that have a
 * non-empty host. For the "pay" host it reads "ret" into the error code through parseInt and
 * copies "returnKey". Any other host gives a response with isPayResponse false and the other
 * fields left at their defaults.
 */
#include "kit/services/payments/WeChatCallback.h"

#include <map>

namespace kit {

namespace {
// "scheme://host/path?a=1&b=2" split into its scheme, host and query fields.
struct ParsedUrl {
    std::string scheme, host;
    std::map<std::string, std::string> query;
};

std::optional<ParsedUrl> parse(const std::string& url) {
    auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    ParsedUrl p;
    p.scheme = url.substr(0, colon);
    std::string rest = url.substr(colon + 3);
    auto q = rest.find('?');
    std::string hostPath = rest.substr(0, q);
    p.host = hostPath.substr(0, hostPath.find('/'));
    if (q != std::string::npos) {
        std::string query = rest.substr(q + 1);
        std::size_t start = 0;
        while (start <= query.size()) {
            auto amp = query.find('&', start);
            std::string pair =
                query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
            auto eq = pair.find('=');
            if (!pair.empty())
                p.query[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
            if (amp == std::string::npos) break;
            start = amp + 1;
        }
    }
    return p;
}

bool parseInt(const std::string& text, int& out) {
    // At most nine characters keeps std::stoi inside int range. A lone "-" is refused below, so
    // "-2" gives -2 while "", "-" and "+1" fail.
    if (text.empty() || text.size() > 9) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    out = std::stoi(text);
    return true;
}
}  // namespace

std::optional<Result<WeChatResponse>> WeChatCallback::read(const std::string& url, const std::string& appId) {
    auto parsed = parse(url);
    if (!parsed || appId.empty() || parsed->scheme != appId || parsed->host.empty()) return std::nullopt;
    WeChatResponse response;
    if (parsed->host == "pay") {
        response.isPayResponse = true;
        // A missing "ret" reads as "" through operator[], so it fails the same way an unreadable
        // one does.
        if (!parseInt(parsed->query["ret"], response.errCode)) return Result<WeChatResponse>(fail("微信返回的支付结果无法识别"));
        response.returnKey = parsed->query["returnKey"];
    }
    return Result<WeChatResponse>(std::move(response));
}

}  // namespace kit
