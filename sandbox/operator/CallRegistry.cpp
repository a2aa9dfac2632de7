#include "sandbox/operator/CallRegistry.h"

namespace sandbox {

Reply Reply::json(const nlohmann::json& envelope, int status) {
    Reply reply;
    reply.status = status;
    // Replace rather than throw on text that is not UTF-8: a reply must never crash the server.
    reply.body = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return reply;
}

Reply Reply::refusal(const std::string& message, int status) {
    return json({{"state", 0}, {"message", message}}, status);
}

Reply Reply::refusal(const std::string& message, int error, int status) {
    return json({{"state", 0}, {"message", message}, {"error", error}}, status);
}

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
    std::string path = spec.path;
    entries_[path] = Entry{std::move(spec), std::move(handler)};
}

const CallRegistry::Entry* CallRegistry::find(const std::string& path) const {
    const auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CallRegistry::paths() const {
    std::vector<std::string> out;
    for (const auto& [path, entry] : entries_) out.push_back(path);
    return out;
}

CallRegistry CallRegistry::standard() {
    CallRegistry registry;
    registerShellCalls(registry);
    registerIdentityCalls(registry);
    registerAccountCalls(registry);
    return registry;
}

}  // namespace sandbox
