// Calls of the coin wallet: the price list, charge orders for both payment services, the notify
// by which a payment service reports a paid order, the app's own notice, the balance, the wallet
// banner and the coin gift.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "sandbox/operator/CallRegistry.h"
#include "sandbox/operator/PictureMaker.h"

namespace sandbox {
namespace {

IdentityRecord* verifiedIdentity(CallContext& ctx, const std::string& field) {
    IdentityRecord* record = ctx.model.identity(ctx.value(field));
    return record && record->verified ? record : nullptr;
}

// A positive whole number of coins; nothing for anything else.
std::optional<long long> coinCount(const std::string& text) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long long count = std::stoll(text);
    return count > 0 ? std::optional(count) : std::nullopt;
}

Reply priceList(CallContext& ctx) {
    nlohmann::json info = nlohmann::json::array();
    for (const auto& p : ctx.model.wallet.priceList)
        info.push_back({{"price", p.price}, {"quantity", p.quantity}});
    return Reply::json({{"state", 1}, {"message", "获取成功"}, {"info", info}});
}

// Checks the order request and issues the order; nothing, with the refusal in *refusal, when
// the request does not name a verified user and a package of the price list.
CoinOrder* issueOrder(CallContext& ctx, const std::string& service, Reply* refusal) {
    IdentityRecord* record = verifiedIdentity(ctx, "idcard");
    if (!record) {
        *refusal = Reply::refusal("身份未认证");
        return nullptr;
    }
    if (!ctx.model.wallet.package(ctx.value("price"), ctx.value("quantity"))) {
        *refusal = Reply::refusal("价格信息不正确");
        return nullptr;
    }
    char number[40];
    std::snprintf(number, sizeof number, "OV%lld%06llu", static_cast<long long>(std::floor(ctx.unixTime)),
                  static_cast<unsigned long long>(ctx.model.wallet.nextOrderNumber++));
    CoinOrder order;
    order.orderNo = number;
    order.idcard = record->idcard;
    order.price = ctx.value("price");
    order.quantity = ctx.value("quantity");
    order.service = service;
    if (service == "wechat") order.prepayId = "wx" + ctx.model.randomDigits(28);
    ctx.log.write("order " + order.orderNo + " issued: " + order.quantity + " coins, " + order.price +
                  " yuan by " + service);
    return &(ctx.model.wallet.orders[order.orderNo] = order);
}

Reply alipayOrder(CallContext& ctx) {
    Reply refusal;
    CoinOrder* order = issueOrder(ctx, "alipay", &refusal);
    if (!order) return refusal;
    return Reply::json({{"state", 1}, {"message", "订单生成成功"}, {"orderNo", order->orderNo}});
}

Reply wechatOrder(CallContext& ctx) {
    Reply refusal;
    CoinOrder* order = issueOrder(ctx, "wechat", &refusal);
    if (!order) return refusal;
    return Reply::json({{"state", 1},
                        {"message", "订单生成成功"},
                        {"prepayId", order->prepayId},
                        {"nonceStr", SandboxCrypto::md5Hex(order->orderNo)},
                        {"timestamp", std::to_string(static_cast<long long>(std::floor(ctx.unixTime)))}});
}

Reply orderNotice(CallContext& ctx) {
    const std::string orderNo = ctx.value("orderNo");
    if (orderNo.empty()) return Reply::refusal("订单号不能为空");
    // Alipay orders are reported by their number, WeChat Pay ones by their prepay id.
    CoinOrder* order = ctx.model.wallet.order(orderNo);
    if (!order) order = ctx.model.wallet.orderWithPrepayId(orderNo);
    if (!order) return Reply::refusal("订单不存在");
    ctx.model.notices.push_back({orderNo, ctx.value("state"), ctx.value("content")});
    if (ctx.value("state") == "1") order->noticed = true;
    ctx.log.write("payment notice: order " + order->orderNo + " state " + ctx.value("state"));
    return Reply::json({{"state", 1}, {"message", "通知已接收"}});
}

// The text a payment service signs: the fields but its sign (and sign type) in name order,
// joined as name=value with "&".
std::string signedText(CallContext& ctx) {
    std::vector<std::string> names;
    for (const auto& [name, value] : ctx.values) {
        if (name != "sign" && name != "sign_type" && !value.empty()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : "&") + name + "=" + ctx.value(name);
    return text;
}

Reply serviceAnswer(bool ok, const std::string& text) {
    Reply reply;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = ok ? "success" : "fail: " + text;
    return reply;
}

// The payment service sends its notify until it reads "success": a repeat of a notify already
// credited (its amount checked by the caller) is answered "success" again and credits nothing.
Reply creditPaidOrder(CallContext& ctx, CoinOrder* order, const std::string& service) {
    if (!order || order->service != service) return serviceAnswer(false, "unknown order");
    if (order->paid) {
        ctx.log.write("order " + order->orderNo + ": repeated " + service + " notify, already credited");
        return serviceAnswer(true, "");
    }
    order->paid = true;
    order->paidAt = static_cast<long long>(std::floor(ctx.unixTime));
    const auto coins = coinCount(order->quantity);
    if (coins) ctx.model.wallet.credit(order->idcard, *coins);
    ctx.log.write("order " + order->orderNo + " paid by " + service + ": " + order->quantity +
                  " coins credited");
    return serviceAnswer(true, "");
}

Reply alipayNotify(CallContext& ctx) {
    const std::string& key = ctx.config.alipayNotifyKey;
    if (key.empty() || ctx.value("sign_type") != "MD5" ||
        !SandboxCrypto::constantTimeEquals(ctx.value("sign"), SandboxCrypto::md5Hex(signedText(ctx) + key))) {
        return serviceAnswer(false, "bad sign");
    }
    if (ctx.value("trade_status") != "TRADE_SUCCESS") return serviceAnswer(true, "");
    CoinOrder* order = ctx.model.wallet.order(ctx.value("out_trade_no"));
    if (order && order->price != ctx.value("total_fee")) return serviceAnswer(false, "amount differs");
    return creditPaidOrder(ctx, order, "alipay");
}

// WeChat Pay states the amount in fen and names the app and the merchant the order was paid to; a
// notify for another app or another merchant (or none), even signed with the key, credits nothing.
Reply wechatNotify(CallContext& ctx) {
    const std::string& key = ctx.config.wechatApiKey;
    std::string expected = SandboxCrypto::md5Hex(signedText(ctx) + "&key=" + key);
    std::transform(expected.begin(), expected.end(), expected.begin(), ::toupper);
    if (key.empty() || !SandboxCrypto::constantTimeEquals(ctx.value("sign"), expected)) {
        return serviceAnswer(false, "bad sign");
    }
    if (ctx.config.wechatAppId.empty() || ctx.value("appid") != ctx.config.wechatAppId)
        return serviceAnswer(false, "another app");
    if (ctx.config.wechatPartnerId.empty() || ctx.value("mch_id") != ctx.config.wechatPartnerId)
        return serviceAnswer(false, "another merchant");
    if (ctx.value("result_code") != "SUCCESS") return serviceAnswer(true, "");
    CoinOrder* order = ctx.model.wallet.orderWithPrepayId(ctx.value("prepay_id"));
    if (order) {
        const auto fen = WalletBook::fenOf(order->price);
        if (!fen || std::to_string(*fen) != ctx.value("total_fee"))
            return serviceAnswer(false, "amount differs");
    }
    return creditPaidOrder(ctx, order, "wechat");
}

Reply balance(CallContext& ctx) {
    const IdentityRecord* record = verifiedIdentity(ctx, "idcard");
    if (!record) return Reply::refusal("身份未认证");
    return Reply::json({{"state", 1},
                        {"message", "获取成功"},
                        {"stock", std::to_string(ctx.model.wallet.balance(record->idcard))}});
}

Reply walletPicture(CallContext&) {
    static const Bytes picture = PictureMaker::banner();
    return Reply::png(picture);
}

Reply gift(CallContext& ctx) {
    const IdentityRecord* from = verifiedIdentity(ctx, "fromIdcard");
    if (!from) return Reply::refusal("身份未认证");
    const IdentityRecord* to = verifiedIdentity(ctx, "toIdcard");
    if (!to) return Reply::refusal("受赠人尚未实名认证");
    if (to->idcard == from->idcard) return Reply::refusal("不能赠币给自己");
    const auto coins = coinCount(ctx.value("quantity"));
    if (!coins) return Reply::refusal("赠送数量不正确");
    if (!ctx.model.wallet.debit(from->idcard, *coins)) return Reply::refusal("Ovidra币余额不足");
    ctx.model.wallet.credit(to->idcard, *coins);
    ctx.model.wallet.gifts.push_back(
        {from->idcard, to->idcard, *coins, static_cast<long long>(std::floor(ctx.unixTime))});
    ctx.log.write("gift of " + std::to_string(*coins) + " coins");
    return Reply::json({{"state", 1}, {"message", "赠送成功"}});
}

}  // namespace

void registerWalletCalls(CallRegistry& registry) {
    registry.add({"Appapi/Wallet/getPriceList", {}, Signing::VerifyStringOnly}, priceList);
    registry.add({"Appapi/Wallet/getOrderNo", {"idcard", "quantity", "price"}}, alipayOrder);
    registry.add({"Appapi/Wechat/getWeOrderNo", {"idcard", "quantity", "price"}}, wechatOrder);
    registry.add({"Appapi/Wallet/noticeOrderState", {"state", "orderNo", "content"}}, orderNotice);
    registry.add({"Appapi/Wallet/getstock", {"idcard"}}, balance);
    registry.add({"Appapi/DisplayPic/getWalletPic", {}, Signing::None}, walletPicture);
    registry.add(
        {"Appapi/Coin", {"type", "toIdcard", "fromIdcard", "quantity"}, Signing::Signed, {{"type", "3"}}},
        gift);
    registry.add({"Appapi/OvidraPaymentNotify/index",
                  {"out_trade_no", "total_fee", "trade_status", "sign", "sign_type"},
                  Signing::Service},
                 alipayNotify);
    registry.add({"Appapi/OvidraPaymentNotify/index",
                  {"appid", "mch_id", "prepay_id", "result_code", "total_fee", "sign"},
                  Signing::Service},
                 wechatNotify);
}

}  // namespace sandbox
