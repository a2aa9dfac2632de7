#include "support/EMIMHelper.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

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

// A move to a new account, kept from before anything of it changes (the new account kept, its
// registration, the settings) until its history is in the new account's store: the old account's
// name, the new one's and its password, a line each.
constexpr const char* kMoveFile = "chat-account-move";

std::string movePath() {
    return (std::filesystem::path(kit::Settings::standard().folderPath()) / kMoveFile).string();
}

bool isOwnPassword(const std::string& text) {
    return isOurPassword(text) && text != EMIMHelper::visitorPassword();
}

struct KeptMove {
    std::string from, to, password;
};

// The kept move; nothing when there is none or the file holds anything else.
std::optional<KeptMove> keptMove() {
    std::ifstream in(movePath(), std::ios::binary);
    KeptMove move;
    if (!std::getline(in, move.from) || !std::getline(in, move.to) || !std::getline(in, move.password))
        return std::nullopt;
    const auto from = kit::ChatClient::normalizedAccount(move.from),
               to = kit::ChatClient::normalizedAccount(move.to);
    if (!from || !to || *from == *to || !isOwnPassword(move.password)) return std::nullopt;
    return move;
}

bool keepMoveAt(const std::string& path, const KeptMove& move) {
    const std::string text = move.from + "\n" + move.to + "\n" + move.password + "\n";
    return static_cast<bool>(kit::Files::writePrivate(path, text, kit::Files::Sync::Durable));
}

// Messages the history copy hands to the main loop at a time: each page is one commit there.
constexpr std::size_t kHistoryPage = 500;

// Moves a file of the old account's folder into the new account's (once: a copy a stop cut short
// finds it there already); the path the message names from now on.
std::string carryFile(const std::string& path, const std::filesystem::path& oldFolder,
                      const std::filesystem::path& newFolder) {
    namespace fs = std::filesystem;
    if (path.empty() || fs::path(path).lexically_normal().parent_path() != oldFolder) return path;
    const fs::path target = newFolder / fs::path(path).filename();
    std::error_code error;
    if (fs::exists(target, error)) return target.string();
    if (!fs::exists(path, error) || !kit::Files::makePrivateFolders(newFolder.string())) return path;
    fs::rename(path, target, error);
    if (error) return path;
    return target.string();
}

// The old account's conversations as the new account's: the install's own messages as sent by the
// new account, what came to it as come to the new one, their files in the new account's folder.
// Read on a worker from the old account's store, which nothing else has open any more.
void readHistory(const std::string& oldPath, const std::string& from, const std::string& to,
                 const std::filesystem::path& oldFolder, const std::filesystem::path& newFolder,
                 const std::function<void(std::vector<std::shared_ptr<kit::ChatMessage>>, bool)>& page,
                 const std::function<void()>& unreadable) {
    auto source = kit::ChatStore::open(oldPath);
    if (!source) {
        kit::Log::write("聊天记录未能转入新的访客账号: " + source.error());
        unreadable();
        return;
    }
    std::vector<std::shared_ptr<kit::ChatMessage>> out;
    for (const auto& chatter : (*source)->chatters()) {
        auto messages = (*source)->messagesBefore(chatter, std::numeric_limits<std::int64_t>::max(),
                                                  std::numeric_limits<int>::max());
        for (auto& message : messages) {
            if (message->from == from) message->from = to;
            if (message->to == from) message->to = to;
            // The new account never sent it: what was on its way under the old one failed.
            if (message->deliveryState == kit::ChatDeliveryState::Sending ||
                message->deliveryState == kit::ChatDeliveryState::Pending)
                message->deliveryState = kit::ChatDeliveryState::Failed;
            for (auto& body : message->messageBodies) {
                body.localPath = carryFile(body.localPath, oldFolder, newFolder);
                body.thumbnailLocalPath = carryFile(body.thumbnailLocalPath, oldFolder, newFolder);
            }
            out.push_back(std::move(message));
            if (out.size() == kHistoryPage) page(std::exchange(out, {}), false);
        }
    }
    page(std::move(out), true);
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
    // A new account is being kept and registered: that ends in a log-in of its own.
    if (moving_) return;
    // A new password is being kept: its registration follows.
    if (keeping_) return;
    // A move a stop cut short is finished first: its account is the install's now, and the older
    // pair the settings may still hold must not be kept over it.
    if (!std::exchange(moveLookedFor_, true))
        if (auto kept = keptMove()) {
            resumeMove({kept->from, kept->to, kept->password});
            return;
        }
    if (filled(username_) && filled(password_)) {
        // Installs that registered before the password was kept beside the vendor id keep it now,
        // as does one whose file was lost, garbled or left holding another account.
        const auto account = keptFor(*username_, *password_);
        if (keptAccount() != account) keepAccountOrNone(account);
        logIn();
        return;
    }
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
    // is registered when it cannot be kept. A move is kept before its account, and goes when that
    // cannot be kept.
    keeping_ = true;
    const auto account = keptFor(name, password);
    std::optional<KeptMove> move;
    if (origin == Origin::Moved && move_) move = KeptMove{move_->from, move_->to, move_->password};
    const bool resumed = move_ && move_->resumed;
    auto answer = [name, password, origin, resumed, alive = std::weak_ptr<void>(alive_)](bool kept) {
        if (alive.expired()) return;  // the helper this was for is gone
        auto& helper = EMIMHelper::defaultHelper();
        helper.keeping_ = false;
        if (kept) {
            helper.registerVisitor(name, password, origin);
        } else if (origin == Origin::Moved) {
            // A kept move stays, to be finished by the next log-in asked for.
            helper.moving_ = false;
            helper.move_.reset();
            if (resumed) helper.moveLookedFor_ = false;
        }
    };
    auto keep = [keptPath = keptPasswordPath(), moveFile = movePath(), account, move, resumed] {
        if (move && !keepMoveAt(moveFile, *move)) return false;
        if (keepAccountAt(keptPath, account)) return true;
        std::error_code ignored;
        if (move && !resumed) std::filesystem::remove(moveFile, ignored);
        return false;
    };
    try {
        kit::BackgroundQueue::async([keep, answer] {
            const bool kept = keep();
            kit::MainQueue::async([answer, kept] { answer(kept); });
        });
    } catch (const std::system_error&) {
        answer(keep());  // no worker to be had: kept here
    }
}

void EMIMHelper::registerVisitor(std::string name, std::string password, Origin origin) {
    username_ = std::move(name);
    password_ = std::move(password);
    kit::ChatClient::shared().asyncRegisterNewAccount(
        *username_, *password_,
        [origin, alive = std::weak_ptr<void>(alive_)](const std::string& name, const std::string& password,
                                                      const std::optional<kit::ChatError>& error) {
            // The client answers on the main loop.
            if (alive.expired()) return;
            auto& helper = EMIMHelper::defaultHelper();
            if (origin == Origin::Moved) helper.moving_ = false;
            if (!filled(helper.username_) || !filled(helper.password_) || helper.username_ != name) return;
            if (error && error->code != kit::ChatError::kAccountExists) {
                // A move goes on all the same: the new account's log-in registers it again after
                // each wait (registrations throttled, the server out of reach), and its history is
                // copied meanwhile. The move stays kept until the account logs in.
                if (origin == Origin::Moved) helper.logIn();
                return;
            }
            // An account that was there before this install's password was made was registered by
            // a build that gave every visitor the configured password, which is then the one it
            // has; an account that exists with the kept password is this install's own.
            if (error && origin == Origin::Made && helper.password_ == password) {
                helper.knownToExist_ = true;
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
    // The configured password of an account this start found registered already: a refusal of it
    // needs no second question whether the account is there.
    const auto refusal = knownToExist_ && password_ == visitorPassword()
                             ? kit::ChatClient::Refusal::Answer
                             : kit::ChatClient::Refusal::RegisterAgain;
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
                helper.finishMove();
                return;
            }
            helper.refused(name, password, *error);
        },
        refusal);
    // The store the client opened for the log-in is the new account's: the history goes into it.
    copyHistory();
}

void EMIMHelper::refused(const std::string& name, const std::string& password, const kit::ChatError& error) {
    // Only a refusal that says the account is there under another password counts (one the server
    // puts off, or whose question went unanswered, is tried again by the client after a wait), and
    // only for a password the install fell back to: its own is never lost while it is read. Once.
    const bool exists = error.code == kit::ChatError::kAccountExists ||
                        (error.code == kit::ChatError::kAuthentication && knownToExist_);
    if (!exists || password != visitorPassword() || moved_ || moving_ || keeping_ || move_) return;
    startMove(name);
}

void EMIMHelper::startMove(std::string from) {
    auto movedName = movedAccountName();
    auto movedPassword = newVisitorPassword();
    if (!movedName || !movedPassword) return;
    kit::Log::write("访客账号的密码已无从找回, 改用新的访客账号: " + *movedName);
    moved_ = true;
    moving_ = true;
    move_ = AccountMove{std::move(from), *movedName, *movedPassword};
    keepAndRegister(std::move(*movedName), std::move(*movedPassword), Origin::Moved);
}

void EMIMHelper::resumeMove(AccountMove move) {
    kit::Log::write("继续改用新的访客账号: " + move.to);
    moved_ = true;
    move.resumed = true;
    move_ = move;
    auto& store = kit::Settings::standard();
    if (store.text(kCSEMUsername) == move.to && store.text(kCSEMPassword) == move.password) {
        // Registered before the stop: only its log-in and the history are left.
        username_ = move.to;
        password_ = move.password;
        if (keptAccount() != keptFor(move.to, move.password))
            keepAccountOrNone(keptFor(move.to, move.password));
        logIn();
        return;
    }
    moving_ = true;
    keepAndRegister(move.to, move.password, Origin::Moved);
}

void EMIMHelper::copyHistory() {
    if (!move_ || move_->copied || copying_ || username_ != move_->to) return;
    auto& client = kit::ChatClient::shared();
    const auto from = kit::ChatClient::normalizedAccount(move_->from);
    const auto to = kit::ChatClient::normalizedAccount(move_->to);
    if (!from || !to || !client.store() || client.store()->path() != client.storePathOf(*to)) return;
    const std::string storePath = client.storePathOf(*to);
    std::error_code ignored;
    const std::string oldPath = client.storePathOf(*from);
    if (!std::filesystem::exists(oldPath, ignored)) {
        historyPage({}, HistoryPart::Last, storePath);
        return;
    }
    copying_ = true;
    move_->failed = false;
    auto hand = [storePath, alive = std::weak_ptr<void>(alive_)](
                    std::vector<std::shared_ptr<kit::ChatMessage>> messages, HistoryPart part) {
        kit::MainQueue::async([storePath, alive, messages = std::move(messages), part]() mutable {
            if (!alive.expired())
                EMIMHelper::defaultHelper().historyPage(std::move(messages), part, storePath);
        });
    };
    auto read = [oldPath, from = *from, to = *to,
                 oldFolder = std::filesystem::path(client.filesFolderOf(*from)).lexically_normal(),
                 newFolder = std::filesystem::path(client.filesFolderOf(*to)).lexically_normal(), hand] {
        readHistory(
            oldPath, from, to, oldFolder, newFolder,
            [&](auto messages, bool last) {
                hand(std::move(messages), last ? HistoryPart::Last : HistoryPart::More);
            },
            [&] { hand({}, HistoryPart::Unreadable); });
    };
    try {
        kit::BackgroundQueue::async(read);
    } catch (const std::system_error&) {
        copying_ = false;  // no worker to be had: the next start copies it
    }
}

void EMIMHelper::historyPage(std::vector<std::shared_ptr<kit::ChatMessage>> page, HistoryPart part,
                             const std::string& storePath) {
    auto* store = kit::ChatClient::shared().store();
    const bool last = part != HistoryPart::More;
    if (last) copying_ = false;
    // The client works in another store now, or the old one could not be read: the copy is made
    // again at the next start.
    if (!move_ || !store || store->path() != storePath || part == HistoryPart::Unreadable) {
        if (move_) move_->failed = true;
        return;
    }
    // A copy a stop cut short is made again: what it carried then, and what the user removed since,
    // is not taken twice.
    std::erase_if(page, [store](const auto& message) { return store->knows(message->messageId); });
    if (!page.empty() && !store->save(page)) {
        kit::Log::write("聊天记录未能转入新的访客账号");
        move_->failed = true;
    }
    if (!last || move_->failed) return;
    move_->copied = true;
    finishMove();
}

void EMIMHelper::finishMove() {
    if (!move_ || !move_->copied) return;
    auto& store = kit::Settings::standard();
    if (store.text(kCSEMUsername) != move_->to || store.text(kCSEMPassword) != move_->password) return;
    std::error_code ignored;
    std::filesystem::remove(movePath(), ignored);
    kit::Log::write("聊天记录已转入新的访客账号: " + move_->to);
    move_.reset();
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
