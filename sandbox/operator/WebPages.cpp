/*
 * Renders the operator's HTML pages and routes request paths to them in serve. Every page goes
 * through page(), which adds the shared stylesheet, the title bar and escaped title text, while
 * each page builder escapes the model text it puts into its own body. The history pages gather the
 * user's rows from the model's history records, the wallet's gifts and paid coin orders, sort them
 * newest first and total their coins. The apps page links at most eight jump-list entries,
 * matching the single-digit indexes that entryIndex accepts for icons and jump pages. Only the
 * mailbox-activation link changes the model.
 */
#include "sandbox/operator/WebPages.h"

#include "sandbox/operator/PictureMaker.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <vector>

namespace sandbox {
namespace {

// One style for every page: a phone-width column, a coloured title bar, lists and tables.
constexpr const char* kStyle = R"css(
body { margin: 0; font-family: sans-serif; font-size: 15px; color: #333; background-color: #f2f2f2; }
.bar { background-color: #1991ff; color: white; padding: 12px 14px; }
.bar h1 { margin: 0; font-size: 20px; font-weight: bold; }
.bar p { margin: 4px 0 0 0; font-size: 13px; color: #dcecff; }
.section { background-color: white; margin: 10px 0; padding: 4px 14px; border-top: 1px solid #ddd;
  border-bottom: 1px solid #ddd; }
.empty { color: #999; text-align: center; padding: 30px 0; }
table.records { width: 100%; border-collapse: collapse; }
table.records th { text-align: left; font-size: 13px; color: #888; font-weight: normal; padding: 8px 0;
  border-bottom: 1px solid #ddd; }
table.records td { padding: 9px 0; border-bottom: 1px solid #eee; vertical-align: top; }
table.records td.when { color: #888; font-size: 13px; width: 34%; padding-right: 6px; }
table.records div.note { color: #999; font-size: 11px; }
table.records td.coins { text-align: right; width: 22%; font-weight: bold; }
td.in { color: #2a9d3a; }
td.out { color: #d9480f; }
.total { text-align: right; padding: 10px 0; font-size: 14px; }
ul.apps { list-style-type: none; margin: 0; padding: 0; }
ul.apps li { padding: 10px 0; border-bottom: 1px solid #eee; }
ul.apps li img { width: 36px; height: 36px; vertical-align: middle; margin-right: 12px; }
ul.apps a { display: block; line-height: 36px; color: #333; text-decoration: none; font-size: 16px; }
h2 { font-size: 16px; margin: 12px 0 6px 0; }
p { line-height: 1.5; margin: 8px 0; }
a { color: #1991ff; }
.foot { color: #999; font-size: 12px; text-align: center; padding: 16px; }
)css";

// Only the title and subtitle are escaped here; the body is inserted as given, so callers must
// escape any text they put into it.
std::string page(const std::string& title, const std::string& subtitle, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           WebPages::escapeHtml(title) + "</title>\n<style>" + kStyle + "</style></head>\n<body>\n<div class=\"bar\"><h1>" +
           WebPages::escapeHtml(title) + "</h1>" +
           (subtitle.empty() ? "" : "<p>" + WebPages::escapeHtml(subtitle) + "</p>") + "</div>\n" + body +
           "\n</body></html>\n";
}

bool startsWith(const std::string& text, const std::string& prefix) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test that
    // never scans the rest of the text.
    return text.rfind(prefix, 0) == 0;
}

// Index from "prefix<k><suffix>", 0..7.
std::optional<int> entryIndex(const std::string& path, const std::string& prefix, const std::string& suffix) {
    // The path must be exactly the prefix, one character and the suffix. "Public/icon/3.png" gives
    // 3, "Public/icon/12.png" has the wrong length, and "Public/icon/8.png" fails the digit range
    // below.
    if (!startsWith(path, prefix) || path.size() != prefix.size() + 1 + suffix.size()) return std::nullopt;
    if (path.compare(prefix.size() + 1, std::string::npos, suffix) != 0) return std::nullopt;
    const char digit = path[prefix.size()];
    if (digit < '0' || digit > '7') return std::nullopt;
    return digit - '0';
}

// "2016-03-31 14:05" in Beijing time.
std::string beijingTime(long long seconds) {
    // Adding eight hours and formatting with gmtime_r gives Beijing time whatever the server's own
    // zone; 0 seconds becomes "1970-01-01 08:00".
    const std::time_t t = static_cast<std::time_t>(seconds + 8 * 3600);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    return text;
}

// One table row of a history page; coins is signed and negative for coins that left the user.
struct PageRow {
    long long time = 0;  // 0: not known (orders paid before times were kept)
    std::string what;
    std::string note;  // a second, smaller line under `what` (the order number)
    long long coins = 0;
};

// The user's rows of one page: the records of the model's history, the wallet's gifts (gift page)
// and paid charge orders (purchase page, which carry no time and come last); newest first.
std::vector<PageRow> historyRows(HistoryKind kind, const std::string& idcard, const OperatorModel& model) {
    std::vector<PageRow> rows;
    for (const auto& record : model.history) {
        if (record.idcard == idcard && record.kind == kind) rows.push_back({record.time, record.what, {}, record.coins});
    }
    // A gift from the user to the user matches both tests and yields two rows that cancel out in
    // the total.
    if (kind == HistoryKind::Gift) {
        for (const auto& gift : model.wallet.gifts) {
            if (gift.fromIdcard == idcard) rows.push_back({gift.time, "赠送给 " + gift.toIdcard, {}, -gift.quantity});
            if (gift.toIdcard == idcard) rows.push_back({gift.time, "来自 " + gift.fromIdcard, {}, gift.quantity});
        }
    }
    if (kind == HistoryKind::Purchase) {
        for (const auto& [number, order] : model.wallet.orders) {
            // Unpaid orders and other users' orders are never listed.
            if (order.idcard != idcard || !order.paid) continue;
            long long coins = 0;
            // A quantity that is not a number still lists the order, counted as 0 coins.
            try {
                coins = std::stoll(order.quantity);
            } catch (const std::exception&) {
            }
            // The order number goes on the smaller note line; a paidAt of 0 shows as a dash and
            // sorts last.
            rows.push_back({order.paidAt, "购买" + order.quantity + "币（" + order.price + "元）", "订单 " + number, coins});
        }
    }
    // stable_sort with a greater-than comparison puts the newest first and keeps rows of equal
    // time in the order gathered, so rows with time 0 end up at the bottom.
    std::stable_sort(rows.begin(), rows.end(), [](const PageRow& a, const PageRow& b) { return a.time > b.time; });
    return rows;
}

Reply historyPage(const std::string& title, const char* whatHeading, HistoryKind kind, const std::string& idcard,
                  const OperatorModel& model) {
    std::string rows;
    long long total = 0;
    for (const auto& row : historyRows(kind, idcard, model)) {
        total += row.coins;
        // Zero counts as incoming, so a zero-coin row shows "+0"; negative values already carry
        // their minus sign from std::to_string.
        const bool in = row.coins >= 0;
        rows += "<tr><td class=\"when\">" + (row.time > 0 ? beijingTime(row.time) : std::string("—")) +
                "</td><td>" + WebPages::escapeHtml(row.what) +
                (row.note.empty() ? "" : "<div class=\"note\">" + WebPages::escapeHtml(row.note) + "</div>") +
                "</td><td class=\"coins " + (in ? "in\">+" : "out\">") + std::to_string(row.coins) + "</td></tr>\n";
    }
    std::string body = "<div class=\"section\">";
    // With no rows, the table, its heading and the total are all left out in favour of the
    // empty-list message.
    if (rows.empty()) {
        body += "<p class=\"empty\">暂无记录</p>";
    } else {
        body += "<table class=\"records\"><tr><th>时间</th><th>" + std::string(whatHeading) +
                "</th><th style=\"text-align:right\">币</th></tr>\n" + rows + "</table><p class=\"total\">合计 " +
                std::to_string(total) + " 币</p>";
    }
    body += "</div>";
    return Reply::html(page(title, "身份证 " + idcard, body));
}

Reply appsPage(const OperatorModel& model) {
    std::string items;
    // At most eight entries are listed, so each link index k stays within the 0..7 range that
    // entryIndex accepts for Public/icon/k.png and Public/jump/k.
    for (std::size_t k = 0; k < model.jumpList.size() && k < 8; ++k) {
        const auto& entry = model.jumpList[k];
        items += "<li><a href=\"/Public/jump/" + std::to_string(k) + "\"><img src=\"/Public/icon/" +
                 std::to_string(k) + ".png\">" + WebPages::escapeHtml(entry.title) + "</a></li>\n";
    }
    std::string body = "<div class=\"section\"><h2>精品应用</h2>";
    body += items.empty() ? "<p class=\"empty\">暂无应用</p>" : "<ul class=\"apps\">" + items + "</ul>";
    body += "</div><div class=\"section\"><h2>游戏资讯</h2><p>每周更新网吧热门游戏与活动信息。</p></div>"
            "<p class=\"foot\">Ovidra应用中心</p>";
    return Reply::html(page("Ovidra应用", "欢迎使用Ovidra应用中心", body));
}

Reply agreementPage() {
    static const char* kSections[][2] = {
        {"一、服务内容",
         "Ovidra为用户提供手机号码验证、实名信息核验与人脸照片审核服务，并据此在合作场所（网吧、酒店、场所无线网络）"
         "完成上网实名登记、扫码签到与电子身份证展示。"},
        {"二、用户信息",
         "您提交的姓名、身份证号码与照片仅用于实名核验，经加密传送至运营方服务器，不会提供给与实名登记无关的第三方。"},
        {"三、账户安全",
         "请妥善保管手势密码、支付密码与安全邮箱。因您泄露密码造成的损失由您自行承担；发现异常请立即通过安全邮箱锁定应用。"},
        {"四、网币与支付",
         "网币可通过支付宝或微信支付购买，用于场所签到消费或赠送他人。已购买的网币不予兑换现金。"},
        {"五、协议变更",
         "运营方可能适时修改本协议，修改后的协议在应用内公布即生效。继续使用即表示您同意修改后的协议。"}};
    std::string body = "<div class=\"section\">";
    // The section texts are constants and go into the body unescaped.
    for (const auto& section : kSections)
        body += "<h2>" + std::string(section[0]) + "</h2><p>" + section[1] + "</p>";
    body += "</div><p class=\"foot\">本协议自发布之日起施行</p>";
    return Reply::html(page("用户协议", "请在使用前仔细阅读", body));
}

Reply sitePage(const std::string& customerServiceTel) {
    // The number is escaped both in the tel: link and in its visible text; an empty number yields
    // an empty link.
    std::string body =
        "<div class=\"section\"><h2>Ovidra专注于实名认证服务。</h2>"
        "<p>一部手机，完成上网实名登记：手机验证、身份核验、人脸照片，在合作网吧与酒店扫码即可上网签到。</p>"
        "<ul><li>电子身份证，随身出示</li><li>网币钱包，签到消费</li><li>附近网吧，一键导航</li></ul></div>"
        "<div class=\"section\"><h2>联系我们</h2><p>客服电话：<a href=\"tel:" +
        WebPages::escapeHtml(customerServiceTel) + "\">" + WebPages::escapeHtml(customerServiceTel) +
        "</a></p></div><p class=\"foot\">Ovidra 1.8.0</p>";
    return Reply::html(page("Ovidra", "实名认证，安心上网", body));
}

// What a venue's network shows a phone it has just let in.
Reply venueWelcomePage() {
    return Reply::html(page("欢迎上网", "上网认证成功",
                            "<div class=\"section\"><h2>您已通过实名认证，可以上网了。</h2>"
                            "<p>请文明上网，离开时请记得下机。如需帮助，请联系场所前台。</p></div>"));
}

}  // namespace

// Besides &, < and >, both quote characters are replaced, so the output can stand inside a single-
// or double-quoted attribute as well as in element text.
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

std::optional<Reply> WebPages::serve(const std::string& path, OperatorModel& model, OperatorLog& log,
                                     const std::string& customerServiceTel) {
    // An empty path is the web-app root, which is the apps page.
    if (path.empty()) return appsPage(model);
    if (path == "agreement") return agreementPage();
    if (path == "site") return sitePage(customerServiceTel);
    if (path == "venue/welcome") return venueWelcomePage();
    static const struct {
        const char* prefix;
        const char* title;
        const char* whatHeading;
        HistoryKind kind;
    } kHistories[] = {{"Public/getbuylist/idcard/", "购买记录", "购买", HistoryKind::Purchase},
                      {"Public/getconsumelist/idcard/", "消费详情", "消费场所", HistoryKind::Consumption},
                      {"Public/getcoinlist/idcard/", "赠币详情", "赠送", HistoryKind::Gift}};
    for (const auto& history : kHistories) {
        // The idcard is everything after the prefix, taken as it is and matched against records by
        // plain equality.
        if (startsWith(path, history.prefix)) {
            return historyPage(history.title, history.whatHeading, history.kind,
                               path.substr(std::string(history.prefix).size()), model);
        }
    }
    // Icons are tried before serveStorePicture, so the paths Public/icon/0.png to 7.png never
    // reach it.
    if (const auto k = entryIndex(path, "Public/icon/", ".png")) return Reply::png(PictureMaker::icon(*k));
    if (auto picture = serveStorePicture(path, model)) return picture;
    // An empty suffix means the path ends right after the digit; an index beyond the jump list
    // still gets a 200 page with an empty title.
    if (const auto k = entryIndex(path, "Public/jump/", "")) {
        const std::string title = static_cast<std::size_t>(*k) < model.jumpList.size()
                                      ? model.jumpList[static_cast<std::size_t>(*k)].title
                                      : "";
        return Reply::html(page(title, "", "<div class=\"section\"><p>" + escapeHtml(title) + "频道</p></div>"));
    }
    const std::string activate = "Public/activateEmail/guid/";
    if (startsWith(path, activate)) {
        const std::string guid = path.substr(activate.size());
        // The first identity whose guid matches and whose mailbox is still Pending takes over the
        // pending address, and an empty guid never matches. A second visit to the same link finds
        // the mailbox Bound and falls through to the 404 page.
        for (auto& [idcard, record] : model.identities) {
            if (!guid.empty() && record.guid == guid && record.mailbox == MailboxState::Pending) {
                record.email = record.pendingEmail;
                record.pendingEmail.clear();
                record.mailbox = MailboxState::Bound;
                log.write("security mailbox " + record.email + " activated");
                return Reply::html(page("安全邮箱", "", "<div class=\"section\"><p>安全邮箱已激活。</p></div>"));
            }
        }
        return Reply::html(page("安全邮箱", "", "<div class=\"section\"><p>激活链接无效或已过期。</p></div>"), 404);
    }
    // Returning nothing lets the caller hand the path to its other handlers.
    return std::nullopt;
}

}  // namespace sandbox
