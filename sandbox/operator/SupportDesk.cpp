/*
 * Holds the help pages' state: the feedback records received and the version and notes the app
 * store lookup reports. toJson and fromJson carry it through the state file, keeping the defaults
 * for any value absent there. admin answers operator commands as JSON, with nothing for a command
 * it does not handle.
 */
#include "sandbox/operator/SupportDesk.h"

namespace sandbox {

nlohmann::json SupportDesk::toJson() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : feedback) list.push_back({{"record", item.record}, {"receivedAt", item.receivedAt}});
    return {{"feedback", list}, {"storeVersion", storeVersion}, {"storeReleaseNotes", storeReleaseNotes}};
}

SupportDesk SupportDesk::fromJson(const nlohmann::json& json) {
    SupportDesk desk;
    for (const auto& item : json.value("feedback", nlohmann::json::array()))
        desk.feedback.push_back({item.at("record"), item.value("receivedAt", 0.0)});
    // Absent keys keep the values of a newly made desk.
    desk.storeVersion = json.value("storeVersion", desk.storeVersion);
    desk.storeReleaseNotes = json.value("storeReleaseNotes", desk.storeReleaseNotes);
    return desk;
}

std::optional<nlohmann::json> SupportDesk::admin(const std::vector<std::string>& words, OperatorLog& log) {
    if (words.empty()) return std::nullopt;
    // Only the bare word lists the feedback; any extra word makes the command fall through to
    // nothing.
    if (words[0] == "feedback" && words.size() == 1) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& item : feedback) list.push_back(item.record);
        return nlohmann::json{{"ok", true}, {"feedback", list}};
    }
    if (words[0] == "store-release") {
        if (words.size() < 2) return nlohmann::json{{"ok", false}, {"error", "usage: store-release <version> [notes...]"}};
        storeVersion = words[1];
        std::string notes;
        // "store-release 2.1 bug fixes" sets version 2.1 and notes "bug fixes", the words joined
        // by single spaces; with no notes the old notes become empty.
        for (std::size_t i = 2; i < words.size(); ++i) notes += (i > 2 ? " " : "") + words[i];
        storeReleaseNotes = notes;
        log.write("store lists version " + storeVersion);
        return nlohmann::json{{"ok", true}, {"storeVersion", storeVersion}, {"storeReleaseNotes", storeReleaseNotes}};
    }
    return std::nullopt;
}

}  // namespace sandbox
