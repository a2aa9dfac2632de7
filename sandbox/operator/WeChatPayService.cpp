/*
 * Answers the two WeChat Pay endpoints that serve routes to. unifiedOrder parses a flat XML order
 * with readXml and checks its MD5 signature, app and merchant against the configuration. It then
 * records a PrepayOrder in the model's wallet under a fresh prepay id and answers with signed XML
 * built by xmlReply. prepayInfo reads a form field and reports the amount and description of a
 * coin order or a stored prepay order as JSON. Every XML answer, failures included, is signed with
 * the configured API key through the same sign routine that checks requests.
 */
#include "sandbox/operator/WeChatPayService.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "sandbox/operator/FormDecoder.h"

namespace sandbox {
namespace {

using Fields = std::map<std::string, std::string>;

// <xml> with one level of elements, each name to its text. No DTD is loaded, no entity is
// expanded and nothing is fetched from the network.
std::optional<Fields> readXml(const std::string& body) {
    // The unique_ptr owns the parsed document and frees it with xmlFreeDoc on every return path;
    // the name passed in is only the base URL libxml2 records for it.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadMemory(body.data(), static_cast<int>(body.size()), "unifiedorder.xml", "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!doc) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    // Any other root element, such as <request>, makes the whole body unreadable rather than
    // partly read.
    if (!root || std::string(reinterpret_cast<const char*>(root->name)) != "xml") return std::nullopt;
    Fields fields;
    for (const xmlNode* node = root->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        std::unique_ptr<xmlChar, void (*)(void*)> text(xmlNodeGetContent(node), xmlFree);
        // A repeated element name keeps the text of its last occurrence, and xmlNodeGetContent
        // includes the text of any nested elements.
        fields[reinterpret_cast<const char*>(node->name)] = text ? reinterpret_cast<const char*>(text.get()) : "";
    }
    return fields;
}

std::string escapeXml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out.push_back(c);
    }
    return out;
}

// Upper-case MD5 of "name=value&" for every non-empty field but the sign, in name order, then
// "key=" and the API key.
std::string sign(const Fields& fields, const std::string& key) {
    std::string text;
    // std::map iterates in name order, so {mch_id=10, appid=wx1, body=} gives
    // "appid=wx1&mch_id=10&key=" followed by the key; empty values drop out entirely.
    for (const auto& [name, value] : fields) {
        if (name != "sign" && !value.empty()) text += name + "=" + value + "&";
    }
    std::string digest = SandboxCrypto::md5Hex(text + "key=" + key);
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return digest;
}

Reply xmlReply(Fields fields, const std::string& key) {
    // The signature is taken before "sign" is inserted, and fields is a by-value copy, so the
    // caller's map stays unchanged.
    fields["sign"] = sign(fields, key);
    std::string body = "<xml>";
    for (const auto& [name, value] : fields) body += "<" + name + ">" + escapeXml(value) + "</" + name + ">";
    body += "</xml>";
    return Reply{200, "text/xml; charset=utf-8", body};
}

Reply failure(const std::string& message, const std::string& key) {
    return xmlReply({{"return_code", "FAIL"}, {"return_msg", message}}, key);
}

Reply unifiedOrder(const std::string& body, OperatorModel& model, const OperatorConfig& config, OperatorLog& log) {
    const std::string& key = config.wechatApiKey;
    const auto fields = readXml(body);
    if (!fields) return failure("XML格式错误", key);
    const auto value = [&](const char* name) {
        const auto it = fields->find(name);
        return it == fields->end() ? std::string() : it->second;
    };
    // An empty configured key rejects every request before any signature is compared.
    if (key.empty() || !SandboxCrypto::constantTimeEquals(value("sign"), sign(*fields, key)))
        return failure("签名错误", key);
    if (config.wechatAppId.empty() || value("appid") != config.wechatAppId) return failure("appid不存在", key);
    if (config.wechatPartnerId.empty() || value("mch_id") != config.wechatPartnerId)
        return failure("商户号mch_id与appid不匹配", key);
    const std::string fee = value("total_fee");
    // The ten-digit cap keeps std::stoll within long long (at most 9999999999), and the digit-only
    // test rejects signs and spaces. So "-5" or "1e3" fail here, while "0" passes the text checks
    // and fails only as not positive.
    if (value("out_trade_no").empty() || fee.empty() || fee.size() > 10 ||
        fee.find_first_not_of("0123456789") != std::string::npos || std::stoll(fee) <= 0) {
        // Parameter errors still carry return_code SUCCESS and only result_code FAIL, because the
        // message itself passed its signature and identity checks.
        return xmlReply({{"return_code", "SUCCESS"}, {"result_code", "FAIL"}, {"err_code", "PARAM_ERROR"},
                         {"err_code_des", "参数错误"}, {"appid", value("appid")}, {"mch_id", value("mch_id")}},
                        key);
    }
    // Prepay ids are "wx" plus 28 random digits, 30 characters in all; the map assignment below
    // replaces any earlier order that drew the same id.
    PrepayOrder order{"wx" + model.randomDigits(28), value("appid"), value("mch_id"), value("out_trade_no"),
                      value("body"), std::stoll(fee)};
    model.wallet.prepays[order.prepayId] = order;
    log.write("WeChat Pay: unified order " + order.outTradeNo + " of " + fee + " fen");
    return xmlReply({{"return_code", "SUCCESS"},
                     {"return_msg", "OK"},
                     {"result_code", "SUCCESS"},
                     {"appid", order.appid},
                     {"mch_id", order.mchId},
                     {"nonce_str", model.randomDigits(16)},
                     {"trade_type", value("trade_type")},
                     {"prepay_id", order.prepayId}},
                    key);
}

Reply prepayInfo(const std::string& body, OperatorModel& model) {
    const auto form = FormDecoder::decode(body);
    std::string prepayId;
    // When the form repeats prepay_id, the last value wins.
    for (const auto& [name, value] : form.fields) {
        if (name == "prepay_id") prepayId = value;
    }
    // Coin orders from the wallet take precedence; one whose price does not convert to fen falls
    // through to the stored prepay orders.
    if (const CoinOrder* order = model.wallet.orderWithPrepayId(prepayId)) {
        if (const auto fen = WalletBook::fenOf(order->price))
            return Reply::json({{"total_fee", *fen}, {"body", "Ovidra币 " + order->quantity + "个"}});
    }
    // The empty-id test keeps a missing form field from matching a prepay stored under an empty
    // key.
    if (const auto it = model.wallet.prepays.find(prepayId); !prepayId.empty() && it != model.wallet.prepays.end())
        return Reply::json({{"total_fee", it->second.totalFee}, {"body", it->second.body}});
    return Reply::json({{"error", "订单不存在"}}, 404);
}

}  // namespace

std::optional<Reply> WeChatPayService::serve(const std::string& path, const std::string& method,
                                             const std::string& body, OperatorModel& model,
                                             const OperatorConfig& config, OperatorLog& log) {
    // Returning nothing for foreign paths lets the caller try its other services; this service's
    // own paths answer 405 to any method but POST.
    if (path != "pay/unifiedorder" && path != "pay/prepayinfo") return std::nullopt;
    if (method != "POST") return Reply::json({{"error", "POST only"}}, 405);
    if (path == "pay/unifiedorder") return unifiedOrder(body, model, config, log);
    return prepayInfo(body, model);
}

}  // namespace sandbox
