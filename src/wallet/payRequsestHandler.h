#pragma once

#include <map>
#include <optional>
#include <string>

// Digests as WeChat Pay signs with them, and the plain HTTP call of the unified-order step.
class WXUtil {
public:
    // 32 upper-case hexadecimal digits of the MD5 of the text's bytes up to its first NUL.
    static std::string md5(const std::string& text);
    // 40 lower-case hexadecimal digits of the SHA-1 of the text's bytes.
    static std::string sha1(const std::string& text);
    // One blocking request (up to 5 s, nothing cached) with the body as UTF-8 text/xml; the answer's
    // body whatever its status, nothing when no answer came. Only http and https are spoken.
    static std::optional<std::string> httpSend(const std::string& url, const std::string& method,
                                               const std::string& data);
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

    // The merchant's side of WeChat Pay's unified order, which the web API does for this app (no
    // screen calls these). The endpoint is "<wechatPayServiceUrl>/pay/unifiedorder".
    // The order as XML: <xml>, one element per key (values escaped), the sign, </xml>.
    std::string genPackage(const Params& dict);
    // Posts the order and reads the XML answer: its prepay id, or nothing with last_errcode 2 (no
    // or unsuccessful answer) or 1 (the answer's sign is not the service's).
    std::optional<std::string> sendPrepay(const Params& dict);
    const std::string& getPayUrl() const { return payUrl; }

private:
    std::string payUrl;
    long long last_errcode = 0;
    std::string debugInfo;
    std::string appid;
    std::string mchid;
    std::string spkey;
};
