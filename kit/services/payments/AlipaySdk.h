#pragma once

#include <functional>
#include <map>
#include <string>

namespace kit {

// The Alipay client SDK as the app uses it: pay a signed order string. The service shows its
// payment sheet in the app's window and answers the completion on the main loop with a result
// dictionary whose "resultStatus" is "9000" (paid), "6001" (cancelled by the user) or "4000"
// (failed, also for an order string whose signature does not verify). When an order is paid the
// service reports it to the order's notify address itself, before the completion.
//
// This build talks to a simulated service; its controls are in AlipaySdkSimulation.h.
class AlipaySdk {
public:
    using ResultDic = std::map<std::string, std::string>;
    using Completion = std::function<void(const ResultDic& resultDic)>;

    static AlipaySdk& defaultService();
    void payOrder(const std::string& orderString, const std::string& scheme, Completion completion);

private:
    AlipaySdk() = default;
};

}  // namespace kit
