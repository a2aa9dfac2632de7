// Calls of the app shell: the home tab's jump list and banner, the server time and the
// payment-result notice.
#include "sandbox/operator/CallRegistry.h"
#include "sandbox/operator/PictureMaker.h"

#include <cmath>

namespace sandbox {
namespace {

Reply jumpList(CallContext& ctx) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : ctx.model.jumpList) {
        list.push_back({{"icon", ctx.absolute(entry.icon)},
                        {"title", entry.title},
                        {"link", ctx.absolute(entry.link)},
                        {"chain", entry.chain}});
    }
    return Reply::json({{"state", 1}, {"message", "获取成功"}, {"list", list}});
}

Reply homePicture(CallContext&) {
    static const Bytes picture = PictureMaker::banner();
    return Reply::png(picture);
}

Reply serverTime(CallContext& ctx) {
    return Reply::json(
        {{"state", 1}, {"message", "获取成功"}, {"time", static_cast<long long>(std::floor(ctx.unixTime))}});
}

Reply orderNotice(CallContext& ctx) {
    const std::string orderNo = ctx.value("orderNo");
    if (orderNo.empty()) return Reply::refusal("订单号不能为空");
    ctx.model.notices.push_back({orderNo, ctx.value("state"), ctx.value("content")});
    ctx.log.write("payment notice: order " + orderNo + " state " + ctx.value("state"));
    return Reply::json({{"state", 1}, {"message", "通知已接收"}});
}

}  // namespace

void registerShellCalls(CallRegistry& registry) {
    registry.add({"Appapi/GetJumpList/index", {}, Signing::None}, jumpList);
    registry.add({"Appapi/DisplayPic/getHomePic", {}, Signing::None}, homePicture);
    registry.add({"Appapi/Coin/getTime", {}, Signing::VerifyStringOnly}, serverTime);
    registry.add({"Appapi/Wallet/noticeOrderState", {"state", "orderNo", "content"}, Signing::Signed},
                 orderNotice);
}

}  // namespace sandbox
