#include "net/GetAllParamByDes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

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

using Entry = std::pair<std::string, std::string>;

bool nameBefore(const Entry& entry, std::string_view name) {
    return entry.first < name;
}

// The value for a name, added (empty) in its place when the set has none yet.
std::string& valueFor(std::vector<Entry>& values, std::string_view name) {
    auto it = std::lower_bound(values.begin(), values.end(), name, nameBefore);
    if (it == values.end() || it->first != name) it = values.emplace(it, std::string(name), std::string());
    return it->second;
}
}  // namespace

const std::string& SignedParams::operator[](const std::string& name) const {
    static const std::string empty;
    auto it = std::lower_bound(values.begin(), values.end(), std::string_view(name), nameBefore);
    return it == values.end() || it->first != name ? empty : it->second;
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

    // The posting order: "verifyString", the names in plain byte order (upper-case before
    // lower-case, a prefix before its longer names; a name given twice is posted twice), "sign".
    std::vector<std::string> order;
    order.reserve(names.size() + 2);
    order.emplace_back(kVerifyString);
    order.insert(order.end(), names.begin(), names.end());
    std::sort(order.begin() + 1, order.end());

    // One value per name, in name order. A name given twice keeps its last value; a name without
    // a value signs (and posts) as empty.
    SignedParams set;
    set.values.reserve(names.size() + 2);
    for (auto it = order.begin() + 1; it != order.end(); ++it)
        if (set.values.empty() || set.values.back().first != *it) set.values.emplace_back(*it, std::string());
    for (std::size_t i = 0; i < values.size(); ++i) valueFor(set.values, names[i]) = values[i];
    valueFor(set.values, kVerifyString) = verifyKey;

    std::string base;
    for (const auto& name : order) {
        if (name == kPhoto) continue;
        base += name;
        base += '=';
        base += valueFor(set.values, name);
    }
    base += signingKey;
    valueFor(set.values, kSign) = md5(base);
    order.emplace_back(kSign);

    const std::string cipherKey = config.text("cipherKey").value_or("");
    for (const auto& name : order) {
        if (!isEncrypted(name)) continue;
        auto& value = valueFor(set.values, name);
        if (value.empty()) continue;
        value = MyAESCrypt::encrypt(value, cipherKey);
        // Never post an empty identity field under a signature of its plain value.
        if (value.empty()) return std::nullopt;
    }
    set.Array = std::move(order);
    return set;
}
