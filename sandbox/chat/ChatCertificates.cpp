/*
 * Makes and keeps the chat server's certificate set: a self-signed P-256 authority and a server
 * certificate it signs, stored as PEM text in the folder's three files. ensure first asks usable
 * whether the kept set still fits the domain. Only when it does not does ensure make both keys and
 * both certificates and write the server key, the server certificate and the authority, in that
 * order. The authority's private key exists only in memory during ensure and is never written.
 * OpenSSL objects sit in unique_ptrs, so every early return frees them.
 */
#include "sandbox/chat/ChatCertificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kit/foundation/Files.h"

namespace fs = std::filesystem;

namespace sandbox {
namespace {

// Lets unique_ptr call an OpenSSL free function, so keys, certificates and BIOs are released on
// every early return in makeCertificate and ensure.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Ten years: a kept data folder outlives many runs, and nobody renews a sandbox certificate.
constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;

// EVP_EC_gen gives null when it fails; ensure checks both keys before using them.
KeyPtr newKey() { return KeyPtr(EVP_EC_gen("P-256")); }

bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer given here is the signer, which lets "keyid:always" read the issuer's subject key
    // identifier; for the self-signed authority the issuer is the certificate itself.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    // A value the extension parser cannot read makes the whole certificate fail.
    if (!extension) return false;
    const bool ok = X509_add_ext(cert, extension, -1) == 1;
    // The certificate holds its own copy once added, so this one is freed whether or not adding
    // worked.
    X509_EXTENSION_free(extension);
    return ok;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (itself when issuer is null).
CertPtr makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                        const std::vector<std::pair<int, std::string>>& extensions) {
    CertPtr cert(X509_new());
    if (!cert) return nullptr;
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    // 16 random bytes read big-endian with the top bit cleared give a positive integer of at most
    // 127 bits, which keeps the DER serial non-negative.
    serial[0] &= 0x7f;  // a positive serial number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    if (!serialSet) return nullptr;
    // The value 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    // Backdated one hour so a client whose clock runs slightly behind still accepts a certificate
    // made just now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Ovidra sandbox"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    // The issuer name is copied from the signer's subject, so the self-signed authority names
    // itself as its issuer.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    for (const auto& [nid, value] : extensions)
        if (!addExtension(cert.get(), signer, nid, value)) return nullptr;
    // Signed with issuerKey, which for the authority is its own key and for the server is the
    // authority's key.
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

// Runs a PEM writer into a memory BIO; any failure, or no output, gives an empty string, which
// ensure treats as a failure.
std::string pem(const std::function<int(BIO*)>& write) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// Null when the file is missing or does not hold a PEM certificate.
CertPtr readCertificate(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return nullptr;
    CertPtr cert(PEM_read_X509(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return cert;
}

// Whether the kept set still serves `domain`: the server certificate names it, is not about to
// run out and was signed by the kept authority.
bool usable(const std::string& folder, const std::string& domain) {
    std::error_code ignored;
    // The key file is only checked to exist; its contents are not parsed or matched to the
    // certificate.
    if (!fs::exists(ChatCertificates::keyFile(folder), ignored)) return false;
    CertPtr ca = readCertificate(ChatCertificates::caFile(folder));
    CertPtr server = readCertificate(ChatCertificates::certificateFile(folder));
    if (!ca || !server) return false;
    // With no flags, X509_check_host matches the domain against the certificate's DNS names.
    if (X509_check_host(server.get(), domain.c_str(), domain.size(), 0, nullptr) != 1) return false;
    // A result of zero or less means the end date has passed (or could not be compared), and the
    // set is made anew.
    if (X509_cmp_time(X509_get0_notAfter(server.get()), nullptr) <= 0) return false;
    EVP_PKEY* caKey = X509_get0_pubkey(ca.get());
    // The signature check ties the server certificate to this authority, so files from two
    // different runs never pass as one set.
    return caKey && X509_verify(server.get(), caKey) == 1;
}

}  // namespace

bool ChatCertificates::ensure(const std::string& folder, const std::string& domain, std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error) *error = "chat server: " + text;
        return false;
    };
    // The folder must exist before usable reads it and before the writes below.
    if (auto made = kit::Files::makePrivateFolders(folder); !made) return fail(made.error());
    if (usable(folder, domain)) return true;

    KeyPtr caKey = newKey();
    KeyPtr serverKey = newKey();
    if (!caKey || !serverKey) return fail("cannot make the certificate keys");
    // pathlen:0 lets the authority sign only end-entity certificates, and keyCertSign lets it sign
    // them at all.
    CertPtr ca = makeCertificate(caKey.get(), "Ovidra sandbox chat authority", nullptr, caKey.get(),
                                 {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                                  {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                  {NID_subject_key_identifier, "hash"}});
    if (!ca) return fail("cannot make the certificate authority");
    CertPtr server =
        makeCertificate(serverKey.get(), domain, ca.get(), caKey.get(),
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_alt_name, "DNS:" + domain + ",DNS:upload." + domain + ",IP:127.0.0.1"},
                         {NID_subject_key_identifier, "hash"},
                         {NID_authority_key_identifier, "keyid:always"}});
    if (!server) return fail("cannot make the server certificate");

    const std::string keyText = pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    const std::string serverText = pem([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); });
    const std::string caText = pem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); });
    // All three texts are encoded before any file is touched, so an encoding failure leaves the
    // old files as they were.
    if (keyText.empty() || serverText.empty() || caText.empty()) return fail("cannot write the certificates");
    // The authority last: a set cut short by a crash lacks it or does not match, and is made anew.
    for (const auto& [path, text] : {std::pair{keyFile(folder), keyText}, std::pair{certificateFile(folder), serverText},
                                     std::pair{caFile(folder), caText}}) {
        // Each file is written with Durable sync, so the order the loop sets also holds across a
        // crash.
        if (auto written = kit::Files::writePrivate(path, text, kit::Files::Sync::Durable); !written)
            return fail("cannot write " + path + ": " + written.error());
    }
    return true;
}

}  // namespace sandbox
