/*
 * Checks a posted form against the call it claims to be and reports a verdict, a reason and the
 * posted values with identity fields decrypted. The call's signing mode fixes the expected field
 * list through postedOrder, and verify walks a fixed ladder: unknown or missing fields, the
 * conditional field set, field order, verifyString, decryption of the identity fields, and the MD5
 * sign over baseText. Each rung returns at the first failure, so a verdict always names the
 * earliest check that failed. The verifier reads keys from the OperatorConfig it references and
 * keeps no other state.
 */
#include "sandbox/operator/RequestVerifier.h"

#include <algorithm>
#include <set>

#include "sandbox/operator/SandboxCrypto.h"

namespace sandbox {

// Signed calls post verifyString first, then the call's fields sorted, then sign; e.g. fields
// {pageRow, city, lat} give verifyString, city, lat, pageRow, sign. Service calls keep the spec's
// own order and None posts nothing.
std::vector<std::string> CallSpec::postedOrder() const {
    if (signing == Signing::None) return {};
    if (signing == Signing::VerifyStringOnly) return {"verifyString"};
    if (signing == Signing::Service) return fields;
    std::vector<std::string> order = fields;
    // Plain byte comparison: upper case before lower case, a prefix before its extensions.
    std::sort(order.begin(), order.end());
    order.insert(order.begin(), "verifyString");
    order.emplace_back("sign");
    return order;
}

// The text of an out-of-range value is "?".
const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Valid:
            return "valid";
        case Verdict::Unsigned:
            return "unsigned";
        case Verdict::MalformedForm:
            return "malformed form";
        case Verdict::WrongFields:
            return "wrong fields";
        case Verdict::WrongOrder:
            return "wrong order";
        case Verdict::WrongVerifyString:
            return "wrong verifyString";
        case Verdict::Undecryptable:
            return "undecryptable";
        case Verdict::WrongSignature:
            return "wrong signature";
    }
    return "?";
}

bool isProtocolFault(Verdict verdict) {
    return verdict == Verdict::MalformedForm || verdict == Verdict::WrongFields ||
           verdict == Verdict::WrongOrder;
}

bool RequestVerifier::isIdentityField(std::string_view name) {
    return name == "idcard" || name == "name" || name == "tel" || name == "toIdcard" || name == "fromIdcard";
}

// Pairs are joined as name=value with no separator and the signing key goes last, so
// verifyString=abc then city=x give "verifyString=abccity=x" plus the key. photo and sign never
// enter the text.
std::string RequestVerifier::baseText(
    const std::vector<std::pair<std::string, std::string>>& plainInOrder) const {
    std::string base;
    for (const auto& [name, value] : plainInOrder) {
        if (name == "photo" || name == "sign") continue;
        base += name;
        base += '=';
        base += value;
    }
    base += config_.signingKey;
    return base;
}

// plain is filled before any check, so even a refused outcome carries every posted value; a
// repeated name keeps its last value.
RequestVerifier::Outcome RequestVerifier::verify(const CallSpec& spec, const FormFields& fields) const {
    Outcome outcome;
    for (const auto& [name, value] : fields) outcome.plain[name] = value;

    const std::vector<std::string> expected = spec.postedOrder();
    std::set<std::string> expectedSet(expected.begin(), expected.end());
    for (const auto& [name, value] : fields) {
        if (!expectedSet.count(name)) {
            outcome.verdict = Verdict::WrongFields;
            outcome.reason = "unknown field " + name;
            return outcome;
        }
    }
    for (const auto& name : expected) {
        if (!outcome.plain.count(name)) {
            outcome.verdict = Verdict::WrongFields;
            outcome.reason = "missing field " + name;
            return outcome;
        }
    }
    // Checked only after every expected field is known present; the named field must hold exactly
    // the required value.
    if (spec.when && outcome.plain[spec.when->first] != spec.when->second) {
        outcome.verdict = Verdict::WrongFields;
        outcome.reason = spec.when->first + " " + outcome.plain[spec.when->first] + " has no field set";
        return outcome;
    }
    // Service calls stop here, so their field order, verifyString and sign are never checked.
    if (spec.signing == Signing::Service) {
        outcome.verdict = Verdict::Unsigned;
        return outcome;
    }
    // Every expected name is present by now, so fields has at least expected.size() entries and
    // the index stays in range.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (fields[i].first != expected[i]) {
            outcome.verdict = Verdict::WrongOrder;
            outcome.reason =
                "field " + std::to_string(i + 1) + " is " + fields[i].first + ", expected " + expected[i];
            return outcome;
        }
    }
    if (spec.signing == Signing::None) {
        outcome.verdict = Verdict::Unsigned;
        return outcome;
    }
    if (!SandboxCrypto::constantTimeEquals(outcome.plain["verifyString"], config_.verifyKeyString)) {
        outcome.verdict = Verdict::WrongVerifyString;
        outcome.reason = "verifyString does not match";
        return outcome;
    }
    if (spec.signing == Signing::VerifyStringOnly) {
        outcome.verdict = Verdict::Unsigned;
        return outcome;
    }

    // Values are decrypted in posting order and written back into plain at once, so on a failure
    // the earlier identity fields are already plain.
    std::vector<std::pair<std::string, std::string>> plainInOrder;
    for (const auto& [name, value] : fields) {
        std::string plainValue = value;
        // An empty identity value is not decrypted and enters the base text as empty.
        if (isIdentityField(name) && !value.empty()) {
            const auto cipher = SandboxCrypto::base64Decode(value);
            const auto decrypted =
                cipher ? SandboxCrypto::decrypt(*cipher, config_.cipherKey, config_.cipherIv())
                       : std::nullopt;
            if (!decrypted || !FormDecoder::isValidUtf8(*decrypted)) {
                outcome.verdict = Verdict::Undecryptable;
                outcome.reason = "field " + name + " is not a cipher text of the configured key";
                return outcome;
            }
            plainValue = *decrypted;
            outcome.plain[name] = plainValue;
        }
        plainInOrder.emplace_back(name, plainValue);
    }
    // The sign is computed over the decrypted values, not the posted cipher texts.
    const std::string expectedSign = SandboxCrypto::md5Hex(baseText(plainInOrder));
    if (!SandboxCrypto::constantTimeEquals(outcome.plain["sign"], expectedSign)) {
        outcome.verdict = Verdict::WrongSignature;
        outcome.reason = "sign does not match the fields";
        return outcome;
    }
    outcome.verdict = Verdict::Valid;
    return outcome;
}

}  // namespace sandbox
