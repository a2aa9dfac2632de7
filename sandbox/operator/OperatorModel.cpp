/*
 * Holds the stateful demo operator and carries it to and from its state file. The constructor
 * fills a default jump list and freshly generated venues and venue codes. The lookups return
 * pointers into the model's own maps and vectors. load reads the file and passes its text to
 * fromText, which parses it with a depth cap and hands the JSON to fromJson. fromJson starts from
 * a default model, so any section the file lacks keeps the constructor's values. save writes
 * toJson's output through kit::Files.
 */
#include "sandbox/operator/OperatorModel.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "kit/foundation/Files.h"
#include "sandbox/operator/BoundedJson.h"
#include "sandbox/operator/StateNumbers.h"

namespace sandbox {

// The build fails if SupportDesk's record depth grows past kMaxStateDepth minus four, rather than
// letting save write records that load would refuse as too deep.
static_assert(SupportDesk::kMaxRecordDepth + 4 <= OperatorModel::kMaxStateDepth,
              "every feedback record the sandbox takes must load back from its state file");

namespace {

// Indexed by the constructor's loop, k from 0 to 7, so there must be exactly eight titles.
const char* const kTitles[] = {"餐饮", "住宿", "购物", "娱乐", "出行", "精品手游", "旅游", "应用"};

// Any unknown or empty name reads as Pending, so a bad verdict never makes a load fail.
ReviewVerdict verdictFromName(const std::string& name) {
    if (name == "accepted") return ReviewVerdict::Accepted;
    if (name == "refused") return ReviewVerdict::Refused;
    return ReviewVerdict::Pending;
}

// The mailbox state is written as its integer value, -1 to 2; identityFromJson reads it back from
// that number.
nlohmann::json identityToJson(const IdentityRecord& r) {
    return {{"idcard", r.idcard},
            {"name", r.name},
            {"tel", r.tel},
            {"photo", r.photo},
            {"verified", r.verified},
            {"loginName", r.loginName},
            {"loginPassword", r.loginPassword},
            {"payPassword", r.payPassword},
            {"mailbox", static_cast<int>(r.mailbox)},
            {"email", r.email},
            {"pendingEmail", r.pendingEmail},
            {"guid", r.guid},
            {"lockedGuids", r.lockedGuids}};
}

// Only idcard is required: at() throws when it is missing, and fromJson turns the throw into a
// refused load. Every other key falls back to the struct's empty default.
IdentityRecord identityFromJson(const nlohmann::json& j) {
    IdentityRecord r;
    r.idcard = j.at("idcard").get<std::string>();
    r.name = j.value("name", "");
    r.tel = j.value("tel", "");
    r.photo = j.value("photo", "");
    r.verified = j.value("verified", false);
    r.loginName = j.value("loginName", "");
    r.loginPassword = j.value("loginPassword", "");
    r.payPassword = j.value("payPassword", "");
    // The default 2 is MailboxState::None; a value such as 3 or -2 throws and refuses the whole
    // file.
    const int mailbox = wholeNumber(j, "mailbox", 2);
    if (mailbox < -1 || mailbox > 2) throw std::out_of_range("mailbox state out of range");
    r.mailbox = static_cast<MailboxState>(mailbox);
    r.email = j.value("email", "");
    r.pendingEmail = j.value("pendingEmail", "");
    r.guid = j.value("guid", "");
    // Read into a set, so repeated guids in the file collapse into one.
    r.lockedGuids = j.value("lockedGuids", std::set<std::string>{});
    return r;
}

}  // namespace

const char* reviewVerdictName(ReviewVerdict verdict) {
    switch (verdict) {
        case ReviewVerdict::Pending:
            return "pending";
        case ReviewVerdict::Accepted:
            return "accepted";
        case ReviewVerdict::Refused:
            return "refused";
    }
    // Reached only for a value outside the three enumerators, which is then named like Pending.
    return "pending";
}

// Seeded from std::random_device, so codes and passwords differ from one run to the next.
OperatorModel::OperatorModel() : random_(std::random_device{}()) {
    // Builds the eight default entries: k = 7 gets chain "0", k = 3 gets the number 1, and every
    // other k gets the text "1".
    for (int k = 0; k < 8; ++k) {
        JumpEntry entry;
        entry.icon = "Public/icon/" + std::to_string(k) + ".png";
        entry.title = kTitles[k];
        entry.link = "Public/jump/" + std::to_string(k);
        // The last entry opens the web-app tab inline; one entry sends its chain as a number,
        // as the server is known to do, so both forms reach the app.
        entry.chain = k == 7 ? nlohmann::json("0") : (k == 3 ? nlohmann::json(1) : nlohmann::json("1"));
        jumpList.push_back(entry);
    }
    // The venues come from VenueData on every construction and are never read from the state file.
    // venueCodes starts at the demo codes, and fromJson replaces them when the file has a checkIn
    // section.
    venues = VenueData::generated();
    venueCodes = demoVenueCodes();
}

// The pointer stays valid while that map entry exists, because std::map keeps its nodes in place
// as other entries are added.
IdentityRecord* OperatorModel::identity(const std::string& idcard) {
    const auto it = identities.find(idcard);
    return it == identities.end() ? nullptr : &it->second;
}

IdentityRecord* OperatorModel::identityWithPhone(const std::string& tel, const std::string& exceptIdcard) {
    // An empty tel never matches, so identities whose phone has been unbound are never taken as
    // holding the same phone.
    if (tel.empty()) return nullptr;
    // Only verified identities count. When several match, the first in ID-card order is returned.
    for (auto& [idcard, record] : identities) {
        if (record.verified && record.tel == tel && idcard != exceptIdcard) return &record;
    }
    return nullptr;
}

PhotoReview* OperatorModel::review(const std::string& id) {
    const auto it = reviews.find(id);
    return it == reviews.end() ? nullptr : &it->second;
}

// A linear search that returns the first venue with that code, or nullptr.
const VenueRecord* OperatorModel::venue(const std::string& cybercafeCode) const {
    for (const auto& record : venues) {
        if (record.cybercafeCode == cybercafeCode) return &record;
    }
    return nullptr;
}

VenueRecord* OperatorModel::venue(const std::string& cybercafeCode) {
    // Reuses the const lookup and casts the result back, because the record it points to belongs
    // to this non-const model.
    return const_cast<VenueRecord*>(std::as_const(*this).venue(cybercafeCode));
}

// Walks every review and keeps the last pending one, so with pending ids "10001" and "10002" it
// returns "10002". It returns nullptr when none is pending.
PhotoReview* OperatorModel::latestPendingReview() {
    PhotoReview* latest = nullptr;
    for (auto& [id, review] : reviews) {
        // Ids are fixed-width numbers, so map order is upload order.
        if (review.verdict == ReviewVerdict::Pending) latest = &review;
    }
    return latest;
}

void OperatorModel::accept(PhotoReview& review) {
    review.verdict = ReviewVerdict::Accepted;
    review.message = "认证通过";
    // operator[] creates the identity if it is new. Only name, tel, photo and the verified flag
    // are overwritten; the login, pay password and mailbox fields of an existing identity stay as
    // they were.
    IdentityRecord& record = identities[review.idcard];
    record.idcard = review.idcard;
    record.name = review.name;
    record.tel = review.tel;
    record.photo = review.photo;
    record.verified = true;
}

// A count of zero or less returns an empty string.
std::string OperatorModel::randomDigits(int count) {
    std::uniform_int_distribution<int> digit(0, 9);
    std::string out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<char>('0' + digit(random_)));
    // For example, "0427" becomes "1427". The first digit is therefore never 0, and it is 1 twice
    // as often as any other digit.
    if (!out.empty() && out[0] == '0') out[0] = '1';  // the app reads the code as a number
    return out;
}

std::string OperatorModel::randomPassword(int length) {
    static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
    // sizeof counts the terminating NUL, so the 31 characters give the range 0 to 30.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string out;
    for (int i = 0; i < length; ++i) out.push_back(kAlphabet[pick(random_)]);
    return out;
}

// The maps are written in key order. The venues are not written; they are regenerated on every
// load.
nlohmann::json OperatorModel::toJson() const {
    nlohmann::json j;
    j["identities"] = nlohmann::json::array();
    for (const auto& [idcard, record] : identities) j["identities"].push_back(identityToJson(record));
    j["phones"] = nlohmann::json::array();
    for (const auto& [tel, phone] : phones) {
        j["phones"].push_back({{"tel", tel},
                               {"lastCode", phone.lastCode},
                               {"codesSent", phone.codesSent},
                               {"bound", phone.bound}});
    }
    j["reviews"] = nlohmann::json::array();
    for (const auto& [id, review] : reviews) {
        j["reviews"].push_back({{"id", id},
                                {"idcard", review.idcard},
                                {"name", review.name},
                                {"tel", review.tel},
                                {"photo", review.photo},
                                {"verdict", reviewVerdictName(review.verdict)},
                                {"message", review.message}});
    }
    j["jumpList"] = nlohmann::json::array();
    for (const auto& entry : jumpList) {
        j["jumpList"].push_back(
            {{"icon", entry.icon}, {"title", entry.title}, {"link", entry.link}, {"chain", entry.chain}});
    }
    j["notices"] = nlohmann::json::array();
    for (const auto& notice : notices) {
        j["notices"].push_back(
            {{"orderNo", notice.orderNo}, {"state", notice.state}, {"content", notice.content}});
    }
    j["wallet"] = wallet.toJson();
    j["checkIn"] = checkInStateToJson(venueCodes, checkIns);
    j["history"] = nlohmann::json::array();
    for (const auto& record : history) {
        j["history"].push_back({{"idcard", record.idcard},
                                {"kind", static_cast<int>(record.kind)},
                                {"time", record.time},
                                {"what", record.what},
                                {"coins", record.coins}});
    }
    j["support"] = support.toJson();
    // Only the two policy names exist; fromJson reads any text other than "accept" as Review.
    j["uploadPolicy"] = uploadPolicy == UploadPolicy::Accept ? "accept" : "review";
    j["nextReviewNumber"] = nextReviewNumber;
    j["nextAccountNumber"] = nextAccountNumber;
    return j;
}

// Any throw while reading, from at(), a type mismatch in get(), or an out-of-range check, is
// caught below and turns into nullopt with the reason.
std::optional<OperatorModel> OperatorModel::fromJson(const nlohmann::json& j, std::string* error) {
    try {
        if (!j.is_object()) throw std::invalid_argument("not an object");
        // A default-constructed model, so absent sections keep the constructor's jump list, venue
        // codes and counters.
        OperatorModel model;
        for (const auto& item : j.value("identities", nlohmann::json::array())) {
            IdentityRecord record = identityFromJson(item);
            // When two records share an ID-card number, the later one replaces the earlier.
            model.identities[record.idcard] = std::move(record);
        }
        for (const auto& item : j.value("phones", nlohmann::json::array())) {
            PhoneRecord phone;
            phone.tel = item.at("tel").get<std::string>();
            phone.lastCode = item.value("lastCode", "");
            phone.codesSent = wholeNumber(item, "codesSent", 0);
            phone.bound = item.value("bound", false);
            // A repeated tel also keeps only the later record.
            model.phones[phone.tel] = phone;
        }
        for (const auto& item : j.value("reviews", nlohmann::json::array())) {
            PhotoReview review;
            review.id = item.at("id").get<std::string>();
            review.idcard = item.value("idcard", "");
            review.name = item.value("name", "");
            review.tel = item.value("tel", "");
            review.photo = item.value("photo", "");
            review.verdict = verdictFromName(item.value("verdict", "pending"));
            review.message = item.value("message", "");
            // The same holds for a repeated review id.
            model.reviews[review.id] = review;
        }
        // A jumpList key, even an empty array, replaces the default entries entirely. An entry
        // without a chain gets the text "1".
        if (j.contains("jumpList")) {
            model.jumpList.clear();
            for (const auto& item : j.at("jumpList")) {
                model.jumpList.push_back({item.value("icon", ""), item.value("title", ""),
                                          item.value("link", ""), item.value("chain", nlohmann::json("1"))});
            }
        }
        if (j.contains("checkIn")) checkInStateFromJson(j.at("checkIn"), model.venueCodes, model.checkIns);
        for (const auto& item : j.value("notices", nlohmann::json::array())) {
            model.notices.push_back(
                {item.value("orderNo", ""), item.value("state", ""), item.value("content", "")});
        }
        if (j.contains("wallet")) model.wallet = WalletBook::fromJson(j.at("wallet"));
        for (const auto& item : j.value("history", nlohmann::json::array())) {
            const int kind = wholeNumber<int>(item.at("kind"), "kind");
            // Kinds run from 0 (Purchase) to Gift (2); a kind such as 3 throws and refuses the
            // file.
            if (kind < 0 || kind > static_cast<int>(HistoryKind::Gift))
                throw std::out_of_range("history kind");
            model.history.push_back({item.at("idcard").get<std::string>(), static_cast<HistoryKind>(kind),
                                     wholeNumber<long long>(item.at("time"), "time"), item.value("what", ""),
                                     wholeNumber<long long>(item.at("coins"), "coins")});
        }
        if (j.contains("support")) model.support = SupportDesk::fromJson(j.at("support"));
        model.uploadPolicy =
            j.value("uploadPolicy", "review") == "accept" ? UploadPolicy::Accept : UploadPolicy::Review;
        // The defaults apply only when the keys are absent; an older file without them restarts
        // reviews at 10001 and accounts at 1.
        model.nextReviewNumber = wholeNumber(j, "nextReviewNumber", std::uint64_t{10001});
        model.nextAccountNumber = wholeNumber(j, "nextAccountNumber", std::uint64_t{1});
        return model;
    } catch (const std::exception& e) {
        if (error) *error = std::string("state does not describe an operator: ") + e.what();
        return std::nullopt;
    }
}

std::optional<OperatorModel> OperatorModel::load(const std::string& path, std::string* error) {
    std::error_code missing;
    // A path that is certainly absent starts an empty model. If exists() itself fails, for example
    // on a permission error, the code falls through to the checks below, which report the failure.
    if (!std::filesystem::exists(path, missing) && !missing)
        return OperatorModel();  // first run: start empty
    // A folder opens as a stream and reads as nothing, which would be reported as "not JSON".
    if (std::error_code ec; std::filesystem::is_directory(path, ec)) {
        if (error) *error = "state file " + path + " is a folder, not a file";
        return std::nullopt;
    }
    // Opened in binary mode, so the text reaches the parser byte for byte.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read state file " + path;
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string reason;
    auto model = fromText(buffer.str(), &reason);
    // The parser's reason is prefixed with the path, so the caller can see which file was refused.
    if (!model && error) *error = "state file " + path + ": " + reason;
    return model;
}

std::optional<OperatorModel> OperatorModel::fromText(std::string_view text, std::string* error) {
    // The depth cap is applied during parsing, so a file nested too deeply is refused before
    // fromJson walks it.
    const auto json = parseBoundedJson(text, kMaxStateDepth, error);
    if (!json) return std::nullopt;
    return fromJson(*json, error);
}

bool OperatorModel::save(const std::string& path, std::string* error) const {
    // Private from creation, replaced whole, flushed before the reply that changed it goes out.
    auto saved = kit::Files::writePrivate(path, toJson().dump(2), kit::Files::Sync::Durable);
    // The failure text comes from kit::Files and is passed on unchanged.
    if (!saved && error) *error = saved.error();
    return saved.ok();
}

}  // namespace sandbox
