#pragma once

#include <map>
#include <string>
#include <string_view>

#include "sandbox/operator/CallSpec.h"
#include "sandbox/operator/FormDecoder.h"
#include "sandbox/operator/OperatorConfig.h"

namespace sandbox {

enum class Verdict {
    Valid,              // signed call: order, verifyString, cipher texts and sign all right
    Unsigned,           // a call that carries no sign, with the right fields
    MalformedForm,      // the body is not a strict form
    WrongFields,        // a field missing or one the call does not have
    WrongOrder,         // the right fields in another order than the signer's
    WrongVerifyString,  // verifyString is not the configured key string
    Undecryptable,      // an identity field is not Base64 of our cipher text
    WrongSignature,     // sign is not the MD5 of the plain base text
};

const char* verdictName(Verdict verdict);
// A refusal that the HTTP layer answers with 400 rather than a "state" 0 envelope.
bool isProtocolFault(Verdict verdict);

// Checks one posted form against its call: fields, order, verifyString, identity cipher texts
// and the MD5 signature over the plain values (photo left out), in that order.
class RequestVerifier {
public:
    struct Outcome {
        Verdict verdict = Verdict::MalformedForm;
        std::string reason;
        // Every posted field with the identity fields decrypted (as far as decryption got).
        std::map<std::string, std::string> plain;
    };

    explicit RequestVerifier(const OperatorConfig& config) : config_(config) {}

    Outcome verify(const CallSpec& spec, const FormFields& fields) const;
    // The base text the app's signer builds from plain values in posting order.
    std::string baseText(const std::vector<std::pair<std::string, std::string>>& plainInOrder) const;

    static bool isIdentityField(std::string_view name);

private:
    const OperatorConfig& config_;
};

}  // namespace sandbox
