#include "wallet/payRequsestHandler.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/crypto/Digest.h"
#include "kit/foundation/Log.h"

namespace {

// Keys compare with digit runs taken by value ("a2" before "a10"), as the service orders them.
bool numericLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t i2 = i, j2 = j;
            while (i2 < a.size() && digit(a[i2])) ++i2;
            while (j2 < b.size() && digit(b[j2])) ++j2;
            std::string x = a.substr(i, i2 - i), y = b.substr(j, j2 - j);
            x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = i2;
            j = j2;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

}  // namespace

std::string WXUtil::md5(const std::string& text) {
    return kit::Digest::md5Hex(std::string_view(text.c_str(), std::strlen(text.c_str())),
                               kit::Digest::HexCase::Upper);
}

bool payRequsestHandler::init(const std::string& appId, const std::string& mchId) {
    payUrl = "https://api.mch.weixin.qq.com/pay/unifiedorder";
    debugInfo.clear();
    appid = appId;
    mchid = mchId;
    return true;
}

std::string payRequsestHandler::getDebugifo() {
    std::string text = debugInfo;
    debugInfo.clear();
    return text;
}

std::string payRequsestHandler::createMd5Sign(const Params& dict) {
    std::string described;
    for (const auto& [key, value] : dict)
        described += "    " + key + " = " + (key == "sign" ? "***" : value) + ";\n";
    kit::Log::write("签名包dict:{\n" + described + "}");
    std::vector<std::string> keys;
    for (const auto& [key, value] : dict) keys.push_back(key);
    std::sort(keys.begin(), keys.end(), numericLess);
    std::string text;
    for (const auto& key : keys) {
        const std::string& value = dict.at(key);
        if (value.empty() || key == "sign" || key == "key") continue;
        text += key + "=" + value + "&";
    }
    text += "key=" + spkey;
    return WXUtil::md5(text);
}

std::optional<payRequsestHandler::Params> payRequsestHandler::sendPay_demo(
    const std::string&, const std::optional<std::string>& prepayId, const std::string& timestamp) {
    if (!prepayId || prepayId->empty()) {
        debugInfo += "获取prepayid失败！\n";
        return std::nullopt;
    }
    Params params{{"appid", appid},          {"noncestr", WXUtil::md5(timestamp)},
                  {"package", "Sign=WXPay"}, {"partnerid", mchid},
                  {"timestamp", timestamp},  {"prepayid", *prepayId}};
    params["sign"] = createMd5Sign(params);
    // The sign itself stays out of the debug text: the log is no place for a pay digest.
    debugInfo += "第二步签名成功\n";
    return params;
}
