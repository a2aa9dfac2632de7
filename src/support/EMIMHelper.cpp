#include "support/EMIMHelper.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>

#include "kit/crypto/Random.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/services/chat/ChatClient.h"
#include "kit/services/chat/ChatStore.h"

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

// What the kept file holds: the account's password, and on a line of its own after it the
// account's name when that is not the one the device's identifier gives (an account the install
// moved to after it lost the password of the first).
struct KeptAccount {
    std::string password;
    std::optional<std::string> name;
    bool operator==(const KeptAccount&) const = default;
};

KeptAccount keptFor(const std::string& name, const std::string& password) {
    return {password, name == EMIMHelper::visitorAccountName() ? std::nullopt : std::optional(name)};
}

// The kept account; nothing when the file is missing or holds anything else (cut short, garbled),
// which a log-in with the settings' account then writes again.
std::optional<KeptAccount> keptAccount() {
    std::ifstream in(keptPasswordPath(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    KeptAccount kept;
    const auto lineEnd = text.find('\n');
    kept.password = text.substr(0, lineEnd);
    if (lineEnd != std::string::npos && lineEnd + 1 < text.size()) {
        std::string name = text.substr(lineEnd + 1);
        if (name.back() == '\n') name.pop_back();
        if (!kit::ChatClient::normalizedAccount(name)) return std::nullopt;
        kept.name = std::move(name);
    }
    if (!isOurPassword(kept.password)) return std::nullopt;
    return kept;
}

bool keepAccountAt(const std::string& path, const KeptAccount& account) {
    const std::string text = account.password + "\n" + (account.name ? *account.name + "\n" : "");
    return static_cast<bool>(kit::Files::writePrivate(path, text, kit::Files::Sync::Durable));
}

// Keeps the account; when that cannot be written, the file goes, so it never holds a password the
// account does not have (a later start would log in with it and be refused).
bool keepAccountOrNone(const KeptAccount& account) {
    if (keepAccountAt(keptPasswordPath(), account)) return true;
    std::error_code ignored;
    std::filesystem::remove(keptPasswordPath(), ignored);
    return false;
}

// A name for the account an install moves to: the device's, with a random suffix no other
// install's name has (theirs have none, or another).
std::optional<std::string> movedAccountName() {
    const auto bytes = kit::Random::bytes(4);
    if (!bytes) return std::nullopt;
    std::string name = EMIMHelper::visitorAccountName() + "-";
    for (auto byte : *bytes) {
        name += "0123456789abcdef"[byte >> 4];
        name += "0123456789abcdef"[byte & 0x0f];
    }
    return name;
}

// Copies the conversations of the old account's store into the new account's: the install's own
// messages as sent by the new account, what came to it as come to the new one, so the chat shows
// its history as before. The old store stays as it was.
void takeHistoryAlong(const std::string& fromName, const std::string& toName) {
    const auto from = kit::ChatClient::normalizedAccount(fromName);
    const auto to = kit::ChatClient::normalizedAccount(toName);
    if (!from || !to || *from == *to) return;
    const std::filesystem::path folder = kit::ChatClient::shared().options().storeFolder;
    const auto oldPath = folder / (*from + ".db");
    std::error_code ignored;
    if (!std::filesystem::exists(oldPath, ignored)) return;
    auto source = kit::ChatStore::open(oldPath.string());
    auto target = kit::ChatStore::open((folder / (*to + ".db")).string());
    if (!source || !target) {
        kit::Log::write("聊天记录未能转入新的访客账号");
        return;
    }
    for (const auto& chatter : (*source)->chatters()) {
        auto messages = (*source)->messagesBefore(chatter, std::numeric_limits<std::int64_t>::max(),
                                                  std::numeric_limits<int>::max());
        for (auto& message : messages) {
            if (message->from == *from) message->from = *to;
            if (message->to == *from) message->to = *to;
            // The new account never sent it: what was on its way under the old one failed.
            if (message->deliveryState == kit::ChatDeliveryState::Sending ||
                message->deliveryState == kit::ChatDeliveryState::Pending)
                message->deliveryState = kit::ChatDeliveryState::Failed;
        }
        if (!(*target)->save(messages)) kit::Log::write("聊天记录未能转入新的访客账号");
    }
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
    // A refused account is being looked into or replaced: that ends in a log-in of its own.
    if (recovering_) return;
    if (filled(username_) && filled(password_)) {
        // Installs that registered before the password was kept beside the vendor id keep it now,
        // as does one whose file was lost, garbled or left holding another account.
        const auto account = keptFor(*username_, *password_);
        if (keptAccount() != account) keepAccountOrNone(account);
        logIn();
        return;
    }
    // A new password is being kept: its registration follows.
    if (keeping_) return;
    // Each install registers under a password of its own: with one password for every visitor,
    // anyone who learns an account name could log in as that visitor and read the conversation.
    // It is kept before the server hears of it, so no stop in between can lose it.
    if (auto kept = keptAccount()) {
        registerVisitor(kept->name.value_or(visitorAccountName()), std::move(kept->password), Origin::Kept);
        return;
    }
    auto password = newVisitorPassword();
    if (!password) return;  // no secure generator: no account rather than a guessable one
    keepAndRegister(visitorAccountName(), std::move(*password), Origin::Made);
}

void EMIMHelper::keepAndRegister(std::string name, std::string password, Origin origin) {
    // Kept durably on a worker, so the launch does not wait for the disk; the account is registered
    // once the password is on it. An account whose password could be lost locks the chat out: none
    // is registered when it cannot be kept.
    keeping_ = true;
    const auto account = keptFor(name, password);
    auto answer = [name, password, origin, alive = std::weak_ptr<void>(alive_)](bool kept) {
        if (alive.expired()) return;  // the helper this was for is gone
        auto& helper = EMIMHelper::defaultHelper();
        helper.keeping_ = false;
        if (kept)
            helper.registerVisitor(name, password, origin);
        else if (origin == Origin::Moved)
            helper.recovering_ = false;
    };
    try {
        kit::BackgroundQueue::async([path = keptPasswordPath(), account, answer] {
            const bool kept = keepAccountAt(path, account);
            kit::MainQueue::async([answer, kept] { answer(kept); });
        });
    } catch (const std::system_error&) {
        answer(keepAccountAt(keptPasswordPath(), account));  // no worker to be had: kept here
    }
}

void EMIMHelper::registerVisitor(std::string name, std::string password, Origin origin) {
    if (origin == Origin::Moved) movedFrom_ = username_;
    username_ = std::move(name);
    password_ = std::move(password);
    kit::ChatClient::shared().asyncRegisterNewAccount(
        *username_, *password_,
        [origin, alive = std::weak_ptr<void>(alive_)](const std::string& name, const std::string& password,
                                                      const std::optional<kit::ChatError>& error) {
            // The client answers on the main loop.
            if (alive.expired()) return;
            auto& helper = EMIMHelper::defaultHelper();
            if (origin == Origin::Moved) helper.recovering_ = false;
            if (error && error->code != kit::ChatError::kAccountExists) return;
            if (!filled(helper.username_) || !filled(helper.password_) || helper.username_ != name) return;
            // An account that was there before this install's password was made was registered by
            // a build that gave every visitor the configured password, which is then the one it
            // has; an account that exists with the kept password is this install's own.
            if (error && origin == Origin::Made && helper.password_ == password) {
                helper.password_ = visitorPassword();
                if (!filled(helper.password_)) return;
                keepAccountOrNone(keptFor(*helper.username_, *helper.password_));
            }
            auto& store = kit::Settings::standard();
            store.set(kCSEMUsername, *helper.username_);
            store.set(kCSEMPassword, *helper.password_);
            helper.logIn();
        });
}

void EMIMHelper::logIn() {
    // A new account takes the history of the one it replaces before its store opens.
    if (filled(movedFrom_)) takeHistoryAlong(*movedFrom_, *username_);
    movedFrom_.reset();
    kit::ChatClient::shared().asyncLogin(
        *username_, *password_,
        [name = *username_, password = *password_, alive = std::weak_ptr<void>(alive_)](
            const kit::Value&, const std::optional<kit::ChatError>& error) {
            if (alive.expired()) return;
            auto& helper = EMIMHelper::defaultHelper();
            if (helper.username_ != name || helper.password_ != password) return;  // forgotten meanwhile
            if (!error) {
                // An account that logs in is the one to keep, also where its registration's answer
                // never came (a new account the client registered again when it was refused).
                auto& store = kit::Settings::standard();
                if (store.text(kCSEMUsername) != name) store.set(kCSEMUsername, name);
                if (store.text(kCSEMPassword) != password) store.set(kCSEMPassword, password);
                return;
            }
            // The client has registered a refused account once again already: it still refuses.
            if (error->code == kit::ChatError::kAuthentication) helper.refused(name, password);
        });
}

void EMIMHelper::refused(const std::string& name, const std::string& password) {
    // Only for the account in use, and once a run: a server that takes the registration and
    // refuses the log-in all the same is not asked again and again.
    if (recovering_ || keeping_ || username_ != name || password_ != password || refusalLookedInto_ == name)
        return;
    recovering_ = true;
    // Whether the account is there: a server that lost it takes it back (and its log-in the
    // password); one that has it under another password has it for good, since nobody can prove
    // to the server that it is ours.
    kit::ChatClient::shared().asyncRegisterNewAccount(
        name, password,
        [alive = std::weak_ptr<void>(alive_)](const std::string& name, const std::string& password,
                                              const std::optional<kit::ChatError>& error) {
            if (alive.expired()) return;
            auto& helper = EMIMHelper::defaultHelper();
            helper.recovering_ = false;
            if (helper.username_ != name || helper.password_ != password) return;
            // No answer to go by (the server out of reach, say): the next refusal asks again.
            if (error && error->code != kit::ChatError::kAccountExists) return;
            helper.refusalLookedInto_ = name;
            if (!error) {
                helper.logIn();
                return;
            }
            auto movedName = movedAccountName();
            auto movedPassword = newVisitorPassword();
            if (!movedName || !movedPassword) return;
            kit::Log::write("访客账号的密码已无从找回, 改用新的访客账号: " + *movedName);
            helper.recovering_ = true;
            helper.keepAndRegister(std::move(*movedName), std::move(*movedPassword), Origin::Moved);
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
