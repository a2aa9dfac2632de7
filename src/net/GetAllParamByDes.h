#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The signed parameter set of one web API call: every field's value, "verifyString", "sign",
// and the posting order ("Array").
struct SignedParams {
    std::vector<std::pair<std::string, std::string>> values;  // one per name, in name order
    std::vector<std::string> Array;

    // The value posted for a name ("" when the set has none).
    const std::string& operator[](const std::string& name) const;
};

class GetAllParamByDes {
public:
    // Pairs values[i] with names[i] (names without a value get the empty text), adds
    // "verifyString", orders the names by character code, signs the plain values with MD5 and then
    // encrypts the identity fields (one the cipher cannot take goes out empty). Returns nothing
    // when the caller gave more values than names; the screens report that as "参数错误！".
    static std::optional<SignedParams> SortArray(const std::vector<std::string>& values,
                                                 const std::vector<std::string>& names);
    // 32 lower-case hexadecimal digits of the MD5 of the text (up to its first NUL).
    static std::string md5(const std::string& text);
};
