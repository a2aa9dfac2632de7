#include "kit/services/WeChatApi.h"

#include <map>

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Application.h"

namespace kit {

namespace {
struct State {
    std::optional<std::string> appId;
    std::string description;
    WeChatApi::Simulation simulation;
    std::vector<WeChatPayRequest> sent;
};
State& state() {
    static State s;
    return s;
}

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

bool WeChatApi::registerApp(const std::string& appId, const std::string& description) {
    if (appId.empty()) return false;
    state().appId = appId;
    state().description = description;
    return true;
}

bool WeChatApi::handleOpenURL(const std::string& url, const std::weak_ptr<WeChatApiDelegate>& delegate) {
    auto parsed = parse(url);
    if (!parsed || !state().appId || parsed->scheme != *state().appId) return false;
    WeChatResponse response;
    if (parsed->host == "pay") {
        response.isPayResponse = true;
        if (!parseInt(parsed->query["ret"], response.errCode)) {
            Log::write("微信返回的支付结果无法识别");
            return false;
        }
        response.returnKey = parsed->query["returnKey"];
    } else if (parsed->host.empty()) {
        return false;
    }
    if (auto d = delegate.lock()) d->onResp(response);
    return true;
}

bool WeChatApi::sendReq(const WeChatPayRequest& request) {
    State& s = state();
    if (!s.appId || !s.simulation.installed) return false;
    s.sent.push_back(request);
    if (!s.simulation.answers) return true;
    std::string url = *s.appId + "://pay/?returnKey=&ret=" + std::to_string(s.simulation.payResult);
    MainQueue::after(s.simulation.answerAfter,
                     [url] { Application::shared().handleOpenURL(url, "wechat-client"); });
    return true;
}

WeChatApi::Simulation& WeChatApi::simulation() {
    return state().simulation;
}
std::optional<std::string> WeChatApi::registeredAppId() {
    return state().appId;
}
std::string WeChatApi::registeredDescription() {
    return state().description;
}
const std::vector<WeChatPayRequest>& WeChatApi::sentRequests() {
    return state().sent;
}
void WeChatApi::reset() {
    state() = State{};
}

}  // namespace kit
