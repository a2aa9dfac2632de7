#include "support/EMIMHelper.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>

#include "kit/crypto/Random.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/services/chat/ChatClient.h"

namespace {

constexpr const char* kFallbackCname = "111111";

std::unique_ptr<EMIMHelper>& helperSlot() {
    static auto* slot = new std::unique_ptr<EMIMHelper>();
    return *slot;
}
std::mutex helperMutex;

std::optional<std::string> storedText(const char* key) {
    auto value = kit::Settings::standard().text(key);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

// The visitor account's password also lives in a file of its own beside the vendor identifier,
// which names the account: a settings store set aside as damaged, wiped or refreshed then still
// finds the password the account was registered with, where it would otherwise ask the server
// for an account it can never log in to again.
constexpr const char* kKeptPasswordFile = "chat-visitor-password";

std::string keptPasswordPath() {
    return (std::filesystem::path(kit::Settings::standard().folderPath()) / kKeptPasswordFile).string();
}

// Whether the text is a password this app gives an account: an install's own (32 hex digits) or
// the configured one of accounts registered before.
bool isOurPassword(const std::string& text) {
    const bool own = text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    return own || (!text.empty() && text == EMIMHelper::visitorPassword());
}

// The kept password; nothing when the file is missing or holds anything else (cut short, garbled),
// which a log-in with the settings' password then writes again.
std::optional<std::string> keptPassword() {
    std::ifstream in(keptPasswordPath(), std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    if (!kept.empty() && kept.back() == '\n') kept.pop_back();
    if (!isOurPassword(kept)) return std::nullopt;
    return kept;
}

bool keepPasswordAt(const std::string& path, const std::string& password) {
    return static_cast<bool>(kit::Files::writePrivate(path, password + "\n", kit::Files::Sync::Durable));
}

bool keepPassword(const std::string& password) {
    return keepPasswordAt(keptPasswordPath(), password);
}

// Keeps the account's password; when that cannot be written, the file goes, so it never holds a
// password the account does not have (a later start would log in with it and be refused).
bool keepPasswordOrNone(const std::string& password) {
    if (keepPassword(password)) return true;
    std::error_code ignored;
    std::filesystem::remove(keptPasswordPath(), ignored);
    return false;
}

}  // namespace

EMIMHelper& EMIMHelper::defaultHelper() {
    std::lock_guard lock(helperMutex);
    auto& slot = helperSlot();
    if (!slot) slot.reset(new EMIMHelper());
    return *slot;
}

void EMIMHelper::resetDefaultHelper() {
    std::lock_guard lock(helperMutex);
    helperSlot().reset();
}

EMIMHelper::EMIMHelper() {
    readAppKeyAndName();
    username_ = kit::Settings::standard().text(kCSEMUsername);
    password_ = kit::Settings::standard().text(kCSEMPassword);
}

std::string EMIMHelper::configuredAppKey() { return kit::Config::shared().text("messagingAppKey").value_or(""); }

std::string EMIMHelper::visitorPassword() {
    return kit::Config::shared().text("messagingVisitorPassword").value_or("");
}

void EMIMHelper::readAppKeyAndName() {
    auto& store = kit::Settings::standard();
    if (auto key = storedText(kCSEMAppKey)) {
        appkey_ = *key;
    } else {
        appkey_ = configuredAppKey();
        store.set(kCSEMAppKey, appkey_);
    }
    if (auto name = storedText(kCSEMName)) {
        cname_ = *name;
    } else {
        cname_ = kFallbackCname;
        store.set(kCSEMName, cname_);
    }
}

void EMIMHelper::setCname(const std::string& cname) {
    if (cname.empty() || cname == cname_) return;
    cname_ = cname;
    kit::Settings::standard().set(kCSEMName, cname_);
}

std::string EMIMHelper::visitorAccountName() {
    std::string identifier = kit::Device::identifierForVendor();
    if (identifier.empty()) identifier = kit::Device::makeUUID();
    std::erase(identifier, '-');
    return "IOS-" + identifier;
}

void EMIMHelper::loginMessagingSDK() {
    auto& client = kit::ChatClient::shared();
    if (client.isLoggedIn() && filled(username_) && filled(password_)) return;
    if (filled(username_) && filled(password_)) {
        // Installs that registered before the password was kept beside the vendor id keep it now,
        // as does one whose file was lost, garbled or left holding another password.
        if (keptPassword() != password_) keepPasswordOrNone(*password_);
        client.asyncLogin(*username_, *password_);
        return;
    }
    // A new password is being kept: its registration follows.
    if (keeping_) return;
    // Each install registers under a password of its own: with one password for every visitor,
    // anyone who learns an account name could log in as that visitor and read the conversation.
    // It is kept before the server hears of it, so no stop in between can lose it.
    if (auto kept = keptPassword()) {
        registerVisitor(std::move(*kept), false);
        return;
    }
    auto password = newVisitorPassword();
    if (!password) return;  // no secure generator: no account rather than a guessable one
    // Kept durably on a worker, so the launch does not wait for the disk; the account is registered
    // once the password is on it. An account whose password could be lost locks the chat out: none
    // is registered when it cannot be kept.
    keeping_ = true;
    auto keep = [path = keptPasswordPath(), password = *password, alive = std::weak_ptr<void>(alive_)] {
        const bool kept = keepPasswordAt(path, password);
        kit::MainQueue::async([password, kept, alive] {
            if (alive.expired()) return;  // the helper this was for is gone
            auto& helper = EMIMHelper::defaultHelper();
            helper.keeping_ = false;
            if (kept) helper.registerVisitor(password, true);
        });
    };
    try {
        kit::BackgroundQueue::async(std::move(keep));
    } catch (const std::system_error&) {
        keeping_ = false;  // no worker to be had: kept here
        if (keepPassword(*password)) registerVisitor(std::move(*password), true);
    }
}

void EMIMHelper::registerVisitor(std::string password, bool madeNow) {
    auto& client = kit::ChatClient::shared();
    username_ = visitorAccountName();
    password_ = std::move(password);
    client.asyncRegisterNewAccount(
        *username_, *password_,
        [madeNow](const std::string&, const std::string&, const std::optional<kit::ChatError>& error) {
            // The client answers on the main loop.
            if (error && error->code != kit::ChatError::kAccountExists) return;
            auto& helper = EMIMHelper::defaultHelper();
            if (!filled(helper.username_) || !filled(helper.password_)) return;
            // An account that was there before this install's password was made was registered by
            // a build that gave every visitor the configured password, which is then the one it
            // has; an account that exists with the kept password is this install's own.
            if (error && madeNow) {
                helper.password_ = visitorPassword();
                if (!filled(helper.password_)) return;
                keepPasswordOrNone(*helper.password_);
            }
            auto& store = kit::Settings::standard();
            store.set(kCSEMUsername, *helper.username_);
            store.set(kCSEMPassword, *helper.password_);
            kit::ChatClient::shared().asyncLogin(*helper.username_, *helper.password_);
        });
}

std::optional<std::string> EMIMHelper::newVisitorPassword() {
    const auto bytes = kit::Random::bytes(16);
    if (!bytes) return std::nullopt;
    std::string password;
    for (auto byte : *bytes) {
        password += "0123456789abcdef"[byte >> 4];
        password += "0123456789abcdef"[byte & 0x0f];
    }
    return password;
}

void EMIMHelper::refreshHelperData() {
    readAppKeyAndName();
    auto& store = kit::Settings::standard();
    store.remove(kCSEMUsername);
    store.remove(kCSEMPassword);
    username_.reset();
    password_.reset();
}
