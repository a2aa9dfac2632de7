#pragma once

#include <memory>
#include <optional>
#include <string>

// The customer-service chat's account keeper: the messaging app key, the customer-service account
// (the chat's one peer) and the device's visitor account, which it registers with the messaging
// service on first use, under a random password of the install's own kept in the settings store
// and, before registering, in a private file beside the vendor identifier (so a settings store
// that is reset registers the same account again and logs in with that password), and logs in at
// every launch and each time the chat opens. Every failure is silent. Main loop only.
//
// An account whose password the install has lost (the settings and the file both damaged) is
// refused for good, and nobody can prove to the server that it is ours. The install then moves to
// an account of its own under a new name (the device's name and a random suffix), kept in the file
// with its password, and takes its conversations along into the new account's store.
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

    EMIMHelper();
    void readAppKeyAndName();
    // Keeps a new account's name and password durably on a worker, then registers it.
    void keepAndRegister(std::string name, std::string password, Origin origin);
    // Registers the visitor (kept already) and logs in once the server answers.
    void registerVisitor(std::string name, std::string password, Origin origin);
    // Logs the account in, and looks into a refusal.
    void logIn();
    // The server refused the account: lost by the server (registered again, and logged in), or
    // ours no longer (a new account).
    void refused(const std::string& name, const std::string& password);

    std::string appkey_;
    std::string cname_;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    bool keeping_ = false;     // a new password is being kept on a worker
    bool recovering_ = false;  // a refused account is looked into, or replaced
    // The account a new one replaces, whose history it takes at its first log-in.
    std::optional<std::string> movedFrom_;
    // The refused account the server was asked about (once a run).
    std::optional<std::string> refusalLookedInto_;
    std::shared_ptr<void> alive_ = std::make_shared<char>();  // for what answers after it is gone
};

// Settings keys of the messaging start-up.
inline constexpr const char* kCSEMAppKey = "CSEM_appkey";
inline constexpr const char* kCSEMName = "CSEM_name";
inline constexpr const char* kCSEMUsername = "username";
inline constexpr const char* kCSEMPassword = "password";
