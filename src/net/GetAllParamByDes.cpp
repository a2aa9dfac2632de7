#include "net/GetAllParamByDes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kit/crypto/Digest.h"
#include "kit/foundation/Config.h"
#include "net/MyAESCrypt.h"

namespace {
constexpr std::string_view kVerifyString = "verifyString";
constexpr std::string_view kSign = "sign";
constexpr std::string_view kPhoto = "photo";

// The identity fields, posted encrypted: idcard, name, tel, toIdcard, fromIdcard.
bool isEncrypted(std::string_view name) {
    switch (name.size()) {
        case 3:
            return name == "tel";
        case 4:
            return name == "name";
        case 6:
            return name == "idcard";
        case 8:
            return name == "toIdcard";
        case 10:
            return name == "fromIdcard";
        default:
            return false;
    }
}

using Entry = std::pair<std::string, std::string>;

bool nameBefore(const Entry& entry, std::string_view name) {
    return entry.first < name;
}

// The keys every set is signed with, read once per configuration generation; each thread keeps its
// own copy, so a signing takes no lock but the generation's.
struct SigningKeys {
    bool read = false;
    std::uint64_t generation = 0;
    std::string verifyKey;
    std::string signingKey;
    std::string cipherKey;
};

const SigningKeys& signingKeys() {
    thread_local SigningKeys keys;
    auto& config = kit::Config::shared();
    const std::uint64_t generation = config.generation();
    if (!keys.read || keys.generation != generation) {
        keys.verifyKey = config.text("verifyKeyString").value_or("");
        keys.signingKey = config.text("signingKey").value_or("");
        keys.cipherKey = config.text("cipherKey").value_or("");
        keys.generation = generation;
        keys.read = true;
    }
    return keys;
}

// One name of a set with the value it is signed with, and how often it is posted.
struct Field {
    std::string_view name;
    std::string_view value;
    std::size_t posted;
};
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
    const SigningKeys& keys = signingKeys();

    // The names in plain byte order (upper-case before lower-case, a prefix before its longer
    // names), by index, a name given twice in the order given, so that it keeps its last value.
    // (This thread's working lists are kept from one set to the next, so they allocate only when
    // a set is larger than any before.)
    thread_local std::vector<std::size_t> byName;
    byName.resize(names.size());
    for (std::size_t i = 0; i < byName.size(); ++i) byName[i] = i;
    std::sort(byName.begin(), byName.end(), [&](auto a, auto b) {
        const int order = names[a].compare(names[b]);
        return order < 0 || (order == 0 && a < b);
    });

    // Each name once, in that order, with its value ("verifyString" the verify key; a name without a
    // value signs and posts as empty) and "verifyString" and "sign" in their places.
    thread_local std::vector<Field> fields;
    fields.clear();
    for (std::size_t at = 0; at < byName.size();) {
        const std::string_view name = names[byName[at]];
        Field field{name, {}, 0};
        for (; at < byName.size() && names[byName[at]] == name; ++at, ++field.posted) {
            if (byName[at] < values.size()) field.value = values[byName[at]];
        }
        fields.push_back(field);
    }
    for (std::string_view special : {kVerifyString, kSign}) {
        auto it = std::lower_bound(fields.begin(), fields.end(), special,
                                   [](const Field& f, std::string_view n) { return f.name < n; });
        if (it == fields.end() || it->name != special) it = fields.insert(it, Field{special, {}, 0});
        if (special == kVerifyString) it->value = keys.verifyKey;
    }

    // The signing text in posting order: "verifyString" first, then every posted name but the
    // photo, each as name=value; then the signing key. The MD5 covers it up to a NUL.
    thread_local std::string base;
    base.clear();
    base.append(kVerifyString).append("=").append(keys.verifyKey);
    for (const Field& field : fields) {
        if (field.name == kPhoto) continue;
        for (std::size_t i = 0; i < field.posted; ++i)
            base.append(field.name).append("=").append(field.value);
    }
    base.append(keys.signingKey);
    std::string sign = kit::Digest::md5Hex(std::string_view(base.c_str(), std::strlen(base.c_str())));

    // The identity fields go encrypted (each value once, however often its name is posted).
    SignedParams set;
    set.values.reserve(fields.size());
    for (const Field& field : fields) {
        auto& value = set.values.emplace_back(field.name, std::string()).second;
        if (field.name == kSign) {
            value = std::move(sign);
        } else if (!isEncrypted(field.name) || field.value.empty()) {
            value = field.value;
        } else {
            // Never plain: a field the cipher cannot take goes out empty (the server then refuses the
            // signature; the start-up check refuses the configuration that could get here).
            value = MyAESCrypt::encrypt(field.value, keys.cipherKey);
        }
    }
    set.Array.reserve(names.size() + 2);
    set.Array.emplace_back(kVerifyString);
    for (std::size_t i : byName) set.Array.push_back(names[i]);
    set.Array.emplace_back(kSign);
    return set;
}
