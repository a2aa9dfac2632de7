#include "app/RequiredConfiguration.h"

#include "app/AppDelegate.h"
#include "app/SecondViewController.h"
#include "base/WebViewController.h"
#include "kit/foundation/Config.h"
#include "net/MyAESCrypt.h"
#include "support/EMIMHelper.h"
#include "venue/PacketKey.h"
#include "wallet/AlipayRequestConfig.h"
#include "wallet/RSADataSigner.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr const char* kText = "a text that is not blank";
constexpr const char* kHost = "a host name (with an optional port or path), without \"http://\"";

bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// An id, key, seed or account: blanks alone (a template's placeholder filled with spaces) would go
// out as one that names nothing or key a cipher the peer does not share, and fail later without a
// word.
bool filled(const std::string& text) {
    return !text.empty() && !blank(text);
}

RequiredSetting one(const char* key, const char* wanted, std::function<bool()> readable) {
    return {{key}, RequiredSetting::Keys::AllNeeded, wanted, std::move(readable)};
}

RequiredSetting text(const char* key) {
    return one(key, kText, [key] { return filled(kit::Config::shared().text(key).value_or("")); });
}

// Each half of the cipher's IV is read on its own, so a refusal names the half that is wrong.
RequiredSetting ivHalf(const char* key) {
    return one(key,
               "a 64-bit number: a JSON integer from -9223372036854775808 to 18446744073709551615 (a "
               "negative one is taken as its 64-bit two's-complement pattern), or decimal or \"0x\" "
               "hexadecimal text",
               [key] { return MyAESCrypt::ivHalf(key).has_value(); });
}

// An address requests go to or a page is loaded from: "http://" or "https://", a host after it, no
// white space.
RequiredSetting webAddress(const char* key) {
    return one(key, "an http or https address", [key] {
        const auto address = kit::Config::shared().nonEmptyText(key);
        if (!address) return false;
        std::size_t host = 0;
        for (const std::string_view scheme : {"http://", "https://"}) {
            if (address->size() > scheme.size() &&
                std::equal(scheme.begin(), scheme.end(), address->begin(),
                           [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
                host = scheme.size();
        }
        if (host == 0 || (*address)[host] == '/') return false;
        return std::none_of(address->begin(), address->end(),
                            [](unsigned char c) { return c <= ' ' || c == 0x7f; });
    });
}

std::string joined(const std::vector<std::string>& keys, const char* separator) {
    std::string text;
    for (const auto& key : keys) text += (text.empty() ? "" : separator) + key;
    return text;
}

// A key is missing when it is absent, null (unless it may be left out: then null is a value of the
// wrong kind) or a text of blanks only; anything else the reader turned away is malformed.
bool isMissing(const std::string& key, RequiredSetting::Absence absence) {
    const kit::Value value = kit::Config::shared().value(key);
    if (value.isNull()) return absence == RequiredSetting::Absence::Refused;
    return value.isNone() || (value.isText() && blank(*value.text()));
}

}  // namespace

const std::vector<RequiredSetting>& requiredSettings() {
    static const std::vector<RequiredSetting> settings = {
        one("webApiHost", kHost, [] { return kit::Config::shared().host("webApiHost").has_value(); }),
        one("webAppHost", kHost, [] { return SecondViewController::webAppAddress().has_value(); }),
        one("accountHistoryHost", kHost, [] { return WebViewController::accountHistoryHost().has_value(); }),
        text("verifyKeyString"),
        text("signingKey"),
        text("cipherKey"),
        ivHalf("cipherIvHigh"),
        ivHalf("cipherIvLow"),
        one("messagingAppKey", kText, [] { return filled(EMIMHelper::configuredAppKey()); }),
        // Left out, the chat speaks to the service's own customer-service account; given, it must
        // name one (the reader would take a number or a list for absent and quietly use that).
        {{"messagingServiceAccount"},
         RequiredSetting::Keys::AllNeeded,
         kText,
         [] {
             const auto& config = kit::Config::shared();
             if (config.value("messagingServiceAccount").isNone()) return true;
             return config.text("messagingServiceAccount") && filled(AppDelegate::messagingServiceAccount());
         },
         RequiredSetting::Absence::Allowed},
        one("messagingVisitorPassword", kText, [] { return filled(EMIMHelper::visitorPassword()); }),
        one("venueKeySeed", kText, [] { return filled(venueKeySeed().value_or("")); }),
        text("wechatAppId"),
        text("wechatPartnerId"),
        text("wechatApiKey"),
        // Orders are posted to it with "/pay/unifiedorder" after it, and the payment sheet asks it.
        webAddress("wechatPayServiceUrl"),
        text("statisticsAppKey"),
        // The about page shows it and opens it in the web page screen.
        webAddress("productSiteUrl"),
        // The version check and the store page: "http://" + host + path + the id, percent-encoded.
        one("appStoreHost", kHost, [] { return kit::Config::shared().host("appStoreHost").has_value(); }),
        text("appStoreId"),
        one("alipayPartner", kText, [] { return filled(AlipayRequestConfig::partner()); }),
        one("alipaySeller", kText, [] { return filled(AlipayRequestConfig::seller()); }),
        // The file, when named, is read first; either way the key must read as an RSA private key.
        // Its consistency check waits for the first signing (it costs milliseconds at start).
        {{"alipayPrivateKeyFile", "alipayPrivateKey"},
         RequiredSetting::Keys::Alternatives,
         "a readable file holding an RSA private key (PEM, PKCS#8 or PKCS#1, unencrypted), or the Base64 "
         "body (PKCS#8) of one",
         [] {
             auto key = AlipayRequestConfig::privateKey();
             return key && RSADataSigner::readsKey(*key);
         }},
    };
    return settings;
}

std::optional<std::string> configurationProblem() {
    std::string missing;
    std::string malformed;
    for (const auto& setting : requiredSettings()) {
        if (setting.readable()) continue;
        std::vector<std::string> absent;
        for (const auto& key : setting.keys) {
            if (isMissing(key, setting.absence)) absent.push_back(key);
        }
        const bool alternatives = setting.use == RequiredSetting::Keys::Alternatives;
        if (alternatives && absent.size() == setting.keys.size()) {
            missing += (missing.empty() ? "" : ", ") + joined(absent, " or ");
        } else if (!alternatives && !absent.empty()) {
            missing += (missing.empty() ? "" : ", ") + joined(absent, ", ");
        } else {
            malformed += (malformed.empty() ? "" : "; ") +
                         joined(setting.keys, alternatives ? " or " : ", ") + " must be " + setting.wanted;
        }
    }
    if (missing.empty() && malformed.empty()) return std::nullopt;
    const auto& config = kit::Config::shared();
    const std::string file = config.path();
    std::string problem = "the configuration " + (file.empty() ? std::string("values") : "file " + file);
    if (!missing.empty()) problem += (file.empty() ? " lack " : " lacks ") + missing;
    if (!malformed.empty()) problem += (missing.empty() ? ": " : "; ") + malformed;
    return problem;
}
