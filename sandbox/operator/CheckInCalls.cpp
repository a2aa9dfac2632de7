// Calls of the venue check-in: what a scanned venue code asks of the user, consuming through the
// venue's client or at the counter, paying with coins, and the coins the operator gives away
// (the first-use gift and the daily sign-in award).
#include <cmath>
#include <cstdio>

#include "sandbox/operator/CallRegistry.h"
#include "sandbox/operator/StateNumbers.h"

namespace sandbox {

namespace {
// A valid payment at a venue covers this long.
constexpr double kPaymentValidSeconds = 600;
// Beijing time, for the day of a sign-in award.
constexpr double kBeijingOffset = 8 * 3600;
// The identity behind a check-in is unknown or no longer verified: the app logs the user out.
constexpr int kIdentityGone = 9024;

// Searches the venue list in order for an exact match of the posted verifyCode and gives null when
// there is none.
const VenueCode* venueFor(const CallContext& ctx) {
    const std::string code = ctx.value("verifyCode");
    for (const auto& venue : ctx.model.venueCodes)
        if (venue.code == code) return &venue;
    return nullptr;
}

// Gives null both for an unknown identity and for an unverified one, so callers treat the two
// alike.
IdentityRecord* verifiedIdentity(CallContext& ctx, const std::string& field) {
    IdentityRecord* record = ctx.model.identity(ctx.value(field));
    return record && record->verified ? record : nullptr;
}

// What the operator settles goes to the user's account-history pages.
void addHistory(CallContext& ctx, const std::string& idcard, HistoryKind kind, const std::string& what,
                long long coins) {
    // The time is floored to whole seconds; coins is signed, negative for a payment.
    ctx.model.history.push_back({idcard, kind, static_cast<long long>(std::floor(ctx.unixTime)), what, coins});
}

// The answer is still HTTP 200, and the error code is what makes the app log out.
Reply identityGone() {
    return Reply::refusal("您的身份信息已失效，请重新认证", kIdentityGone, 200);
}

// For 3 this gives "3个Ovidra币".
std::string coins(int count) {
    return std::to_string(count) + "个Ovidra币";
}

bool paidRecently(const CallContext& ctx, const CheckInRecord& record, const std::string& code) {
    const auto it = record.lastPaidAt.find(code);
    // The window is strict: paid at 1000, it holds at 1599 and has ended at 1600.
    return it != record.lastPaidAt.end() && ctx.unixTime - it->second < kPaymentValidSeconds;
}

// Chooses one result code in a fixed order: 1 for a client venue, 4 if already paid here, 2 if the
// first-use gift is still open, 3 if the balance covers the price and 5 otherwise.
Reply checkConsume(CallContext& ctx) {
    IdentityRecord* identity = verifiedIdentity(ctx, "idcard");
    if (!identity) return identityGone();
    const VenueCode* venue = venueFor(ctx);
    if (!venue) return Reply::refusal("无效的场所二维码");
    // operator[] creates an empty record the first time an identity is checked.
    CheckInRecord& record = ctx.model.checkIns[identity->idcard];
    auto result = [](int result, const std::string& message) {
        return Reply::json({{"state", 1}, {"result", result}, {"message", message}});
    };
    if (venue->payment == VenuePayment::Client) return result(1, "请在" + venue->name + "的客户端完成消费");
    if (paidRecently(ctx, record, venue->code))
        return result(4, "您在十分钟内已在" + venue->name + "支付，无需重复支付");
    // The gift is offered before the balance check, even when the balance is already enough.
    if (!record.firstUseGiftTaken) return result(2, "首次使用赠送您" + coins(1) + "，请领取");
    // An equal balance is enough: price 3 with balance 3 gives result 3.
    if (ctx.model.wallet.balance(identity->idcard) >= venue->price)
        return result(3, "本次上网将花费" + coins(venue->price) + "，是否支付？");
    return result(5, "您的Ovidra币不足，请充值或到前台线下消费");
}

// Records a check-in without any price check or debit, and leaves lastPaidAt alone, so the
// ten-minute window does not start.
Reply consume(CallContext& ctx) {
    IdentityRecord* identity = verifiedIdentity(ctx, "idcard");
    if (!identity) return identityGone();
    const VenueCode* venue = venueFor(ctx);
    if (!venue) return Reply::refusal("无效的场所二维码");
    ctx.model.checkIns[identity->idcard].log.push_back("consume " + venue->code);
    // Written with 0 coins, since the venue settles the payment itself.
    addHistory(ctx, identity->idcard, HistoryKind::Consumption, venue->name + "（场所结算）", 0);
    ctx.log.write("check-in of " + identity->name + " at " + venue->name + " (client or counter)");
    return Reply::json({{"state", 1}, {"message", "验证成功"}, {"verify", venue->name + "：" + identity->name + "，验证通过"}});
}

Reply appConsume(CallContext& ctx) {
    IdentityRecord* identity = verifiedIdentity(ctx, "idcard");
    if (!identity) return identityGone();
    const VenueCode* venue = venueFor(ctx);
    if (!venue) return Reply::refusal("无效的场所二维码");
    CheckInRecord& record = ctx.model.checkIns[identity->idcard];
    // A repeat within the window is refused before any debit.
    if (paidRecently(ctx, record, venue->code)) return Reply::refusal("您在十分钟内已支付，无需重复支付");
    // When the debit fails, nothing is recorded.
    if (!ctx.model.wallet.debit(identity->idcard, venue->price)) return Reply::refusal("Ovidra币余额不足，请先充值");
    // Only a successful debit starts the ten-minute window for this venue.
    record.lastPaidAt[venue->code] = ctx.unixTime;
    record.log.push_back("app " + venue->code + " mac=" + ctx.value("mac"));
    // The history records the price as a negative amount.
    addHistory(ctx, identity->idcard, HistoryKind::Consumption, venue->name, -venue->price);
    ctx.log.write("app payment of " + coins(venue->price) + " at " + venue->name);
    return Reply::json({{"state", 1}, {"message", "支付成功"}});
}

// "Appapi/Coin" types "1" (sign-in award, once a day) and "2" (first-use gift, once).
Reply awardCoin(CallContext& ctx) {
    // The identity comes from toIdcard; an unverified one gets a plain refusal without the logout
    // code.
    IdentityRecord* identity = verifiedIdentity(ctx, "toIdcard");
    if (!identity) return Reply::refusal("身份未认证");
    CheckInRecord& record = ctx.model.checkIns[identity->idcard];
    const std::string type = ctx.value("type");
    if (type == "2") {
        // The first-use gift can be taken only once per identity.
        if (record.firstUseGiftTaken) return Reply::refusal("您已领取过首次使用赠币");
        record.firstUseGiftTaken = true;
    } else if (type == "1") {
        // Days are counted from Beijing midnight: at t = 57600 (16:00 UTC on day 0), (57600 +
        // 28800) / 86400 gives day 1.
        const long day = static_cast<long>(std::floor((ctx.unixTime + kBeijingOffset) / 86400));
        if (record.lastSigninAwardDay == day) return Reply::refusal("今日已领取签到奖励");
        record.lastSigninAwardDay = day;
    }
    // Every award that passes its check adds exactly one coin, and the history label follows the
    // type.
    ctx.model.wallet.credit(identity->idcard, 1);
    addHistory(ctx, identity->idcard, HistoryKind::Gift, type == "2" ? "首次使用赠送" : "签到奖励", 1);
    return Reply::json({{"state", 1}, {"message", "成功领取" + coins(1)}});
}

}  // namespace

std::vector<VenueCode> demoVenueCodes() {
    // The first venue takes payment through its own client at price 0; the other two take 1 and 3
    // coins.
    return {
        {"QZVCODE100001", "星际网咖", VenuePayment::Client, 0},
        {"QZVCODE100002", "极速网吧", VenuePayment::Coins, 1},
        {"QZVCODE100003", "蓝海电竞馆", VenuePayment::Coins, 3},
    };
}

nlohmann::json checkInStateToJson(const std::vector<VenueCode>& venues,
                                  const std::map<std::string, CheckInRecord>& records) {
    nlohmann::json j;
    j["venues"] = nlohmann::json::array();
    for (const auto& v : venues) {
        j["venues"].push_back({{"code", v.code},
                               {"name", v.name},
                               {"payment", v.payment == VenuePayment::Client ? "client" : "coins"},
                               {"price", v.price}});
    }
    j["records"] = nlohmann::json::object();
    for (const auto& [idcard, r] : records) {
        j["records"][idcard] = {{"firstUseGiftTaken", r.firstUseGiftTaken},
                                {"lastSigninAwardDay", r.lastSigninAwardDay},
                                {"lastPaidAt", r.lastPaidAt},
                                {"log", r.log}};
    }
    return j;
}

void checkInStateFromJson(const nlohmann::json& j, std::vector<VenueCode>& venues,
                          std::map<std::string, CheckInRecord>& records) {
    // The venue list is replaced only when the state has a "venues" key; otherwise the current
    // list is kept.
    if (j.contains("venues")) {
        venues.clear();
        for (const auto& item : j.at("venues")) {
            // "code" is required and at throws without it; any payment other than "client" loads
            // as coins, and the price defaults to 1.
            venues.push_back({item.at("code").get<std::string>(), item.value("name", ""),
                              item.value("payment", "coins") == "client" ? VenuePayment::Client : VenuePayment::Coins,
                              wholeNumber(item, "price", 1)});
        }
    }
    // Loaded records overwrite those with the same idcard and leave the others in place; a missing
    // "records" key loads nothing.
    const nlohmann::json recordsJson = j.value("records", nlohmann::json::object());
    for (const auto& [idcard, item] : recordsJson.items()) {
        CheckInRecord r;
        r.firstUseGiftTaken = item.value("firstUseGiftTaken", false);
        // -1 means no sign-in award has been taken yet.
        r.lastSigninAwardDay = wholeNumber(item, "lastSigninAwardDay", -1L);
        r.lastPaidAt = item.value("lastPaidAt", std::map<std::string, double>{});
        r.log = item.value("log", std::vector<std::string>{});
        records[idcard] = std::move(r);
    }
}

void registerCheckInCalls(CallRegistry& registry) {
    // Field names may be listed in any order here; the posted order is derived from them.
    registry.add({"Appapi/CheckConsumeNew", {"verifyCode", "idcard"}}, checkConsume);
    registry.add({"Appapi/ConsumeNew", {"idcard", "verifyCode"}}, consume);
    registry.add({"Appapi/AppConsume", {"verifyCode", "idcard", "mac"}}, appConsume);
    // Both "Appapi/Coin" sets share one handler; select tells them apart by the posted type value,
    // "1" or "2".
    registry.add({"Appapi/Coin", {"type", "toIdcard"}, Signing::Signed, {{"type", "1"}}}, awardCoin);
    registry.add({"Appapi/Coin", {"type", "toIdcard"}, Signing::Signed, {{"type", "2"}}}, awardCoin);
}

}  // namespace sandbox
