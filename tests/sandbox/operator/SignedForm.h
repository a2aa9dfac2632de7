#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sandbox/operator/OperatorConfig.h"

// A client-side signer for the sandbox's tests, written straight on OpenSSL EVP so that it
// shares no code with the sandbox's verifier (nor with the app's signer).
namespace sandbox_test {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string md5Hex(const std::string& text);
// Base64 of AES-256-CBC/PKCS#7 under SHA-256(cipherKey) and the configured IV.
std::string encryptField(const sandbox::OperatorConfig& config, const std::string& plain,
                         const std::string& cipherKey = {});

struct SignOptions {
    std::string signingKey;    // the configured one when empty
    std::string cipherKey;     // the configured one when empty
    std::string verifyString;  // the configured one when empty
};

// The fields as the app posts them: verifyString, the names in byte order, sign; identity
// values encrypted when not empty, photo left out of the signature.
Fields signFields(const sandbox::OperatorConfig& config, Fields plain, const SignOptions& options = {});
// The form body with every byte but letters, digits, "-", "." and "_" escaped.
std::string formBody(const Fields& fields);

}  // namespace sandbox_test
