/*
 * Builds, signs and sends WeChat Pay unified-order requests, and signs the parameter set that the
 * client pays with. Each step is logged into a text buffer that the caller drains. createMd5Sign
 * is the shared core: genPackage, sendPay_demo and the reply check in sendPrepay all go through
 * it, so they share the key given to setKey and the key order of numericLess. sendPrepay runs
 * genPackage, posts through WXUtil::httpSend, parses the answer with readXml, and then checks the
 * return code, the sign and the result code in that order. init sets the endpoint and ids that
 * these calls read.
 */
#include "wallet/payRequsestHandler.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "kit/crypto/Digest.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"
#include "kit/net/Curl.h"

namespace {

// Keys compare with digit runs taken by value ("a2" before "a10"), as the service orders them.
bool numericLess(const std::string& a, const std::string& b) {
    // Walks both keys together; i and j can drift apart once digit runs of unequal length, such as
    // "002" against "2", have been consumed.
    std::size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        // Two digit runs meet and are compared as numbers: for "a2" against "a10", after 'a' the
        // runs are "2" and "10", and their lengths 1 and 2 decide, so "a2" comes first.
        if (digit(a[i]) && digit(b[j])) {
            std::size_t i2 = i, j2 = j;
            while (i2 < a.size() && digit(a[i2])) ++i2;
            while (j2 < b.size() && digit(b[j2])) ++j2;
            std::string x = a.substr(i, i2 - i), y = b.substr(j, j2 - j);
            // Leading zeros are dropped so that length orders magnitude; min stops npos on an
            // all-zero run, which becomes empty, and runs equal after stripping, like "02" and
            // "2", fall through to the characters after them.
            x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size()) return x.size() < y.size();
            // Equal lengths: character order of the digits is numeric order.
            if (x != y) return x < y;
            i = i2;
            j = j2;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One key ran out; the key with fewer characters left sorts first, so "ab" precedes "abc", and
    // keys that differ only in leading zeros compare equal.
    return a.size() - i < b.size() - j;
}

// Replaces the characters that matter in element text; quotes pass through, since values are only
// ever placed between tags.
std::string escapeXml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The service's answer: <xml> with one level of elements, each name to its text. No DTD is
// loaded, no entity expanded and nothing fetched.
std::optional<payRequsestHandler::Params> readXml(const std::string& body) {
    // The document is freed by xmlFreeDoc on every return; NOERROR and NOWARNING keep libxml from
    // printing diagnostics about a bad reply.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadMemory(body.data(), static_cast<int>(body.size()), "reply.xml", "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    // An empty or unparsable reply gives nothing, which sendPrepay turns into error code 2.
    if (!doc) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) return std::nullopt;
    payRequsestHandler::Params fields;
    // Only direct children of the root are read, and the root's own name is not checked; text and
    // comment nodes between elements, such as newlines, are skipped.
    for (const xmlNode* node = root->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        // xmlNodeGetContent returns a fresh copy of all text under the element, which xmlFree
        // releases; a repeated element name overwrites the earlier value.
        std::unique_ptr<xmlChar, void (*)(void*)> text(xmlNodeGetContent(node), xmlFree);
        fields[reinterpret_cast<const char*>(node->name)] =
            text ? reinterpret_cast<const char*>(text.get()) : "";
    }
    return fields;
}

// curl write callback that appends each chunk to the std::string given as CURLOPT_WRITEDATA;
// returning the full byte count keeps the transfer going, and any other value makes curl abort it.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// The whole request may take at most five seconds; replies are capped at 1 << 20 = 1,048,576
// bytes.
constexpr long kSendTimeOutSeconds = 5;
constexpr std::size_t kMaxReplyBytes = 1 << 20;

}  // namespace

std::string WXUtil::sha1(const std::string& text) {
    return kit::Digest::sha1Hex(text);
}

std::optional<std::string> WXUtil::httpSend(const std::string& url, const std::string& method,
                                            const std::string& data) {
    // Every curl call below goes through the table that kit::Curl::load provides; without one
    // there is no request.
    const auto& loaded = kit::Curl::load();
    if (!loaded) return std::nullopt;
    const kit::Curl* c = *loaded;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(c->curl_easy_init(), c->curl_easy_cleanup);
    if (!curl) return std::nullopt;
    std::string reply;
    curl_slist* headers = c->curl_slist_append(nullptr, "Content-Type: text/xml");
    headers = c->curl_slist_append(headers, "charset: UTF-8");
    c->curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    c->curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    c->curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    c->curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    // curl does not copy POSTFIELDS, so data must outlive perform, which it does as the caller's
    // argument; the explicit size keeps curl from measuring the body with strlen.
    c->curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, data.c_str());
    c->curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(data.size()));
    c->curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    c->curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    // curl refuses a reply whose announced length exceeds the cap; the check after perform also
    // bounds what was actually collected.
    c->curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
    // Loopback hosts bypass any proxy configured in the environment.
    c->curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    c->curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kSendTimeOutSeconds);
    // The timeout is kept without signals, which curl needs when requests run off the main thread.
    c->curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = c->curl_easy_perform(curl.get());
    // Freed only after perform, because curl reads the header list during the transfer.
    c->curl_slist_free_all(headers);
    // HTTP error statuses still give CURLE_OK, so only transport failures, the timeout and
    // oversize replies give nothing.
    if (code != CURLE_OK || reply.size() > kMaxReplyBytes) return std::nullopt;
    return reply;
}

std::string WXUtil::md5(const std::string& text) {
    return kit::Digest::md5Hex(std::string_view(text.c_str(), std::strlen(text.c_str())),
                               kit::Digest::HexCase::Upper);
}

bool payRequsestHandler::init(const std::string& appId, const std::string& mchId) {
    // A missing wechatPayServiceUrl leaves just "/pay/unifiedorder", with no host.
    payUrl = kit::Config::shared().text("wechatPayServiceUrl").value_or("") + "/pay/unifiedorder";
    // The key and last_errcode keep their earlier values; setKey supplies the key that every sign
    // uses.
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
    for (const auto& [key, value] : dict) described += "    " + key + " = " + value + ";\n";
    // Every field is logged, values included, before signing.
    kit::Log::write("签名包dict:{\n" + described + "}");
    std::vector<std::string> keys;
    for (const auto& [key, value] : dict) keys.push_back(key);
    // The map is already in plain byte order; numericLess changes the order only where keys
    // contain digits.
    std::sort(keys.begin(), keys.end(), numericLess);
    std::string text;
    // For {appid: "wx1", attach: "", mch_id: "9", sign: "S"}, the loop gives
    // "appid=wx1&mch_id=9&", and "key=" plus the API key comes last.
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
    // With no prepay id there is nothing to sign; the failure goes only to the debug text, and
    // last_errcode is not touched.
    if (!prepayId) {
        debugInfo += "获取prepayid失败！\n";
        return std::nullopt;
    }
    Params params{{"appid", appid},          {"noncestr", WXUtil::md5(timestamp)},
                  {"package", "Sign=WXPay"}, {"partnerid", mchid},
                  {"timestamp", timestamp},  {"prepayid", *prepayId}};
    // createMd5Sign leaves "sign" out, so the signature covers the six other fields.
    params["sign"] = createMd5Sign(params);
    debugInfo += "第二步签名成功，sign＝" + params["sign"] + "\n";
    return params;
}

std::string payRequsestHandler::genPackage(const Params& dict) {
    std::string xml = "<xml>\n";
    // Elements follow the map's byte order, not numericLess; keys are written unescaped and values
    // escaped, and the sign covers exactly the dict written before it.
    for (const auto& [key, value] : dict) xml += "<" + key + ">" + escapeXml(value) + "</" + key + ">\n";
    return xml + "<sign>" + createMd5Sign(dict) + "</sign>\n</xml>";
}

std::optional<std::string> payRequsestHandler::sendPrepay(const Params& dict) {
    const std::string send = genPackage(dict);
    debugInfo += "API链接:" + payUrl + "\n";
    debugInfo += "发送的xml:" + send + "\n";
    const auto reply = WXUtil::httpSend(payUrl, "POST", send);
    debugInfo += "服务器返回：\n" + reply.value_or("(null)") + "\n\n";
    // With no reply or unparsable XML, answer is empty and field() gives "" for every name, so the
    // return_code test fails with code 2.
    const auto answer = reply ? readXml(*reply) : std::nullopt;
    const auto field = [&](const char* name) {
        const auto it = answer ? answer->find(name) : Params::const_iterator();
        return answer && it != answer->end() ? it->second : std::string();
    };
    if (field("return_code") != "SUCCESS") {
        last_errcode = 2;
        debugInfo += "接口返回错误！！！\n";
        return std::nullopt;
    }
    // answer is present here because the return_code test passed; the service's sign is recomputed
    // over its other non-empty fields with this merchant's key and must match.
    if (const std::string gen = createMd5Sign(*answer); gen != field("sign")) {
        last_errcode = 1;
        debugInfo += "gen_sign=" + gen + "\n   _sign=" + field("sign") + "\n";
        debugInfo += "服务器返回签名验证错误！！！\n";
        return std::nullopt;
    }
    // A failed business result gives nothing and leaves last_errcode as it was; no path sets it
    // back to 0.
    if (field("result_code") != "SUCCESS") return std::nullopt;
    debugInfo += "获取预支付交易标示成功！\n";
    // A reply without prepay_id yields an empty string, not nothing.
    return field("prepay_id");
}
