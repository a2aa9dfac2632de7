// The outside services of the help pages: the statistics service's feedback post and the app
// store's lookup of the app's entry.
#include "sandbox/operator/BoundedJson.h"
#include "sandbox/operator/CallRegistry.h"

namespace sandbox {
namespace {

Reply feedbackAnswer(bool ok, const std::string& error = {}) {
    return ok ? Reply::json({{"ok", true}}) : Reply::json({{"ok", false}, {"error", error}});
}

Reply postFeedback(CallContext& ctx) {
    // With no configured key every post is refused, even one sending an empty appkey.
    if (ctx.config.statisticsAppKey.empty() || ctx.value("appkey") != ctx.config.statisticsAppKey)
        return feedbackAnswer(false, "unknown app key");
    std::string refusal;
    // The record is parsed with a nesting limit; on failure refusal holds the reason that is sent
    // back.
    auto record = parseBoundedJson(ctx.value("record"), SupportDesk::kMaxRecordDepth, &refusal);
    if (!record) return feedbackAnswer(false, "the record is " + refusal);
    if (!record->is_object() || !record->contains("content") || !(*record)["content"].is_string())
        return feedbackAnswer(false, "the record has no content");
    // The record is kept with the time the sandbox received it.
    ctx.model.support.feedback.push_back({std::move(*record), ctx.unixTime});
    ctx.log.write("feedback received (" + std::to_string(ctx.model.support.feedback.size()) + " in all)");
    return feedbackAnswer(true);
}

Reply storeLookup(CallContext& ctx) {
    const auto& desk = ctx.model.support;
    // One fixed result for the app's entry, taking the version and notes that the admin command
    // last set.
    nlohmann::json entry = {
        {"version", desk.storeVersion}, {"releaseNotes", desk.storeReleaseNotes}, {"trackName", "Ovidra"}};
    return Reply::json({{"resultCount", 1}, {"results", nlohmann::json::array({entry})}});
}

}  // namespace

void registerSupportCalls(CallRegistry& registry) {
    // Service signing makes the verifier check these two fields but no order, verifyString or
    // sign.
    registry.add({"feedback/post", {"appkey", "record"}, Signing::Service}, postFeedback);
    registry.add({"lookup", {}, Signing::None}, storeLookup);
}

}  // namespace sandbox
