#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Value.h"
#include "kit/services/chat/ChatHttp.h"
#include "kit/services/chat/ChatMessage.h"
#include "kit/services/chat/ChatStore.h"

namespace kit {

// Where the messaging client finds its server and keeps its files. fromConfig() reads the
// configuration keys messagingHost, messagingPort, messagingDomain, messagingTls ("required", the
// default; "optional", "disabled"), messagingTrustTls, messagingTlsCaFile, messagingUploadService.
struct ChatClientOptions {
    enum class Tls { Optional, Required, Disabled };

    std::string host = "127.0.0.1";
    int port = 5222;                    // 0: no server configured, every connection fails at once
    std::string domain = "localhost";
    // Required: a server that offers no TLS is refused, so nobody between us and it can strip TLS
    // off. Optional: TLS whenever the server offers it.
    Tls tls = Tls::Required;
    bool trustServerCertificate = false;
    std::string tlsCaFile;              // a certificate authority (PEM) trusted besides the system's
    std::string uploadService;          // empty: "upload." + domain
    std::string storeFolder;            // empty: <settings folder>/chat
    long maxDownloadBytes = 10L * 1024 * 1024;
    double acknowledgementTimeout = 15;  // seconds until an unanswered send counts as failed
    int archivePageSize = 100;           // messages per page asked of the server's archive

    static ChatClientOptions fromConfig();
};

// Why the device is no longer in a group chat. This client speaks one-to-one chats only, so it
// never reports one; the event is part of the observer's face all the same.
enum class ChatGroupLeaveReason { BeRemoved, UserLeave, Destroyed };

// The chat events, delivered on the main loop. Observers are held weakly.
class ChatClientDelegate {
public:
    virtual ~ChatClientDelegate() = default;
    virtual void didLoginWithInfo(const Value& loginInfo, const std::optional<ChatError>& error) {
        (void)loginInfo, (void)error;
    }
    virtual void didConnectionStateChanged(bool connected) { (void)connected; }
    virtual void didSendMessage(const std::shared_ptr<ChatMessage>& message, const std::optional<ChatError>& error) {
        (void)message, (void)error;
    }
    virtual void didReceiveMessage(const std::shared_ptr<ChatMessage>& message) { (void)message; }
    virtual void didReceiveCmdMessage(const std::shared_ptr<ChatMessage>& message) { (void)message; }
    virtual void didFinishedReceiveOfflineMessages(const std::vector<std::shared_ptr<ChatMessage>>& offline) {
        (void)offline;
    }
    virtual void didMessageAttachmentsStatusChanged(const std::shared_ptr<ChatMessage>& message,
                                                    const std::optional<ChatError>& error) {
        (void)message, (void)error;
    }
    virtual void didFetchingMessageAttachments(const std::shared_ptr<ChatMessage>& message, double progress) {
        (void)message, (void)progress;
    }
    virtual void didLeaveGroup(const std::string& groupId, ChatGroupLeaveReason reason,
                               const std::optional<ChatError>& error) {
        (void)groupId, (void)reason, (void)error;
    }
};

// The application's life-cycle moments the client is told about.
enum class ChatLifecycle {
    DidEnterBackground,
    WillEnterForeground,
    DidFinishLaunching,
    DidBecomeActive,
    WillResignActive,
    DidReceiveMemoryWarning,
    WillTerminate,
    ProtectedDataWillBecomeUnavailable,
    ProtectedDataDidBecomeAvailable,
};

class ChatClient;
class Timer;

// The messages with one peer, read from the account's store.
class ChatConversation {
public:
    ChatConversation(std::weak_ptr<ChatClient> client, std::string chatter, bool isGroup)
        : client_(std::move(client)), chatter_(std::move(chatter)), isGroup_(isGroup) {}

    const std::string& chatter() const { return chatter_; }
    bool isGroup() const { return isGroup_; }
    // Up to `count` messages older than `beforeMilliseconds`, oldest first; empty when none.
    std::vector<std::shared_ptr<ChatMessage>> loadNumbersOfMessages(int count, std::int64_t beforeMilliseconds) const;
    std::shared_ptr<ChatMessage> latestMessage() const;
    int unreadMessagesCount() const;
    void markAllMessagesAsRead(bool read);
    void removeMessage(const std::shared_ptr<ChatMessage>& message);
    void removeAllMessages();

private:
    std::weak_ptr<ChatClient> client_;
    std::string chatter_;
    bool isGroup_;
};

// The messaging client: XMPP to the configured server on a connection thread of its own, chat
// events on the main loop, messages kept in a SQLite store per account. Every call is main loop
// only. Account names are case-insensitive (the server folds them), so the client speaks of them
// in lower case; only letters, digits, ".", "_" and "-" are accepted.
class ChatClient : public std::enable_shared_from_this<ChatClient> {
public:
    using RegisterCompletion = std::function<void(const std::string& username, const std::string& password,
                                                  const std::optional<ChatError>& error)>;
    using LoginCompletion = std::function<void(const Value& loginInfo, const std::optional<ChatError>& error)>;
    using FetchCompletion =
        std::function<void(const std::shared_ptr<ChatMessage>& message, const std::optional<ChatError>& error)>;

    // The app's client, made from the configuration on first use, and made anew when it keeps its
    // stores in the settings folder and the app's settings have moved to another folder.
    static ChatClient& shared();
    // Replaces the app's client (tests point it at their own server); none makes a new one from
    // the configuration on the next shared().
    static void setShared(std::shared_ptr<ChatClient> client);
    static std::shared_ptr<ChatClient> create(ChatClientOptions options);
    ~ChatClient();
    ChatClient(const ChatClient&) = delete;
    ChatClient& operator=(const ChatClient&) = delete;

    const ChatClientOptions& options() const { return options_; }

    // Start-up: the app key and push-certificate name are kept but not used by this server.
    void registerSDKWithAppKey(const std::string& appKey, const std::string& apnsCertName);
    void setIsAutoFetchBuddyList(bool fetch) { autoFetchBuddyList_ = fetch; }
    bool isAutoFetchBuddyList() const { return autoFetchBuddyList_; }
    void applicationDidFinishLaunchingWithOptions(const Value& launchOptions);
    void application(ChatLifecycle moment);
    const std::vector<ChatLifecycle>& lifecycleSeen() const { return lifecycleSeen_; }
    // How many registrations and log-ins were asked of this client (what a test can count).
    int registrationsAsked() const { return registrationsAsked_; }
    int loginsAsked() const { return loginsAsked_; }
    // How many log-ins the client started by itself to get a lost session back.
    int reconnectsAsked() const { return reconnectsAsked_; }

    void addDelegate(const std::weak_ptr<ChatClientDelegate>& delegate);
    void removeDelegate(const ChatClientDelegate* delegate);

    // In-band registration. An existing account answers ChatError::kAccountExists (1007).
    void asyncRegisterNewAccount(const std::string& username, const std::string& password,
                                 RegisterCompletion completion);
    // What a log-in does when the server says the credentials are wrong (SASL not-authorized).
    enum class Refusal {
        // Registers the account once with the same password and logs in again: a server that
        // lost or reset its accounts takes the visitor back, and the stored conversation stays.
        // An account that still exists (a wrong password) answers kAccountExists; a registration
        // that gets no answer (the server out of reach, registrations throttled) answers
        // kAuthentication and is asked again at the next try, after the waits below.
        RegisterAgain,
        // Answers kAuthentication: the caller knows the account exists.
        Answer,
    };
    // A session that is lost is logged in again by the client itself, after 1 s, then at doubling
    // intervals up to a minute while the server cannot be reached or puts the log-in off (a
    // temporary refusal, a disabled account: kServer), until it is back or logoff(). A session
    // that another log-in of the account took over waits the same way, the waits growing with
    // each takeover until a session lasts longer than the longest. A log-in asked for, or a send
    // while the session is down, tries at once and starts the waits again from the first; a
    // refused password is tried again only when asked, and a send meanwhile fails at once.
    void asyncLogin(const std::string& username, const std::string& password, LoginCompletion completion = {},
                    Refusal refusal = Refusal::RegisterAgain);
    void logoff();
    bool isLoggedIn() const { return loggedIn_; }
    bool isConnected() const { return connected_; }
    // {"username": the account} once logged in; none otherwise.
    std::optional<Value> loginInfo() const;

    std::shared_ptr<ChatConversation> conversationForChatter(const std::string& chatter, bool isGroup = false);
    std::vector<std::string> conversationChatters() const;

    // Bodies ready to send. The picture is stored as a JPEG of the given quality, with a
    // thumbnail beside it; nothing when it cannot be encoded or written.
    static ChatMessageBody textBody(const std::string& text);
    std::optional<ChatMessageBody> imageBody(const Bitmap& picture, const std::string& displayName,
                                             double compressionQuality);
    // A voice file (AMR) of `seconds` length; copied into the account's files.
    std::optional<ChatMessageBody> voiceBody(const std::string& path, const std::string& displayName,
                                             std::int64_t seconds);
    static ChatMessageBody commandBody(const std::string& action);

    // Stores the message as sending and hands it to the connection; returns the same object,
    // whose delivery state follows the server's acknowledgement (delivered or failed). Answers
    // that arrive together are stored in one durable commit before they are reported. Sent while
    // the session is down (and not logged off), it waits for a log-in tried at once and fails
    // only when that fails. An attachment with neither a file here nor an address fails, never
    // at once.
    std::shared_ptr<ChatMessage> asyncSendMessage(const std::shared_ptr<ChatMessage>& message);
    // Sends a failed message again under its id. After a log-in the client first asks the
    // server's archive which of our failed messages it took after all (a send cut short by a
    // killed app or a lost connection); those turn delivered instead of going out twice.
    void asyncResendMessage(const std::shared_ptr<ChatMessage>& message);
    // Downloads over http(s) only, up to maxDownloadBytes, into the account's files. A fetch of
    // an attachment that is on its way already waits for that download and is answered with it.
    void asyncFetchMessageThumbnail(const std::shared_ptr<ChatMessage>& message, FetchCompletion completion);
    void asyncFetchMessage(const std::shared_ptr<ChatMessage>& message, FetchCompletion completion = {});
    bool updateMessageExtToDB(const ChatMessage& message);
    // The live object of a stored message (the one rows wrap), or nothing.
    std::shared_ptr<ChatMessage> messageWithId(const std::string& messageId);

    // The current account's store; nothing before the first log-in of this run.
    ChatStore* store() const { return store_.get(); }
    // The folder attachments of the current account go in.
    std::string filesFolder() const;
    // Where an account's store and its attachments are kept (an account's history moved to another).
    std::string storePathOf(const std::string& account) const;
    std::string filesFolderOf(const std::string& account) const;

    // Lower case when every character is allowed; nothing otherwise.
    static std::optional<std::string> normalizedAccount(const std::string& name);

private:
    friend class ChatConversation;
    class Connection;

    explicit ChatClient(ChatClientOptions options);
    void start();
    bool openStore(const std::string& account);
    std::shared_ptr<ChatMessage> live(const std::shared_ptr<ChatMessage>& stored);
    void forget(const std::string& messageId);
    // Removes files the user removed the messages of; only files in the account's own folder.
    void removeFiles(const std::vector<std::string>& paths) const;
    void hand(const std::shared_ptr<ChatMessage>& message);
    // Fails the send of `messageId` with `error` as a refusal by the server would.
    void failSoon(const std::string& messageId, ChatError error);
    // Hands the message on, or holds it until the archive read under way has said whether it
    // arrived after all.
    void handOrHoldForArchive(const std::shared_ptr<ChatMessage>& message);
    void fetch(const std::shared_ptr<ChatMessage>& message, bool thumbnail, FetchCompletion completion);
    template <class F>
    void notify(F&& call);

    // Called on the main loop by the connection.
    void connectionLoggedIn(const std::string& account, std::uint64_t attempt);
    // `unanswered`: a refusal whose question whether the account is there got no answer (asked
    // again at the next try).
    void connectionLoginFailed(std::uint64_t attempt, const ChatError& error, bool unanswered = false);
    enum class SessionEnd { Lost, Replaced };
    void connectionLost(std::uint64_t attempt, SessionEnd end);
    void connectionAcknowledged(const std::string& messageId, const std::optional<ChatError>& error,
                                const std::vector<std::pair<std::string, std::string>>& remotePaths);
    void connectionReceived(std::shared_ptr<ChatMessage> message);
    // A page of the archive read (`last`: its end, or the read cut short); `reached` is where it
    // got to, none when the read did not get anywhere.
    void connectionArchiveChecked(std::uint64_t attempt, const std::vector<std::string>& takenIds,
                                  std::vector<std::shared_ptr<ChatMessage>> arrived,
                                  const std::optional<ChatStore::ArchivePoint>& reached, bool last);
    // Where a store that has no point yet reads the archive from.
    std::optional<ChatStore::ArchivePoint> firstArchivePoint();
    // A page of the read that looks for where an upgraded store's messages lie in the archive.
    void locate(std::vector<std::shared_ptr<ChatMessage>> arrived);
    // The service's clock as read at `seen` (its answer to the session's question).
    void connectionServerTime(std::int64_t serverMilliseconds, std::chrono::steady_clock::time_point seen);
    // The service's time now as the sessions have told it, or the phone's before any has.
    std::int64_t serviceNow() const;
    std::int64_t stampNow(const std::string& chatter) const;
    void takeArrivalTime(ChatMessage& message) const;
    // A message stored from the server: an upgraded store not located yet keeps its id apart.
    void noteStored(const ChatMessage& message);
    void settleAnswers();
    void handQueued();
    void checkArchive(std::uint64_t attempt);
    void connectionOfflineBatch(std::vector<std::shared_ptr<ChatMessage>> messages);
    void scheduleReconnect();
    void reconnect();
    void logInAgain();
    void failAwaitingLogin();
    void fetched(const std::pair<std::string, bool>& attachment, const std::string& path,
                 const std::optional<ChatError>& error);

    ChatClientOptions options_;
    std::unique_ptr<Connection> connection_;
    std::vector<std::weak_ptr<ChatClientDelegate>> delegates_;
    std::vector<ChatLifecycle> lifecycleSeen_;
    int registrationsAsked_ = 0;
    int loginsAsked_ = 0;
    int reconnectsAsked_ = 0;
    bool storeFolderFollowsSettings_ = false;  // no store folder given: <settings folder>/chat
    std::string settingsFolder_;               // the settings folder it was made under
    std::string appKey_;
    bool autoFetchBuddyList_ = true;
    std::string account_;
    bool loggedIn_ = false;
    bool connected_ = false;
    std::uint64_t loginAttempt_ = 0;
    std::map<std::uint64_t, LoginCompletion> loginCompletions_;
    std::map<std::uint64_t, std::string> reRegistrations_;  // attempt -> password, until its one retry
    // Getting a lost session back: the session's password, the wait before the next try and its
    // timer (on the main loop's clock).
    std::string sessionPassword_;
    bool reconnecting_ = false;
    double reconnectDelay_ = 0;
    std::shared_ptr<Timer> reconnectTimer_;
    bool registerOnRefusal_ = true;   // the session's Refusal
    bool refused_ = false;            // the session's password was refused; nothing tries it by itself
    double replacedDelay_ = 0;        // the wait after the last takeover of the session
    double sessionSince_ = 0;         // when the session began, on the main loop's clock
    bool loginUnderWay_ = false;
    // Sent while the session was down: handed over once the log-in tried for them succeeds.
    std::vector<std::shared_ptr<ChatMessage>> awaitingLogin_;
    // The server's answers to sends, waiting for their one durable commit.
    struct Answer {
        std::string messageId;
        std::optional<ChatError> error;
        std::vector<std::pair<std::string, std::string>> remotePaths;
    };
    std::vector<Answer> answers_;
    int inFlight_ = 0;  // messages handed to the connection and not answered yet
    // This turn's sends: their rows are committed together, then they go to the connection.
    std::vector<std::shared_ptr<ChatMessage>> toHand_;
    bool settleScheduled_ = false;
    bool checkingArchive_ = false;
    std::vector<std::shared_ptr<ChatMessage>> resendAfterCheck_;
    std::set<std::string> foundInArchive_;  // our own messages the read under way found
    std::string archiveAccount_;            // the account of the archive read under way
    std::int64_t removalsBeforeCheck_ = 0;  // the store's last removal when it began
    // The service's clock: its time in its last answer and when that answer came (steady time,
    // which no setting of the phone's clock moves).
    struct ServiceClock {
        std::int64_t milliseconds;
        std::chrono::steady_clock::time_point seen;
    };
    std::optional<ServiceClock> serviceClock_;
    // A store an earlier release kept without an archive point, until its first read has ended:
    // the messages it stored from the server meanwhile, which tell nothing of where it stood.
    bool unlocated_ = false;
    std::set<std::string> storedUnlocated_;
    // The locating read under way: what came after the last message it met that the store held.
    struct Locating {
        std::vector<std::shared_ptr<ChatMessage>> after;
    };
    std::optional<Locating> locating_;
    std::unique_ptr<ChatStore> store_;
    std::map<std::string, std::weak_ptr<ChatMessage>> live_;
    std::map<std::string, std::shared_ptr<ChatConversation>> conversations_;
    std::shared_ptr<ChatHttp::Cutoff> transfers_ = std::make_shared<ChatHttp::Cutoff>();  // attachment downloads
    // The downloads under way, by message id and whether it is the thumbnail, with every fetch
    // that waits for each: two into one file would take each other's temporary file away.
    std::map<std::pair<std::string, bool>,
             std::vector<std::pair<std::shared_ptr<ChatMessage>, FetchCompletion>>>
        fetching_;
};

}  // namespace kit
