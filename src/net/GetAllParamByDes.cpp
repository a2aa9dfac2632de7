#include "net/GetAllParamByDes.h"

#include <algorithm>
#include <cstring>

#include "kit/crypto/Digest.h"
#include "kit/foundation/Config.h"
#include "net/MyAESCrypt.h"

namespace {
constexpr const char* kVerifyString = "verifyString";
constexpr const char* kSign = "sign";
constexpr const char* kPhoto = "photo";
const char* const kEncryptedNames[] = {"idcard", "name", "tel", "toIdcard", "fromIdcard"};

bool isEncrypted(const std::string& name) {
    return std::any_of(std::begin(kEncryptedNames), std::end(kEncryptedNames),
                       [&](const char* n) { return name == n; });
}
}  // namespace

const std::string& SignedParams::operator[](const std::string& name) const {
    static const std::string empty;
    auto it = values.find(name);
    return it == values.end() ? empty : it->second;
}

std::string GetAllParamByDes::md5(const std::string& text) {
    return kit::Digest::md5Hex(std::string_view(text.c_str(), std::strlen(text.c_str())));
}

std::optional<SignedParams> GetAllParamByDes::SortArray(const std::vector<std::string>& values,
                                                        const std::vector<std::string>& names) {
    if (values.size() > names.size()) return std::nullopt;
    auto& config = kit::Config::shared();
    const std::string verifyKey = config.text("verifyKeyString").value_or("");
    const std::string signingKey = config.text("signingKey").value_or("");

    SignedParams set;
    for (std::size_t i = 0; i < values.size(); ++i) set.values[names[i]] = values[i];
    set.values[kVerifyString] = verifyKey;

    // Plain byte order: upper-case before lower-case, a prefix before its longer names.
    std::vector<std::string> order = names;
    std::sort(order.begin(), order.end());
    order.insert(order.begin(), kVerifyString);

    std::string base;
    for (const auto& name : order) {
        if (name == kPhoto) continue;
        auto& value = set.values[name];  // a name without a value signs (and posts) as empty
        base += name;
        base += '=';
        base += value;
    }
    base += signingKey;
    set.values[kSign] = md5(base);
    order.push_back(kSign);

    const std::string cipherKey = config.text("cipherKey").value_or("");
    for (const auto& name : order) {
        auto& value = set.values[name];
        if (!isEncrypted(name) || value.empty()) continue;
        value = MyAESCrypt::encrypt(value, cipherKey);
        // Never post an empty identity field under a signature of its plain value.
        if (value.empty()) return std::nullopt;
    }
    set.Array = std::move(order);
    return set;
}
