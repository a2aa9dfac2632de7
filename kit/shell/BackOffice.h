#pragma once

#include <string>
#include <vector>

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

namespace kit {

// The client side of a server's back office on this machine (the sandbox operator's
// POST /admin/command): a command's words go out as a JSON array, the answer comes back as a
// dictionary; an answer without "ok": true is a failure that carries the server's "error".
// Only loopback addresses are spoken to.
class BackOffice {
public:
    // "127.0.0.1:PORT" (or "localhost:PORT"); anything else fails.
    static Result<BackOffice> at(const std::string& address);

    // `token`: the server's back-office token, sent in the "X-Admin-Token" header.
    Result<Value> send(const std::vector<std::string>& words, const std::string& token = {}) const;
    const std::string& address() const { return address_; }

private:
    explicit BackOffice(std::string address) : address_(std::move(address)) {}
    std::string address_;
};

}  // namespace kit
