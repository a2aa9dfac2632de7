#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/operator/OperatorLog.h"

namespace sandbox {

// The stand-ins of the help pages' outside services: the feedback the statistics service
// received, and the app's entry in the app store that the version check reads.
struct SupportDesk {
    struct Feedback {
        nlohmann::json record;  // "content", and "contact" / "remark" when the user is known
        double receivedAt = 0;  // seconds since 1970
    };
    // The app's records are flat; a posted record nested deeper is refused, so that the state
    // file that keeps it stays readable.
    static constexpr int kMaxRecordDepth = 16;
    std::vector<Feedback> feedback;
    // The store's entry: the version as the store lists it (the app compares its build number
    // with it) and the notes of that release.
    std::string storeVersion = "1";
    std::string storeReleaseNotes = "1、界面优化\n2、修复已知问题";

    nlohmann::json toJson() const;
    // Throws on a malformed part, as the model's own reading does.
    static SupportDesk fromJson(const nlohmann::json& json);

    // Admin commands:
    //   feedback                              list the feedback received
    //   store-release <version> [notes...]    what the store lists for the app
    // Nothing when `words` is not one of them.
    std::optional<nlohmann::json> admin(const std::vector<std::string>& words, OperatorLog& log);
};

}  // namespace sandbox
