// Calls of the app shell: the home tab's jump list and banner and the server time.
#include "sandbox/operator/CallRegistry.h"
#include "sandbox/operator/PictureMaker.h"

#include <cmath>

namespace sandbox {
namespace {

Reply jumpList(CallContext& ctx) {
    nlohmann::json list = nlohmann::json::array();
    // Icon and link paths become absolute URLs; title and chain pass through unchanged.
    for (const auto& entry : ctx.model.jumpList) {
        list.push_back({{"icon", ctx.absolute(entry.icon)},
                        {"title", entry.title},
                        {"link", ctx.absolute(entry.link)},
                        {"chain", entry.chain}});
    }
    return Reply::json({{"state", 1}, {"message", "获取成功"}, {"list", list}});
}

Reply homePicture(CallContext&) {
    // The banner is drawn on the first call and the same bytes are served from then on.
    static const Bytes picture = PictureMaker::banner();
    return Reply::png(picture);
}

Reply serverTime(CallContext& ctx) {
    // The sandbox clock is cut down to whole seconds.
    return Reply::json(
        {{"state", 1}, {"message", "获取成功"}, {"time", static_cast<long long>(std::floor(ctx.unixTime))}});
}

}  // namespace

void registerShellCalls(CallRegistry& registry) {
    registry.add({"Appapi/GetJumpList/index", {}, Signing::None}, jumpList);
    registry.add({"Appapi/DisplayPic/getHomePic", {}, Signing::None}, homePicture);
    // The jump list and banner carry no fields at all; the time call must carry the configured
    // verifyString but no sign.
    registry.add({"Appapi/Coin/getTime", {}, Signing::VerifyStringOnly}, serverTime);
}

}  // namespace sandbox
