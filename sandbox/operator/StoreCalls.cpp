// Calls of the venue directory that show one venue: its detail and its activities; and the
// pictures the directory loads: venue photos and map tiles.
#include "sandbox/operator/CallRegistry.h"
#include "sandbox/operator/MapTiles.h"
#include "sandbox/operator/PictureMaker.h"
#include "sandbox/operator/VenueData.h"

#include <charconv>

namespace sandbox {
namespace {

Reply storeDetail(CallContext& ctx) {
    // An unknown code is refused rather than answered with empty fields.
    const VenueRecord* venue = ctx.model.venue(ctx.value("internetCafeCode"));
    if (!venue) return Reply::refusal("网吧不存在");
    return Reply::json({{"state", 1},
                        {"message", "获取成功"},
                        {"storeName", venue->storeName},
                        {"lowRate", venue->lowRate},
                        {"highRate", venue->highRate},
                        {"coordinateAddress", venue->coordinateAddress},
                        {"houseNumber", venue->houseNumber},
                        {"barCounter", ctx.absolute(venue->barCounter)},
                        {"latitude", venue->latitude},
                        {"longitude", venue->longitude},
                        {"description", venue->description},
                        {"doorplate", ctx.absolute(venue->doorplate)},
                        {"panorama", ctx.absolute(venue->panorama)},
                        {"mobilephone", venue->mobilephone}});
}

Reply storeActivity(CallContext& ctx) {
    const VenueRecord* venue = ctx.model.venue(ctx.value("internetCafeCode"));
    if (!venue) return Reply::refusal("网吧不存在");
    // The operator's server answers a venue without activities with a null list.
    nlohmann::json list = nullptr;
    for (const auto& activity : venue->activities) {
        // The list turns into an array only at the first activity, so a venue with none keeps the
        // null.
        if (list.is_null()) list = nlohmann::json::array();
        list.push_back({{"title", activity.title},
                        {"content", activity.content},
                        {"begin_time", std::to_string(activity.beginTime)},
                        {"end_time", std::to_string(activity.endTime)}});
    }
    return Reply::json({{"state", 1}, {"message", "获取成功"}, {"list", list}});
}

std::optional<int> number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, trailing characters and values beyond int are refused; a leading minus passes
    // here and is caught by the range checks of the caller.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

void registerStoreCalls(CallRegistry& registry) {
    // Both venue calls are fully signed with the single field internetCafeCode.
    registry.add({"Appapi/GetStoreInfo/storeDetail", {"internetCafeCode"}, Signing::Signed}, storeDetail);
    registry.add({"Appapi/GetStoreInfo/getStoreActivity", {"internetCafeCode"}, Signing::Signed},
                 storeActivity);
}

// nothing means the path is not a picture this code serves, while a 404 reply means it is one of
// its kinds but names no such venue or tile.
std::optional<Reply> serveStorePicture(const std::string& path, const OperatorModel& model) {
    const std::string store = "Public/store/";
    // "Public/store/C001/doorplate.png" gives code C001 and file doorplate.png, which is kind 0.
    if (path.rfind(store, 0) == 0) {
        const auto slash = path.find('/', store.size());
        if (slash == std::string::npos) return std::nullopt;
        const std::string code = path.substr(store.size(), slash - store.size());
        const std::string file = path.substr(slash + 1);
        static const char* const kFiles[] = {"doorplate.png", "barCounter.png", "panorama.png"};
        for (int kind = 0; kind < 3; ++kind) {
            // The file must match a name exactly, so deeper paths such as "x/doorplate.png" fall
            // through to nothing.
            if (file == kFiles[kind]) {
                // A venue photo is drawn only for a code the model knows.
                if (!model.venue(code)) return Reply::html("<p>not found</p>", 404);
                return Reply::png(PictureMaker::venuePhoto(code, kind));
            }
        }
        return std::nullopt;
    }
    // tiles/{z}/{x}/{y}.png
    const std::string tiles = "tiles/";
    // The length test keeps the ".png" substring inside the path.
    if (path.rfind(tiles, 0) != 0 || path.size() < tiles.size() + 4 || path.substr(path.size() - 4) != ".png")
        return std::nullopt;
    const std::string_view rest(path.data() + tiles.size(), path.size() - tiles.size() - 4);
    const auto first = rest.find('/');
    // A missing first slash carries npos into second, so both cases end in the same return.
    const auto second = first == std::string_view::npos ? first : rest.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto z = number(rest.substr(0, first));
    const auto x = number(rest.substr(first + 1, second - first - 1));
    const auto y = number(rest.substr(second + 1));
    // "tiles/3/5/2.png" gives z 3, x 5, y 2, in range since both must stay below 1 << 3 = 8; z is
    // capped at 20 so the shift fits an int.
    if (!z || !x || !y || *z < 0 || *z > 20 || *x < 0 || *y < 0 || *x >= (1 << *z) || *y >= (1 << *z))
        return Reply::html("<p>no such tile</p>", 404);
    return Reply::png(MapTiles::tile(*z, *x, *y));
}

}  // namespace sandbox
