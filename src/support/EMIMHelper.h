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
    EMIMHelper();
    void readAppKeyAndName();
    // Registers the visitor under `password` (kept already) and logs in once the server answers;
    // `madeNow`: the password was made by this start.
    void registerVisitor(std::string password, bool madeNow);

    std::string appkey_;
    std::string cname_;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    bool keeping_ = false;  // a new password is being kept on a worker
    std::shared_ptr<void> alive_ = std::make_shared<char>();  // for what answers after it is gone
};

// Settings keys of the messaging start-up.
inline constexpr const char* kCSEMAppKey = "CSEM_appkey";
inline constexpr const char* kCSEMName = "CSEM_name";
inline constexpr const char* kCSEMUsername = "username";
inline constexpr const char* kCSEMPassword = "password";
