/*
 * Builds the sandbox's HTTP replies and maps each API path to its handlers. The registry keeps,
 * for each path, a list of entries in the order add was called. find always returns the first
 * entry, while select picks among them by the fields a posted form carries. standard assembles the
 * registry from each subsystem's registration function.
 */
#include "sandbox/operator/CallRegistry.h"

#include <algorithm>

namespace sandbox {

Reply Reply::json(const nlohmann::json& envelope, int status) {
    Reply reply;
    reply.status = status;
    // Replace rather than throw on text that is not UTF-8: a reply must never crash the server.
    reply.body = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return reply;
}

Reply Reply::refusal(const std::string& message, int status) {
    // A refused call is state 0 with the message.
    return json({{"state", 0}, {"message", message}}, status);
}

Reply Reply::refusal(const std::string& message, int error, int status) {
    return json({{"state", 0}, {"message", message}, {"error", error}}, status);
}

// Status stays at the default 200.
Reply Reply::png(const Bytes& bytes) {
    Reply reply;
    reply.contentType = "image/png";
    reply.body.assign(bytes.begin(), bytes.end());
    return reply;
}

Reply Reply::html(const std::string& page, int status) {
    Reply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = page;
    return reply;
}

std::string CallContext::absolute(const std::string& pathOrUrl) const {
    if (pathOrUrl.rfind("http://", 0) == 0 || pathOrUrl.rfind("https://", 0) == 0) return pathOrUrl;
    return baseUrl + pathOrUrl;
}

void CallRegistry::add(CallSpec spec, CallHandler handler) {
    // The path is copied before spec is moved into the entry, where it would no longer be
    // readable.
    std::string path = spec.path;
    entries_[path].push_back(Entry{std::move(spec), std::move(handler)});
}

const CallRegistry::Entry* CallRegistry::find(const std::string& path) const {
    const auto it = entries_.find(path);
    // front() is valid because a key only ever comes into existence through add, which pushes an
    // entry.
    return it == entries_.end() ? nullptr : &it->second.front();
}

const CallRegistry::Entry* CallRegistry::select(const std::string& path,
                                                const std::vector<std::pair<std::string, std::string>>& form) const {
    const auto it = entries_.find(path);
    if (it == entries_.end()) return nullptr;
    std::vector<std::string> posted;
    for (const auto& [name, value] : form) posted.push_back(name);
    // The posted names are sorted so that their order does not matter; duplicates are kept.
    std::sort(posted.begin(), posted.end());
    const Entry* candidate = nullptr;
    for (const Entry& entry : it->second) {
        if (entry.spec.when) {
            const auto& chosen = *entry.spec.when;
            // The `when` pair must appear in the form with both name and value equal.
            const bool carries = std::any_of(form.begin(), form.end(),
                                             [&](const auto& field) { return field == chosen; });
            if (!carries) continue;
        }
        std::vector<std::string> expected = entry.spec.postedOrder();
        std::sort(expected.begin(), expected.end());
        // An exact match of the sorted name lists wins at once; for "Appapi/Coin" with type=2, the
        // type=1 set is skipped by `when` and the type=2 set matches.
        if (expected == posted) return &entry;
        // Otherwise the first set whose `when` passed is remembered.
        if (!candidate) candidate = &entry;
    }
    return candidate ? candidate : &it->second.front();
}

std::vector<std::string> CallRegistry::paths() const {
    std::vector<std::string> out;
    // The map yields each path once, in sorted order.
    for (const auto& [path, entries] : entries_) out.push_back(path);
    return out;
}

CallRegistry CallRegistry::standard() {
    CallRegistry registry;
    // For a path added more than once, its field sets keep the order of these add calls.
    registerShellCalls(registry);
    registerIdentityCalls(registry);
    registerAccountCalls(registry);
    registerWalletCalls(registry);
    registerStoreCalls(registry);
    registerCheckInCalls(registry);
    registerStoreListCalls(registry);
    registerSupportCalls(registry);
    return registry;
}

}  // namespace sandbox
