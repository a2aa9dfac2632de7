#pragma once

#include <map>
#include <optional>
#include <string>

// MD5 text as WeChat Pay signs with it.
class WXUtil {
public:
    // 32 upper-case hexadecimal digits of the MD5 of the text's bytes up to its first NUL.
    static std::string md5(const std::string& text);
};

// Turns the prepay id and time stamp the web API hands out into the signed parameter set of a
// WeChat Pay request, signed with the merchant's API key.
class payRequsestHandler {
public:
    using Params = std::map<std::string, std::string>;

    bool init(const std::string& appId, const std::string& mchId);
    void setKey(const std::string& key) { spkey = key; }
    // The debug text gathered since the last read; reading empties it.
    std::string getDebugifo();
    long long getLasterrCode() const { return last_errcode; }

    // Upper-case MD5 of "k=v&" for every key in order (empty values, "sign" and "key" left out)
    // followed by "key=" and the API key.
    std::string createMd5Sign(const Params& dict);
    // The signed set: appid, noncestr (MD5 of the time stamp), package, partnerid, prepayid,
    // timestamp and sign. Nothing without a prepay id. The server's nonce is not used.
    std::optional<Params> sendPay_demo(const std::string& nonceStr,
                                       const std::optional<std::string>& prepayId,
                                       const std::string& timestamp);

private:
    std::string payUrl;
    long long last_errcode = 0;
    std::string debugInfo;
    std::string appid;
    std::string mchid;
    std::string spkey;
};
