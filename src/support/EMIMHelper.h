#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/services/chat/ChatMessage.h"

// The customer-service chat's account keeper: the messaging app key, the customer-service account
// (the chat's one peer) and the device's visitor account, which it registers with the messaging
// service on first use, under a random password of the install's own kept in the settings store
// and, before registering, in a private file beside the vendor identifier (so a settings store
// that is reset registers the same account again and logs in with that password), and logs in at
// every launch and each time the chat opens. Every failure is silent. Main loop only.
//
// An account whose own password the install has lost (the settings and the file both damaged, so
// the password in use is the configured one it fell back to) and that the server refuses as one
// that exists under another password is lost for good: nobody can prove to the server that it is
// ours. The install then moves, once, to an account of its own under a new name (the device's
// name and a random suffix), kept in the file with its password, and takes its conversations and
// their files along into the new account's store. The move is kept in a file of its own before
// anything changes, and a start that finds it finishes it. A refusal of the install's own password,
// or one the server only puts off, moves nothing.
class EMIMHelper {
public:
    static EMIMHelper& defaultHelper();

    // Makes sure the visitor account is registered and logged in.
    void loginMessagingSDK();
    // Re-reads the app key and service account; forgets the visitor account, so the next
    // loginMessagingSDK registers again.
    void refreshHelperData();

    const std::string& appkey() const { return appkey_; }
    void setAppkey(std::string appkey) { appkey_ = std::move(appkey); }
    const std::string& cname() const { return cname_; }
    // A non-empty name that differs from cname becomes cname and is stored.
    void setCname(const std::string& cname);
    const std::optional<std::string>& username() const { return username_; }
    void setUsername(std::optional<std::string> username) { username_ = std::move(username); }
    const std::optional<std::string>& password() const { return password_; }
    void setPassword(std::optional<std::string> password) { password_ = std::move(password); }

    // "IOS-" and the per-vendor identifier without its "-" (a fresh UUID when the device has none).
    static std::string visitorAccountName();
    // The configured app key and visitor password (messagingAppKey, messagingVisitorPassword). The
    // configured password is only that of accounts registered before each install made its own.
    static std::string configuredAppKey();
    static std::string visitorPassword();
    // A new install's own visitor password: 128 random bits as 32 hex digits; nothing when the
    // system's secure generator cannot deliver.
    static std::optional<std::string> newVisitorPassword();

    // A new process in the simulator: the next defaultHelper() reads the settings again.
    static void resetDefaultHelper();

private:
    // Where the account a registration is for comes from.
    enum class Origin {
        Made,   // the device's name, under a password this start made
        Kept,   // the name and password the kept file holds
        Moved,  // a new name, after the server refused the one whose password was lost
    };
    // A move from a lost account to a new one, kept until the history is in the new one's store.
    struct AccountMove {
        std::string from, to, password;
        bool copied = false;  // the history is in the new account's store
        bool failed = false;  // a part of it could not be stored: copied again at the next start
        bool resumed = false;  // kept by an earlier run
    };
    // What a page of the history copy is: one of more, the last, or none (the old store unreadable).
    enum class HistoryPart { More, Last, Unreadable };

    EMIMHelper();
    void readAppKeyAndName();
    // Keeps a new account's name and password durably on a worker (a move first), then registers it.
    void keepAndRegister(std::string name, std::string password, Origin origin);
    // Registers the visitor (kept already) and logs in once the server answers.
    void registerVisitor(std::string name, std::string password, Origin origin);
    // Logs the account in, and looks into a refusal.
    void logIn();
    // The server refused the account's password for good: a lost one moves the install.
    void refused(const std::string& name, const std::string& password, const kit::ChatError& error);
    void startMove(std::string from);
    // A move a stop cut short: its account is the install's, whatever the settings hold.
    void resumeMove(AccountMove move);
    // Copies the old account's conversations into the new account's store, off the main loop.
    void copyHistory();
    void historyPage(std::vector<std::shared_ptr<kit::ChatMessage>> page, HistoryPart part,
                     const std::string& storePath);
    // Forgets the move once its history is copied and the settings hold its account.
    void finishMove();

    std::string appkey_;
    std::string cname_;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    bool keeping_ = false;        // a new password is being kept on a worker
    bool moving_ = false;         // a new account is being kept and registered
    bool moved_ = false;          // a move was made (or finished) in this run: there is never a second
    bool moveLookedFor_ = false;  // the kept move was looked for
    bool copying_ = false;
    // The device's account answered "exists" to this start's registration: a refusal of the
    // configured password it then tries needs no second question.
    bool knownToExist_ = false;
    std::optional<AccountMove> move_;
    std::shared_ptr<void> alive_ = std::make_shared<char>();  // for what answers after it is gone
};

// Settings keys of the messaging start-up.
inline constexpr const char* kCSEMAppKey = "CSEM_appkey";
inline constexpr const char* kCSEMName = "CSEM_name";
inline constexpr const char* kCSEMUsername = "username";
inline constexpr const char* kCSEMPassword = "password";
