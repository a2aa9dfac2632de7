#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class View;

// Controls of the simulated Alipay service, for tests, the window and scripts. The service checks
// each order string's RSA-SHA1 signature with the merchant's public key, shows its sheet (answered
// by whoever taps it) and, for a paid order, posts an MD5-signed notify (out_trade_no, total_fee,
// trade_status, sign_type, sign) to the order's notify_url.
struct AlipaySimulation {
    // Base64 SubjectPublicKeyInfo the signatures are checked with; the configuration's
    // "alipayPublicKey" when not set.
    std::optional<std::string> publicKey;
    // The partner key the notify is signed with; the configuration's "alipayNotifyKey" when not set.
    std::optional<std::string> notifyKey;
    bool sendsNotify = true;

    static AlipaySimulation& shared();
    // Order strings handed to the service since the last reset, whether paid or not.
    static const std::vector<std::string>& receivedOrders();
    // The sheet on show, if any.
    static std::shared_ptr<View> sheet();
    static void reset();
};

}  // namespace kit
