#include "kit/services/chat/ChatClient.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#include "kit/foundation/Config.h"
#include "kit/foundation/Dates.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/services/chat/ChatConnection.h"
#include "kit/services/chat/ChatHttp.h"

namespace fs = std::filesystem;

namespace kit {
namespace {

std::shared_ptr<ChatClient>& sharedSlot() {
    static auto* slot = new std::shared_ptr<ChatClient>();  // outlives static teardown, like the main loop
    return *slot;
}

// The phone's clock: it stands in for the service's until a session has learned that.
std::int64_t nowMilliseconds() {
    return static_cast<std::int64_t>(Dates::now() * 1000);
}

const char* plainText(ChatBodyType type) {
    switch (type) {
        case ChatBodyType::Image: return "[图片]";
        case ChatBodyType::Voice: return "[语音]";
        case ChatBodyType::Video: return "[视频]";
        case ChatBodyType::Location: return "[位置]";
        default: return "";
    }
}

// Scales a picture down to fit a square of `side` pixels (box filter), never up.
Bitmap thumbnailOf(const Bitmap& picture, int side) {
    if (picture.width <= side && picture.height <= side) return picture;
    const double scale = static_cast<double>(side) / std::max(picture.width, picture.height);
    Bitmap out;
    out.width = std::max(1, static_cast<int>(picture.width * scale));
    out.height = std::max(1, static_cast<int>(picture.height * scale));
    out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    for (int y = 0; y < out.height; ++y) {
        const int y0 = y * picture.height / out.height, y1 = std::max(y0 + 1, (y + 1) * picture.height / out.height);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = x * picture.width / out.width, x1 = std::max(x0 + 1, (x + 1) * picture.width / out.width);
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += picture.rgba[(static_cast<std::size_t>(sy) * picture.width + sx) * 4 + c];
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 4; ++c)
                out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4 + c] = static_cast<std::uint8_t>(sum[c] / n);
        }
    }
    return out;
}

bool writeFile(const std::string& path, const Data& bytes) {
    return Files::makePrivateFolders(fs::path(path).parent_path().string()) &&
           Files::writePrivate(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// How many answers one durable commit waits for at most while more sends are on their way.
constexpr std::size_t kAnswerPage = 256;
// Waits before a lost session is logged in again: the first, doubled after each try that cannot
// reach the server, up to the last.
constexpr double kFirstReconnectSeconds = 1;
constexpr double kLastReconnectSeconds = 60;

}  // namespace

ChatClientOptions ChatClientOptions::fromConfig() {
    auto& config = Config::shared();
    ChatClientOptions options;
    if (auto host = config.text("messagingHost")) options.host = *host;
    if (auto port = config.value("messagingPort"); port.isPresent() && port.intValue() >= 0 && port.intValue() < 65536)
        options.port = static_cast<int>(port.intValue());
    if (auto domain = config.text("messagingDomain")) options.domain = *domain;
    if (auto tls = config.text("messagingTls")) {
        if (*tls == "optional") options.tls = Tls::Optional;
        if (*tls == "disabled") options.tls = Tls::Disabled;
    }
    options.trustServerCertificate = config.value("messagingTrustTls").boolValue();
    if (auto ca = config.text("messagingTlsCaFile")) options.tlsCaFile = *ca;
    if (auto upload = config.text("messagingUploadService")) options.uploadService = *upload;
    return options;
}

ChatClient& ChatClient::shared() {
    auto& slot = sharedSlot();
    // A client keeps its stores in the settings folder it was made under; once the app works in
    // another (a new device), that one's is no longer the app's, and it would bring a removed
    // folder back to open its store there.
    if (!slot ||
        (slot->storeFolderFollowsSettings_ && slot->settingsFolder_ != Settings::standard().folderPath()))
        slot = create(ChatClientOptions::fromConfig());
    return *slot;
}

void ChatClient::setShared(std::shared_ptr<ChatClient> client) { sharedSlot() = std::move(client); }

std::shared_ptr<ChatClient> ChatClient::create(ChatClientOptions options) {
    std::shared_ptr<ChatClient> client(new ChatClient(std::move(options)));
    client->start();
    return client;
}

ChatClient::ChatClient(ChatClientOptions options) : options_(std::move(options)) {
    if (options_.storeFolder.empty()) {
        storeFolderFollowsSettings_ = true;
        settingsFolder_ = Settings::standard().folderPath();
        options_.storeFolder = (fs::path(settingsFolder_) / "chat").string();
    }
}

void ChatClient::start() { connection_ = std::make_unique<Connection>(options_, weak_from_this()); }

ChatClient::~ChatClient() {
    transfers_->cut();  // a stalled download must not hold the worker pool
    connection_.reset();
    delegates_.clear();  // nobody is told from a client on its way out
    failAwaitingLogin();
    settleAnswers();     // but a clean stop keeps every answer that came
}

std::optional<std::string> ChatClient::normalizedAccount(const std::string& name) {
    if (name.empty() || name.size() > 256) return std::nullopt;
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '.' || c == '_' || c == '-')) return std::nullopt;
        out += static_cast<char>(std::tolower(u));
    }
    return out;
}

void ChatClient::registerSDKWithAppKey(const std::string& appKey, const std::string& apnsCertName) {
    appKey_ = appKey;
    (void)apnsCertName;
}

void ChatClient::applicationDidFinishLaunchingWithOptions(const Value& launchOptions) { (void)launchOptions; }

void ChatClient::application(ChatLifecycle moment) { lifecycleSeen_.push_back(moment); }

void ChatClient::addDelegate(const std::weak_ptr<ChatClientDelegate>& delegate) {
    auto strong = delegate.lock();
    if (!strong) return;
    removeDelegate(strong.get());
    delegates_.push_back(delegate);
}

void ChatClient::removeDelegate(const ChatClientDelegate* delegate) {
    std::erase_if(delegates_, [delegate](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong.get() == delegate;
    });
}

template <class F>
void ChatClient::notify(F&& call) {
    auto copy = delegates_;  // a delegate may remove itself while told
    for (auto& weak : copy)
        if (auto delegate = weak.lock()) call(*delegate);
}

void ChatClient::asyncRegisterNewAccount(const std::string& username, const std::string& password,
                                         RegisterCompletion completion) {
    ++registrationsAsked_;
    auto account = normalizedAccount(username);
    if (!account || password.empty()) {
        MainQueue::async([username, password, completion] {
            if (completion) completion(username, password, ChatError{ChatError::kInvalidArgument, "unusable account name"});
        });
        return;
    }
    connection_->registerAccount(*account, password,
                                 [username, password, completion](const std::optional<ChatError>& error) {
                                     if (completion) completion(username, password, error);
                                 });
}

void ChatClient::asyncLogin(const std::string& username, const std::string& password,
                            LoginCompletion completion, Refusal refusal) {
    ++loginsAsked_;
    const auto attempt = ++loginAttempt_;
    auto account = normalizedAccount(username);
    if (!account || password.empty()) {
        MainQueue::async([weak = weak_from_this(), attempt] {
            if (auto self = weak.lock())
                self->connectionLoginFailed(attempt, {ChatError::kInvalidArgument, "unusable account name"});
        });
        if (completion) loginCompletions_[attempt] = std::move(completion);
        return;
    }
    if (account_ != *account) {
        failAwaitingLogin();  // under the account they were written as
        loggedIn_ = false;
        connected_ = false;
    }
    // The store opens now, so the chat shows its history while the log-in is on its way.
    openStore(*account);
    if (completion) loginCompletions_[attempt] = std::move(completion);
    registerOnRefusal_ = refusal == Refusal::RegisterAgain;
    if (registerOnRefusal_) reRegistrations_[attempt] = password;
    sessionPassword_ = password;
    refused_ = false;
    reconnectTimer_.reset();  // this log-in goes now, and should it fail the waits start again
    reconnectDelay_ = 0;
    loginUnderWay_ = true;
    connection_->login(*account, password, attempt);
}

void ChatClient::logoff() {
    ++loginAttempt_;
    reRegistrations_.clear();
    reconnecting_ = false;
    reconnectTimer_.reset();
    sessionPassword_.clear();
    refused_ = false;
    loggedIn_ = false;
    connected_ = false;
    loginUnderWay_ = false;
    failAwaitingLogin();
    connection_->logoff();
}

std::optional<Value> ChatClient::loginInfo() const {
    if (!loggedIn_) return std::nullopt;
    return Value(Value::Dict{{"username", account_}});
}

bool ChatClient::openStore(const std::string& account) {
    if (store_ && account_ == account) return true;
    handQueued();  // under the account they were written as
    settleAnswers();
    live_.clear();
    conversations_.clear();
    account_ = account;
    storedUnlocated_.clear();
    // Checked on a worker: the store opens at the app's start, before its first frame.
    auto store = ChatStore::open(storePathOf(account), ChatStore::Check::Later);
    if (!store) {
        store_.reset();
        unlocated_ = false;
        Log::write("消息库无法打开: " + store.error());
        return false;
    }
    store_ = std::move(store).value();
    unlocated_ = !store_->archivePoint() && store_->newestStamp();
    // Downloads a killed app left unfinished: their temporaries, and those of earlier versions,
    // which named them "<file>.part". A download under way in this process keeps its own.
    const std::string files = filesFolder();
    Files::removeAbandonedTemporaries(files);
    std::error_code unreadable;
    for (fs::directory_iterator it(files, unreadable), end; !unreadable && it != end;
         it.increment(unreadable)) {
        std::error_code ignored;
        if (it->path().extension() == ".part" && it->is_regular_file(ignored) && !it->is_symlink(ignored))
            fs::remove(it->path(), ignored);
    }
    return true;
}

std::string ChatClient::filesFolder() const {
    return account_.empty() ? (fs::path(options_.storeFolder) / "files").string() : filesFolderOf(account_);
}

std::string ChatClient::storePathOf(const std::string& account) const {
    return (fs::path(options_.storeFolder) / (account + ".db")).string();
}

std::string ChatClient::filesFolderOf(const std::string& account) const {
    return (fs::path(options_.storeFolder) / (account + "-files")).string();
}

void ChatClient::connectionLoggedIn(const std::string& account, std::uint64_t attempt) {
    if (attempt != loginAttempt_) return;
    reRegistrations_.erase(attempt);
    reconnecting_ = false;
    reconnectDelay_ = 0;
    loginUnderWay_ = false;
    refused_ = false;
    sessionSince_ = RunLoop::main().now();
    openStore(account);
    loggedIn_ = true;
    connected_ = true;
    const Value info(Value::Dict{{"username", account}});
    if (auto it = loginCompletions_.find(attempt); it != loginCompletions_.end()) {
        auto completion = std::move(it->second);
        loginCompletions_.erase(it);
        completion(info, std::nullopt);
    }
    notify([&](ChatClientDelegate& d) { d.didConnectionStateChanged(true); });
    notify([&](ChatClientDelegate& d) { d.didLoginWithInfo(info, std::nullopt); });
    checkArchive(attempt);
    auto waiting = std::move(awaitingLogin_);
    awaitingLogin_.clear();
    for (const auto& message : waiting) handOrHoldForArchive(message);
}

void ChatClient::connectionLoginFailed(std::uint64_t attempt, const ChatError& error, bool unanswered) {
    if (error.code == ChatError::kTls && attempt == loginAttempt_)
        Log::write("消息服务器的安全连接失败, 未登录: " + error.description);
    // Refused: the server may have lost the account. Registered again (once), the same name and
    // password log in to the same store; an account that still exists answers 1007 and the
    // refusal stands.
    if (auto retry = reRegistrations_.find(attempt); retry != reRegistrations_.end()) {
        const std::string password = std::move(retry->second);
        reRegistrations_.erase(retry);
        if (error.code == ChatError::kAuthentication && attempt == loginAttempt_ && !account_.empty()) {
            Log::write("消息服务器拒绝登录, 重新注册一次: " + account_);
            ++registrationsAsked_;
            connection_->registerAccount(
                account_, password,
                [weak = weak_from_this(), attempt, account = account_, password, error](
                    const std::optional<ChatError>& registration) {
                    auto self = weak.lock();
                    if (!self) return;
                    if (attempt != self->loginAttempt_ || account != self->account_)
                        self->connectionLoginFailed(attempt, error);
                    else if (!registration)
                        self->connection_->login(account, password, attempt);
                    else if (registration->code == ChatError::kAccountExists)
                        self->connectionLoginFailed(
                            attempt, {ChatError::kAccountExists,
                                      "the chat server refused the log-in; the account exists"});
                    else
                        self->connectionLoginFailed(attempt, error, true);
                });
            return;
        }
    }
    if (auto it = loginCompletions_.find(attempt); it != loginCompletions_.end()) {
        auto completion = std::move(it->second);
        loginCompletions_.erase(it);
        completion(Value(), error);
    }
    if (attempt != loginAttempt_) return;
    loggedIn_ = false;
    connected_ = false;
    loginUnderWay_ = false;
    failAwaitingLogin();
    refused_ = error.code == ChatError::kAuthentication || error.code == ChatError::kAccountExists;
    // Tries go on after a wait while the server is out of reach (getting a lost session back), puts
    // the log-in off, or could not say whether a refused account is there; a refusal it answered and
    // a server that cannot be trusted end them. No try registers more than once.
    const bool putOff = error.code == ChatError::kServer;
    reconnecting_ = !sessionPassword_.empty() &&
                    ((reconnecting_ && error.code == ChatError::kNetwork) || putOff || unanswered);
    if (reconnecting_) scheduleReconnect();
    notify([&](ChatClientDelegate& d) { d.didLoginWithInfo(Value(), error); });
}

void ChatClient::connectionLost(std::uint64_t attempt, SessionEnd end) {
    if (attempt != loginAttempt_) return;
    loggedIn_ = false;
    connected_ = false;
    reconnecting_ = !sessionPassword_.empty();
    // A session that another log-in of the account took over (a second copy of the install) waits
    // longer after each takeover, as tries at an unreachable server do; two copies would otherwise
    // take it from each other every second. One that had lasted past the longest wait starts again.
    if (end == SessionEnd::Replaced && RunLoop::main().now() - sessionSince_ > kLastReconnectSeconds)
        replacedDelay_ = 0;
    reconnectDelay_ = end == SessionEnd::Replaced ? replacedDelay_ : 0;
    if (reconnecting_) scheduleReconnect();
    if (end == SessionEnd::Replaced) replacedDelay_ = reconnectDelay_;
    notify([&](ChatClientDelegate& d) { d.didConnectionStateChanged(false); });
}

void ChatClient::scheduleReconnect() {
    reconnectDelay_ =
        reconnectDelay_ == 0 ? kFirstReconnectSeconds : std::min(reconnectDelay_ * 2, kLastReconnectSeconds);
    reconnectTimer_ = Timer::once(reconnectDelay_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->reconnect();
    });
}

void ChatClient::reconnect() {
    if (!reconnecting_ || account_.empty() || sessionPassword_.empty()) return;
    logInAgain();
}

void ChatClient::logInAgain() {
    ++reconnectsAsked_;
    const auto attempt = ++loginAttempt_;
    if (registerOnRefusal_) reRegistrations_[attempt] = sessionPassword_;
    loginUnderWay_ = true;
    connection_->login(account_, sessionPassword_, attempt);
}

void ChatClient::failAwaitingLogin() {
    auto waiting = std::move(awaitingLogin_);
    awaitingLogin_.clear();
    for (const auto& message : waiting) {
        ++inFlight_;
        connectionAcknowledged(message->messageId, ChatError{ChatError::kNotLoggedIn, "not logged in"}, {});
    }
}

std::shared_ptr<ChatMessage> ChatClient::live(const std::shared_ptr<ChatMessage>& stored) {
    if (!stored) return nullptr;
    auto& slot = live_[stored->messageId];
    if (auto existing = slot.lock()) return existing;
    slot = stored;
    return stored;
}

void ChatClient::forget(const std::string& messageId) { live_.erase(messageId); }

void ChatClient::removeFiles(const std::vector<std::string>& paths) const {
    const auto folder = fs::path(filesFolder()).lexically_normal();
    for (const auto& path : paths) {
        const auto file = fs::path(path).lexically_normal();
        std::error_code ignored;
        if (!path.empty() && file.parent_path() == folder) fs::remove(file, ignored);
    }
}

std::shared_ptr<ChatMessage> ChatClient::messageWithId(const std::string& messageId) {
    if (auto it = live_.find(messageId); it != live_.end())
        if (auto existing = it->second.lock()) return existing;
    return store_ ? live(store_->message(messageId)) : nullptr;
}

std::shared_ptr<ChatConversation> ChatClient::conversationForChatter(const std::string& chatter, bool isGroup) {
    const std::string key = normalizedAccount(chatter).value_or(chatter);
    auto& slot = conversations_[key];
    if (!slot) slot = std::make_shared<ChatConversation>(weak_from_this(), key, isGroup);
    return slot;
}

std::vector<std::string> ChatClient::conversationChatters() const { return store_ ? store_->chatters() : std::vector<std::string>{}; }

ChatMessageBody ChatClient::textBody(const std::string& text) {
    ChatMessageBody body;
    body.type = ChatBodyType::Text;
    body.text = text;
    return body;
}

ChatMessageBody ChatClient::commandBody(const std::string& action) {
    ChatMessageBody body;
    body.type = ChatBodyType::Command;
    body.text = action;
    return body;
}

std::optional<ChatMessageBody> ChatClient::imageBody(const Bitmap& picture, const std::string& displayName,
                                                     double compressionQuality) {
    if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
    auto full = ImageCodec::encodeJpeg(picture, std::clamp(compressionQuality, 0.0, 1.0));
    const Bitmap small = thumbnailOf(picture, 200);
    auto thumb = ImageCodec::encodeJpeg(small, 0.7);
    if (!full || !thumb) return std::nullopt;
    const std::string id = ChatMessage::makeId();
    ChatMessageBody body;
    body.type = ChatBodyType::Image;
    body.displayName = displayName;
    body.localPath = (fs::path(filesFolder()) / (id + ".jpg")).string();
    body.thumbnailLocalPath = (fs::path(filesFolder()) / (id + "-thumb.jpg")).string();
    if (!writeFile(body.localPath, *full) || !writeFile(body.thumbnailLocalPath, *thumb)) return std::nullopt;
    body.size = {static_cast<double>(picture.width), static_cast<double>(picture.height)};
    body.thumbnailSize = {static_cast<double>(small.width), static_cast<double>(small.height)};
    body.attachmentState = body.thumbnailState = ChatAttachmentState::Downloaded;
    return body;
}

std::optional<ChatMessageBody> ChatClient::voiceBody(const std::string& path, const std::string& displayName,
                                                     std::int64_t seconds) {
    const std::string target = (fs::path(filesFolder()) / (ChatMessage::makeId() + ".amr")).string();
    std::ifstream in(path, std::ios::binary);
    const Data bytes((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof()) return std::nullopt;
    if (!in.is_open() || !writeFile(target, bytes)) return std::nullopt;
    ChatMessageBody body;
    body.type = ChatBodyType::Voice;
    body.displayName = displayName;
    body.localPath = target;
    body.duration = seconds;
    body.attachmentState = ChatAttachmentState::Downloaded;
    return body;
}

std::shared_ptr<ChatMessage> ChatClient::asyncSendMessage(const std::shared_ptr<ChatMessage>& message) {
    if (!message) return message;
    if (message->messageId.empty()) message->messageId = ChatMessage::makeId();
    message->to = normalizedAccount(message->to).value_or(message->to);
    message->conversationChatter = message->to;
    message->from = account_;
    message->timestamp = stampNow(message->conversationChatter);
    message->isRead = true;
    message->deliveryState = ChatDeliveryState::Sending;
    live_[message->messageId] = message;
    if (store_) store_->save(*message);
    // The rows of a turn's sends go in one commit, made before any of them leaves: a message the
    // server may take is always in the store first.
    toHand_.push_back(message);
    if (toHand_.size() == 1)
        MainQueue::async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->handQueued();
        });
    return message;
}

void ChatClient::handQueued() {
    auto queued = std::move(toHand_);
    toHand_.clear();
    if (store_) store_->commitSending();
    for (const auto& message : queued) hand(message);
}

void ChatClient::asyncResendMessage(const std::shared_ptr<ChatMessage>& message) {
    if (!message) return;
    auto current = live(message);
    current->deliveryState = ChatDeliveryState::Sending;
    if (store_) store_->updateDeliveryState(current->messageId, ChatDeliveryState::Sending);
    handOrHoldForArchive(current);
}

void ChatClient::handOrHoldForArchive(const std::shared_ptr<ChatMessage>& message) {
    if (checkingArchive_)
        resendAfterCheck_.push_back(message);
    else
        hand(message);
}

void ChatClient::checkArchive(std::uint64_t attempt) {
    if (!store_ || checkingArchive_) return;
    // What the server routed to us may never have reached the store: a session that closes drops
    // what was on its way to it, and the server keeps it only in the archive. The archive is read
    // on from where the last read ended, in the server's own terms, so neither our clock nor a
    // stamp a sender chose decides what is read; a message the store holds or the user removed is
    // known by its id. The same read tells which of our failed sends the server took: each was
    // made after the last read began. A store that never read the archive (a new install) takes
    // no history from it.
    checkingArchive_ = true;
    archiveAccount_ = account_;
    removalsBeforeCheck_ = store_->lastRemoval();
    foundInArchive_.clear();
    auto from = store_->archivePoint();
    if (!from) from = firstArchivePoint();
    connection_->checkArchive(from, attempt);
}

// A new install takes no history: its first read only walks to where the archive ends, and the
// point is kept before the read begins, so that should it be cut short (a log-off, a lost
// connection), the next takes what lies after the place it got to (the archive's beginning, if
// none) rather than lose what came meanwhile. A store made by a release that kept no point stood
// where the last message it holds lies in the archive, which the archive's order tells and no
// clock: its phone stamped most of them, and a phone running fast would put the point in the
// server's future. Its first read walks the whole archive and takes what came after the last
// message the store held before; it keeps no point until it has ended, so a read cut short looks
// again.
std::optional<ChatStore::ArchivePoint> ChatClient::firstArchivePoint() {
    if (unlocated_) {
        locating_ = Locating{};
        return ChatStore::ArchivePoint{};
    }
    store_->setArchivePoint({}, 0);
    return std::nullopt;
}

void ChatClient::locate(std::vector<std::shared_ptr<ChatMessage>> arrived) {
    for (auto& message : arrived) {
        if (!store_->knows(message->messageId)) {
            locating_->after.push_back(std::move(message));
        } else if (!storedUnlocated_.count(message->messageId)) {
            // Held before: what lies before it in the archive is what that release saw or the user
            // removed.
            locating_->after.clear();
        }
    }
}

void ChatClient::connectionArchiveChecked(std::uint64_t attempt, const std::vector<std::string>& takenIds,
                                          std::vector<std::shared_ptr<ChatMessage>> arrived,
                                          const std::optional<ChatStore::ArchivePoint>& reached, bool last) {
    (void)attempt;
    if (last) checkingArchive_ = false;
    const bool sameStore = archiveAccount_ == account_;
    if (sameStore && locating_) {
        if (store_) locate(std::move(arrived));
    } else if (sameStore && !arrived.empty()) {
        connectionOfflineBatch(std::move(arrived));
    }
    std::vector<ChatStore::StateChange> changes;
    std::vector<std::shared_ptr<ChatMessage>> taken;
    foundInArchive_.insert(takenIds.begin(), takenIds.end());
    const std::set<std::string> ids(takenIds.begin(), takenIds.end());
    const auto unsure =
        store_ ? store_->unsureFailures(account_) : std::vector<std::shared_ptr<ChatMessage>>{};
    for (const auto& stored : unsure) {
        if (!ids.count(stored->messageId)) continue;
        auto message = live(stored);
        message->deliveryState = ChatDeliveryState::Delivered;
        changes.push_back({message->messageId, ChatDeliveryState::Delivered});
        taken.push_back(message);
    }
    if (store_ && !changes.empty()) store_->updateDeliveryStates(changes);
    // The next read starts where this one got to: each page read moves the point. Answers that
    // came before are stored first: a send the server took before that point is never looked for
    // again. Removals are forgotten only at the end, past everything removed before the read began.
    settleAnswers();
    if (locating_ && last) {
        // Without any message the store held (the archive expired them), everything in it is
        // later than the store.
        auto located = std::move(*locating_);
        locating_.reset();
        if (store_ && sameStore && reached) {
            connectionOfflineBatch(std::move(located.after));
            if (store_->setArchivePoint(*reached, removalsBeforeCheck_)) unlocated_ = false;
        }
    } else if (store_ && sameStore && reached && !locating_) {
        store_->setArchivePoint(*reached, last ? removalsBeforeCheck_ : 0);
    }
    for (const auto& message : taken) notify([&](ChatClientDelegate& d) { d.didSendMessage(message, std::nullopt); });
    if (!last) return;
    auto waiting = std::move(resendAfterCheck_);
    resendAfterCheck_.clear();
    for (const auto& message : waiting) {
        if (foundInArchive_.count(message->messageId)) {
            if (message->deliveryState != ChatDeliveryState::Delivered) {  // failed in this run, taken all the same
                message->deliveryState = ChatDeliveryState::Delivered;
                if (store_) store_->updateDeliveryState(message->messageId, ChatDeliveryState::Delivered);
                notify([&](ChatClientDelegate& d) { d.didSendMessage(message, std::nullopt); });
            }
            continue;
        }
        hand(message);
    }
}

void ChatClient::failSoon(const std::string& messageId, ChatError error) {
    // On the next turn of the loop, as an answer from the server comes: the caller's own steps
    // after the send see it under way.
    ++inFlight_;
    MainQueue::async([weak = weak_from_this(), messageId, error = std::move(error)] {
        if (auto self = weak.lock()) self->connectionAcknowledged(messageId, error, {});
    });
}

void ChatClient::hand(const std::shared_ptr<ChatMessage>& message) {
    // An attachment that has no file here and no address on the server (one that could not be
    // written) can never go: it fails as any send does, not at once.
    const bool fileless =
        std::any_of(message->messageBodies.begin(), message->messageBodies.end(), [](const auto& body) {
            return body.isAttachment() && body.localPath.empty() && body.remotePath.empty();
        });
    if (fileless) return failSoon(message->messageId, {ChatError::kAttachment, "the attachment has no file"});
    if (!isConnected() && !account_.empty() && !sessionPassword_.empty() && !refused_) {
        // The session is down (or not up yet): the message waits for a log-in tried now, rather
        // than fail while the server may well be back and the next try a minute away.
        awaitingLogin_.push_back(message);
        reconnectTimer_.reset();
        reconnectDelay_ = 0;
        if (!loginUnderWay_) logInAgain();
        return;
    }
    ChatOutgoing out;
    out.messageId = message->messageId;
    out.to = message->to;
    Value::Array bodies;
    for (std::size_t i = 0; i < message->messageBodies.size(); ++i) {
        const auto& body = message->messageBodies[i];
        bodies.push_back(body.toValue(false));
        if (out.bodyText.empty())
            out.bodyText = body.type == ChatBodyType::Text ? body.text : plainText(body.type);
        if (body.isAttachment()) {
            const bool image = body.type != ChatBodyType::Voice;
            if (body.remotePath.empty() && !body.localPath.empty())
                out.uploads.push_back({body.localPath, image ? "image/jpeg" : "audio/amr", i, "url"});
            if (body.thumbnailRemotePath.empty() && !body.thumbnailLocalPath.empty())
                out.uploads.push_back({body.thumbnailLocalPath, "image/jpeg", i, "thumb"});
        }
    }
    Value::Dict payload{{"bodies", Value(std::move(bodies))}, {"ts", static_cast<long long>(message->timestamp)}};
    if (message->ext.isDict()) payload["ext"] = message->ext;
    out.payload = Value(std::move(payload));
    // Logged off, never logged in or refused: fail at once, as the server would; a refused
    // password is not tried again for every send.
    if (!isConnected()) return failSoon(message->messageId, {ChatError::kNotLoggedIn, "not logged in"});
    ++inFlight_;
    connection_->send(std::move(out));
}

void ChatClient::connectionAcknowledged(const std::string& messageId, const std::optional<ChatError>& error,
                                        const std::vector<std::pair<std::string, std::string>>& remotePaths) {
    if (inFlight_ > 0) --inFlight_;
    answers_.push_back({messageId, error, remotePaths});
    // One durable commit for the answers that come together: it waits while more sends are on
    // their way (each gets an answer, a failure at the latest when the connection gives up), up
    // to a page, and is made before the states are reported.
    if (inFlight_ == 0 || answers_.size() >= kAnswerPage) {
        settleAnswers();
    } else if (!settleScheduled_) {
        settleScheduled_ = true;  // should an answer never come, the page still goes
        MainQueue::after(1.0, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->settleAnswers();
        });
    }
}

void ChatClient::settleAnswers() {
    settleScheduled_ = false;
    if (answers_.empty()) return;
    auto answers = std::move(answers_);
    answers_.clear();
    std::vector<std::pair<std::shared_ptr<ChatMessage>, const Answer*>> settled;
    std::vector<ChatStore::StateChange> changes;
    for (const auto& answer : answers) {
        auto message = messageWithId(answer.messageId);
        if (!message) continue;  // deleted while on its way
        message->deliveryState = answer.error ? ChatDeliveryState::Failed : ChatDeliveryState::Delivered;
        // Gone with the connection before its answer: the server may have it.
        const bool unsure = answer.error && answer.error->code == ChatError::kNetwork;
        changes.push_back({answer.messageId, message->deliveryState, unsure});
        for (const auto& [key, url] : answer.remotePaths) {
            if (url.empty()) continue;
            const bool thumb = key.rfind("thumb", 0) == 0;
            const std::size_t index = std::stoul(key.substr(thumb ? 5 : 3));
            if (index >= message->messageBodies.size()) continue;
            (thumb ? message->messageBodies[index].thumbnailRemotePath : message->messageBodies[index].remotePath) =
                url;
        }
        if (store_ && !answer.remotePaths.empty()) store_->updateBodies(*message);
        settled.emplace_back(message, &answer);
    }
    if (store_ && !changes.empty()) store_->updateDeliveryStates(changes);
    for (const auto& [message, answer] : settled)
        notify([&](ChatClientDelegate& d) { d.didSendMessage(message, answer->error); });
}

void ChatClient::connectionServerTime(std::int64_t serverMilliseconds,
                                      std::chrono::steady_clock::time_point seen) {
    serviceClock_ = ServiceClock{serverMilliseconds, seen};
}

// The answer's whole seconds, and the time it took to come, keep this at or behind the service's
// true time.
std::int64_t ChatClient::serviceNow() const {
    if (!serviceClock_) return nowMilliseconds();
    const auto since = std::chrono::steady_clock::now() - serviceClock_->seen;
    return serviceClock_->milliseconds + std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

// What we send and what arrives without a stamp takes the service's time, never before the newest
// message of its conversation: a clock behind would sort a new message above older ones.
std::int64_t ChatClient::stampNow(const std::string& chatter) const {
    std::int64_t stamp = serviceNow();
    if (store_)
        if (auto latest = store_->latest(chatter)) stamp = std::max(stamp, latest->timestamp);
    return stamp;
}

// The service's stamp stands, whatever the phone's clock says. A stamp past the service's own time
// is a sender's word (a client may add one): it would sort the message after everything that
// comes later. A message without one (0) is stamped as it arrives.
void ChatClient::takeArrivalTime(ChatMessage& message) const {
    if (message.timestamp <= 0)
        message.timestamp = stampNow(message.conversationChatter);
    else
        message.timestamp = std::min(message.timestamp, serviceNow());
}

void ChatClient::noteStored(const ChatMessage& message) {
    if (unlocated_) storedUnlocated_.insert(message.messageId);
}

void ChatClient::connectionReceived(std::shared_ptr<ChatMessage> message) {
    // A message id we already hold is the same message again (a resend after a cut-short send),
    // and one the user removed stays removed.
    if (store_ && store_->knows(message->messageId)) return;
    takeArrivalTime(*message);
    if (store_) store_->save(*message);
    noteStored(*message);
    message = live(message);
    const auto* body = message->firstBody();
    if (body && body->type == ChatBodyType::Command)
        notify([&](ChatClientDelegate& d) { d.didReceiveCmdMessage(message); });
    else
        notify([&](ChatClientDelegate& d) { d.didReceiveMessage(message); });
}

void ChatClient::connectionOfflineBatch(std::vector<std::shared_ptr<ChatMessage>> messages) {
    std::vector<std::shared_ptr<ChatMessage>> fresh;
    std::set<std::string> ids;  // the offline store and the archive may both bring one message
    for (auto& message : messages) {
        // A batch cut short by a log-off may come after the log-in of another account; its
        // messages are in their account's archive, read at that account's next log-in.
        if (message->to != account_) continue;
        if ((store_ && store_->knows(message->messageId)) || !ids.insert(message->messageId).second) continue;
        takeArrivalTime(*message);
        noteStored(*message);
        fresh.push_back(live(message));
    }
    if (store_) store_->save(fresh);
    if (!fresh.empty()) notify([&](ChatClientDelegate& d) { d.didFinishedReceiveOfflineMessages(fresh); });
}

bool ChatClient::updateMessageExtToDB(const ChatMessage& message) {
    return store_ && store_->updateExt(message.messageId, message.ext);
}

void ChatClient::asyncFetchMessageThumbnail(const std::shared_ptr<ChatMessage>& message, FetchCompletion completion) {
    fetch(message, true, std::move(completion));
}

void ChatClient::asyncFetchMessage(const std::shared_ptr<ChatMessage>& message, FetchCompletion completion) {
    fetch(message, false, std::move(completion));
}

void ChatClient::fetch(const std::shared_ptr<ChatMessage>& message, bool thumbnail, FetchCompletion completion) {
    auto* body = message ? message->firstBody() : nullptr;
    // Posted to the main loop: a client that is gone by then answers nobody.
    auto finish = [weak = weak_from_this(), message, completion](const std::optional<ChatError>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (completion) completion(message, error);
        self->notify([&](ChatClientDelegate& d) { d.didMessageAttachmentsStatusChanged(message, error); });
    };
    if (!body || (body->type != ChatBodyType::Image && body->type != ChatBodyType::Voice &&
                  body->type != ChatBodyType::Video)) {
        MainQueue::async([finish] { finish(ChatError{ChatError::kInvalidArgument, "no attachment"}); });
        return;
    }
    const bool useThumb = thumbnail && body->type != ChatBodyType::Voice;
    const std::string url = useThumb ? body->thumbnailRemotePath : body->remotePath;
    auto& state = useThumb ? body->thumbnailState : body->attachmentState;
    if (!ChatHttp::isFetchable(url)) {
        state = ChatAttachmentState::Failed;
        MainQueue::async([finish] { finish(ChatError{ChatError::kAttachment, "the attachment address is not http(s)"}); });
        return;
    }
    state = ChatAttachmentState::Downloading;
    const auto attachment = std::make_pair(message->messageId, useThumb);
    auto& waiting = fetching_[attachment];
    waiting.emplace_back(message, std::move(completion));
    if (waiting.size() > 1) return;  // a picture tapped while its row fetches it: one download
    const char* extension = body->type == ChatBodyType::Voice ? ".amr" : ".jpg";
    const std::string path =
        (fs::path(filesFolder()) / (message->messageId + (useThumb ? "-thumb" : "") + extension)).string();
    auto done = [weak = weak_from_this(), attachment, path](const std::optional<ChatError>& error) {
        if (auto self = weak.lock()) self->fetched(attachment, path, error);
    };
    try {
        BackgroundQueue::async([transfers = transfers_, url, path, limit = options_.maxDownloadBytes, done] {
            auto error = ChatHttp::get(url, path, limit, *transfers);
            MainQueue::async([done, error] { done(error); });
        });
    } catch (const std::system_error&) {
        MainQueue::async([done] { done(ChatError{ChatError::kNetwork, "no thread for the download"}); });
    }
}

void ChatClient::fetched(const std::pair<std::string, bool>& attachment, const std::string& path,
                         const std::optional<ChatError>& error) {
    auto entry = fetching_.find(attachment);
    if (entry == fetching_.end()) return;
    auto waiting = std::move(entry->second);
    fetching_.erase(entry);
    const bool useThumb = attachment.second;
    std::set<const ChatMessage*> updated;
    for (const auto& [message, completion] : waiting) {
        if (!updated.insert(message.get()).second) continue;
        if (auto* body = message->firstBody()) {
            (useThumb ? body->thumbnailState : body->attachmentState) =
                error ? ChatAttachmentState::Failed : ChatAttachmentState::Downloaded;
            if (!error) (useThumb ? body->thumbnailLocalPath : body->localPath) = path;
            if (store_) store_->updateBodies(*message);
        }
    }
    for (const auto& [message, completion] : waiting) {
        if (completion) completion(message, error);
        notify([&](ChatClientDelegate& d) { d.didMessageAttachmentsStatusChanged(message, error); });
    }
}

// --- Conversation -------------------------------------------------------------------------------

std::vector<std::shared_ptr<ChatMessage>> ChatConversation::loadNumbersOfMessages(int count,
                                                                                  std::int64_t before) const {
    auto client = client_.lock();
    if (!client || !client->store_) return {};
    auto page = client->store_->messagesBefore(chatter_, before, count);
    for (auto& message : page) message = client->live(message);
    return page;
}

std::shared_ptr<ChatMessage> ChatConversation::latestMessage() const {
    auto client = client_.lock();
    return client && client->store_ ? client->live(client->store_->latest(chatter_)) : nullptr;
}

int ChatConversation::unreadMessagesCount() const {
    auto client = client_.lock();
    return client && client->store_ ? client->store_->unreadCount(chatter_) : 0;
}

void ChatConversation::markAllMessagesAsRead(bool read) {
    auto client = client_.lock();
    if (!read || !client || !client->store_) return;
    client->store_->markAllRead(chatter_);
    for (auto& [id, weak] : client->live_)
        if (auto message = weak.lock(); message && message->conversationChatter == chatter_) message->isRead = true;
}

void ChatConversation::removeMessage(const std::shared_ptr<ChatMessage>& message) {
    auto client = client_.lock();
    if (!message || !client || !client->store_) return;
    // The files the user removed go too: downloaded attachments, a sent picture and its thumbnail.
    std::vector<std::string> files;
    for (const auto* current : {message.get(), client->messageWithId(message->messageId).get()})
        if (current)
            for (const auto& body : current->messageBodies)
                for (const auto* path : {&body.localPath, &body.thumbnailLocalPath}) files.push_back(*path);
    const bool removed = client->store_->remove(message->messageId);
    client->forget(message->messageId);
    if (removed) client->removeFiles(files);
}

void ChatConversation::removeAllMessages() {
    auto client = client_.lock();
    if (!client || !client->store_) return;
    const auto files = client->store_->localFiles(chatter_);
    if (client->store_->removeAll(chatter_)) client->removeFiles(files);
    std::erase_if(client->live_, [this](const auto& entry) {
        auto message = entry.second.lock();
        return !message || message->conversationChatter == chatter_;
    });
}

}  // namespace kit
