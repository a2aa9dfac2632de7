#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sandbox {

// How a call of the web API is posted.
enum class Signing {
    Signed,            // verifyString, the call's fields in character-code order, sign
    VerifyStringOnly,  // the single field verifyString, unsigned
    None,              // no fields at all (may come as a GET: the client sends no body)
    Service,           // posted by a payment service: its own fields in any order, its own sign,
                       // which the handler checks
};

// One row of the call table: its path below the web API base and the names the caller hands to
// the signer (any order here; the posted order is derived).
struct CallSpec {
    std::string path;  // "Appapi/SmsSendNew"
    std::vector<std::string> fields;
    Signing signing = Signing::Signed;
    // A path posted with several field sets ("Appapi/Coin" by its "type") names, for each set, the
    // plain field and value that pick it; none: the path has one field set.
    std::optional<std::pair<std::string, std::string>> when = std::nullopt;

    // The posting order the app's signer produces.
    std::vector<std::string> postedOrder() const;
    bool allowsGet() const { return signing == Signing::None; }
};

}  // namespace sandbox
