#include "sandbox/operator/WebPages.h"

#include "sandbox/operator/PictureMaker.h"

namespace sandbox {
namespace {

std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           WebPages::escapeHtml(title) + "</title></head>\n<body><h1>" + WebPages::escapeHtml(title) +
           "</h1>\n" + body + "\n</body></html>\n";
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Index from "prefix<k><suffix>", 0..7.
std::optional<int> entryIndex(const std::string& path, const std::string& prefix, const std::string& suffix) {
    if (!startsWith(path, prefix) || path.size() != prefix.size() + 1 + suffix.size()) return std::nullopt;
    if (path.compare(prefix.size() + 1, std::string::npos, suffix) != 0) return std::nullopt;
    const char digit = path[prefix.size()];
    if (digit < '0' || digit > '7') return std::nullopt;
    return digit - '0';
}

Reply historyPage(const std::string& title, const std::string& idcard) {
    return Reply::html(page(title, "<p>身份证：" + WebPages::escapeHtml(idcard) + "</p>\n<p>暂无记录</p>"));
}

}  // namespace

std::string WebPages::escapeHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::optional<Reply> WebPages::serve(const std::string& path, OperatorModel& model, OperatorLog& log) {
    if (path.empty()) {
        return Reply::html(page(
            "Ovidra应用", "<p>欢迎使用Ovidra应用中心。</p>\n<ul><li>游戏资讯</li><li>精品应用</li></ul>"));
    }
    static const std::pair<const char*, const char*> kHistories[] = {
        {"Public/getbuylist/idcard/", "购买记录"},
        {"Public/getconsumelist/idcard/", "消费详情"},
        {"Public/getcoinlist/idcard/", "赠币详情"}};
    for (const auto& [prefix, title] : kHistories) {
        if (startsWith(path, prefix)) return historyPage(title, path.substr(std::string(prefix).size()));
    }
    if (const auto k = entryIndex(path, "Public/icon/", ".png")) return Reply::png(PictureMaker::icon(*k));
    if (auto picture = serveStorePicture(path, model)) return picture;
    if (const auto k = entryIndex(path, "Public/jump/", "")) {
        const std::string title = static_cast<std::size_t>(*k) < model.jumpList.size()
                                      ? model.jumpList[static_cast<std::size_t>(*k)].title
                                      : "";
        return Reply::html(page(title, "<p>" + escapeHtml(title) + "频道</p>"));
    }
    const std::string activate = "Public/activateEmail/guid/";
    if (startsWith(path, activate)) {
        const std::string guid = path.substr(activate.size());
        for (auto& [idcard, record] : model.identities) {
            if (!guid.empty() && record.guid == guid && record.mailbox == MailboxState::Pending) {
                record.email = record.pendingEmail;
                record.pendingEmail.clear();
                record.mailbox = MailboxState::Bound;
                log.write("security mailbox " + record.email + " activated");
                return Reply::html(page("安全邮箱", "<p>安全邮箱已激活。</p>"));
            }
        }
        return Reply::html(page("安全邮箱", "<p>激活链接无效或已过期。</p>"), 404);
    }
    return std::nullopt;
}

}  // namespace sandbox
