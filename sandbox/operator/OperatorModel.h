#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/operator/CheckInRecords.h"
#include "sandbox/operator/SupportDesk.h"
#include "sandbox/operator/VenueData.h"
#include "sandbox/operator/WalletBook.h"

namespace sandbox {

// Security-mailbox states as the mailbox check reports them.
enum class MailboxState : int { Locked = -1, Pending = 0, Bound = 1, None = 2 };

// One real-name identity the operator knows, keyed by ID-card number.
struct IdentityRecord {
    std::string idcard;
    std::string name;
    std::string tel;    // the phone bound to the identity; empty once unbound
    std::string photo;  // Base64 JPEG of the accepted (or last uploaded) photo
    bool verified = false;
    std::string loginName;  // universal account; empty until first asked for
    std::string loginPassword;
    std::string payPassword;  // MD5 hex as the app sends it; empty = none
    MailboxState mailbox = MailboxState::None;
    std::string email;                  // the bound address
    std::string pendingEmail;           // the address waiting for activation
    std::string guid;                   // GUID of the last accepted mailbox submission
    std::set<std::string> lockedGuids;  // installs locked through the mailbox
};

struct PhoneRecord {
    std::string tel;
    std::string lastCode;  // last SMS code sent
    int codesSent = 0;
    bool bound = false;  // confirmed with BindingTel
};

enum class ReviewVerdict { Pending, Accepted, Refused };

struct PhotoReview {
    std::string id;
    std::string idcard;
    std::string name;
    std::string tel;
    std::string photo;
    ReviewVerdict verdict = ReviewVerdict::Pending;
    std::string message;  // the text the poll answer carries
};

// What the upload of a verification photo does in the demo.
enum class UploadPolicy { Review, Accept };

struct JumpEntry {
    std::string icon;  // absolute address, or a path below the sandbox's own base address
    std::string title;
    std::string link;
    nlohmann::json chain;  // text or number, as the app reads it
};

// One line of a user's account-history pages (purchases, consumption, gifts of coins).
enum class HistoryKind { Purchase, Consumption, Gift };
struct HistoryRecord {
    std::string idcard;
    HistoryKind kind = HistoryKind::Purchase;
    long long time = 0;  // seconds since 1970, operator's clock
    std::string what;    // "购买100币", the venue's name, the other person
    long long coins = 0;
};

struct OrderNotice {
    std::string orderNo;
    std::string state;
    std::string content;
};

// The in-memory operator of the stateful demo. Not thread-safe by itself: the server runs every
// call handler and admin command under its one lock. Later subsystems add their records here.
class OperatorModel {
public:
    OperatorModel();

    std::map<std::string, IdentityRecord> identities;
    std::map<std::string, PhoneRecord> phones;
    std::map<std::string, PhotoReview> reviews;
    std::vector<JumpEntry> jumpList;
    std::vector<OrderNotice> notices;
    WalletBook wallet;
    std::vector<VenueCode> venueCodes;              // the venues' QR codes (check-in)
    std::map<std::string, CheckInRecord> checkIns;  // by ID-card number
    std::vector<HistoryRecord> history;             // oldest first
    SupportDesk support;
    UploadPolicy uploadPolicy = UploadPolicy::Review;
    std::uint64_t nextReviewNumber = 10001;
    std::uint64_t nextAccountNumber = 1;
    // The net-bars, generated afresh with every model (VenueData); not kept in the state file.
    std::vector<VenueRecord> venues;

    IdentityRecord* identity(const std::string& idcard);
    // The verified identity (other than `exceptIdcard`) whose bound phone is `tel`, if any.
    IdentityRecord* identityWithPhone(const std::string& tel, const std::string& exceptIdcard = {});
    PhotoReview* review(const std::string& id);
    PhotoReview* latestPendingReview();
    const VenueRecord* venue(const std::string& cybercafeCode) const;
    VenueRecord* venue(const std::string& cybercafeCode);

    // Makes the upload's identity the verified one.
    void accept(PhotoReview& review);

    std::string randomDigits(int count);
    std::string randomPassword(int length);

    nlohmann::json toJson() const;
    // Nothing, with the reason in *error, when the JSON does not describe a model.
    static std::optional<OperatorModel> fromJson(const nlohmann::json& json, std::string* error = nullptr);

    // The state file's text: nothing, with the reason in *error, when it is not JSON, nests deeper
    // than kMaxStateDepth or does not describe a model.
    static std::optional<OperatorModel> fromText(std::string_view text, std::string* error = nullptr);
    // The deepest the sandbox writes is a feedback record (SupportDesk::kMaxRecordDepth) four
    // levels down; the cap leaves room to spare and refuses a file built to exhaust the stack.
    static constexpr int kMaxStateDepth = 64;

    // The optional state file: load refuses a corrupt file rather than start empty over it;
    // save writes a temporary file, syncs it and renames it over the old one (mode 0600).
    static std::optional<OperatorModel> load(const std::string& path, std::string* error = nullptr);
    bool save(const std::string& path, std::string* error = nullptr) const;

private:
    std::mt19937_64 random_;
};

const char* reviewVerdictName(ReviewVerdict verdict);

}  // namespace sandbox
