#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sandbox/operator/CallSpec.h"
#include "sandbox/operator/OperatorConfig.h"
#include "sandbox/operator/OperatorLog.h"
#include "sandbox/operator/OperatorModel.h"
#include "sandbox/operator/SandboxCrypto.h"

namespace sandbox {

// An HTTP answer of the sandbox.
struct Reply {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;

    static Reply json(const nlohmann::json& envelope, int status = 200);
    // The envelope of a refused call: {"state":0,"message":...} plus an optional "error" code.
    static Reply refusal(const std::string& message, int status = 200);
    static Reply refusal(const std::string& message, int error, int status);
    static Reply png(const Bytes& bytes);
    static Reply html(const std::string& page, int status = 200);
};

// What a demo handler gets: the checked, decrypted fields and the operator it may change. The
// server holds its lock for the model while the handler runs.
struct CallContext {
    const OperatorConfig& config;
    OperatorModel& model;
    OperatorLog& log;
    const std::map<std::string, std::string>& values;
    std::string baseUrl;  // "http://127.0.0.1:PORT/"
    double unixTime = 0;  // the operator's clock, seconds since 1970

    std::string value(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
    // A path below the sandbox's base address made absolute; absolute addresses pass unchanged.
    std::string absolute(const std::string& pathOrUrl) const;
};

using CallHandler = std::function<Reply(CallContext&)>;

// One handler per web API call, looked up by path. Each subsystem registers its own calls.
class CallRegistry {
public:
    struct Entry {
        CallSpec spec;
        CallHandler handler;
    };

    // A second spec for a path already known adds a field set to it; each then names its `when`.
    void add(CallSpec spec, CallHandler handler);
    // The path's first field set, or nothing for an unknown path.
    const Entry* find(const std::string& path) const;
    // The field set a posted form is meant for: the one whose `when` the form carries (a set
    // without `when` matches any form), preferring the one whose names the form posts exactly.
    // Falls back to the first, whose check then says what is wrong with the form.
    const Entry* select(const std::string& path, const std::vector<std::pair<std::string, std::string>>& form) const;
    std::vector<std::string> paths() const;
    // Every field set of the path, in the order they were added.
    const std::vector<Entry>& fieldSets(const std::string& path) const { return entries_.at(path); }

    // Every call the sandbox knows.
    static CallRegistry standard();

private:
    std::map<std::string, std::vector<Entry>> entries_;
};

// The calls of each subsystem (one file each).
void registerShellCalls(CallRegistry& registry);
void registerIdentityCalls(CallRegistry& registry);
void registerAccountCalls(CallRegistry& registry);
void registerWalletCalls(CallRegistry& registry);
void registerStoreCalls(CallRegistry& registry);
void registerStoreListCalls(CallRegistry& registry);
void registerSupportCalls(CallRegistry& registry);

// Venue photos ("Public/store/CODE/doorplate.png", "barCounter.png", "panorama.png") and map tiles
// ("tiles/Z/X/Y.png"); nothing when the path is neither.
std::optional<Reply> serveStorePicture(const std::string& path, const OperatorModel& model);
void registerCheckInCalls(CallRegistry& registry);

// Path of the photo-review poll that the upload answer hands out.
inline constexpr const char* kReviewPollPath = "Appapi/PhotoReview/beat";

}  // namespace sandbox
