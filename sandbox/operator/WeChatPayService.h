#pragma once

#include <optional>
#include <string>

#include "sandbox/operator/CallRegistry.h"

namespace sandbox {

// The WeChat Pay service's side, on the same listener as the operator:
//   POST pay/unifiedorder  a merchant's unified order as XML (<xml><name>value</name>…</xml>),
//                          MD5-signed with the merchant's API key; answered in XML with a prepay
//                          id, or return_code FAIL (unreadable, bad sign, another app or merchant)
//   POST pay/prepayinfo    the simulated WeChat client looks up the order of a prepay id (form
//                          field "prepay_id") to show its amount; answered in JSON
//                          {"total_fee": fen, "body": text}, 404 for an unknown id
// Called under the server's model lock.
class WeChatPayService {
public:
    // Nothing when the path is not one of the service's.
    static std::optional<Reply> serve(const std::string& path, const std::string& method, const std::string& body,
                                      OperatorModel& model, const OperatorConfig& config, OperatorLog& log);
};

}  // namespace sandbox
