/*
 * Carries out one back-office command, given as a list of words, against the operator model and
 * answers with a JSON envelope. run looks at the first word and handles help, state, reviews,
 * upload-policy and sms itself. It passes review and email to decideReview and mailbox, which
 * change records in place through pointers the model hands out and write one log line after each
 * change. Anything left is offered to the support subsystem, and only when that declines is the
 * usage returned as an error.
 */
#include "sandbox/operator/AdminCommands.h"

namespace sandbox {
namespace {

// Every refused command answers with this envelope; a refusal never touches the model or the log.
nlohmann::json failure(const std::string& error) {
    return {{"ok", false}, {"error", error}};
}

// Shared by the "reviews" list and the answer to a decision, with the verdict written out by name.
nlohmann::json reviewSummary(const PhotoReview& review) {
    return {{"id", review.id},
            {"idcard", review.idcard},
            {"name", review.name},
            {"tel", review.tel},
            {"verdict", reviewVerdictName(review.verdict)},
            {"message", review.message}};
}

// Expects words[1] to be an id or "latest", words[2] the verdict and any further words the
// message.
nlohmann::json decideReview(const std::vector<std::string>& words, OperatorModel& model, OperatorLog& log) {
    if (words.size() < 3) return failure("usage: review <id|latest> accept|refuse|pending [message]");
    // "latest" asks the model for the newest pending review; both lookups give null when nothing
    // matches.
    PhotoReview* review = words[1] == "latest" ? model.latestPendingReview() : model.review(words[1]);
    if (!review)
        return failure(words[1] == "latest" ? "no review is pending" : "no such review: " + words[1]);
    std::string message;
    // Joins words from index 3 on with single spaces, so {"review","r1","refuse","too","dark"}
    // gives "too dark".
    for (std::size_t i = 3; i < words.size(); ++i) message += (i > 3 ? " " : "") + words[i];
    const std::string& verdict = words[2];
    if (verdict == "accept") {
        // Accept goes through the model, and any message typed with it is not used.
        model.accept(*review);
    } else if (verdict == "refuse") {
        review->verdict = ReviewVerdict::Refused;
        // An empty message is replaced by a default text for the user.
        review->message = message.empty() ? "照片审核未通过，请重新认证" : message;
    } else if (verdict == "pending") {
        review->verdict = ReviewVerdict::Pending;
        review->message.clear();
    } else {
        // An unknown verdict returns before any field is set, so the review stays as it was and
        // nothing is logged.
        return failure("verdict must be accept, refuse or pending");
    }
    log.write("review " + review->id + " set to " + reviewVerdictName(review->verdict));
    return {{"ok", true}, {"review", reviewSummary(*review)}};
}

nlohmann::json mailbox(const std::vector<std::string>& words, OperatorModel& model, OperatorLog& log) {
    // Needs exactly three words: "email", the idcard and the action.
    if (words.size() != 3) return failure("usage: email <idcard> activate|lock|reset");
    IdentityRecord* record = model.identity(words[1]);
    if (!record) return failure("no such identity");
    const std::string& action = words[2];
    if (action == "activate") {
        // Activate only works from Pending: the waiting address becomes the bound one.
        if (record->mailbox != MailboxState::Pending) return failure("no mail is waiting for activation");
        record->email = record->pendingEmail;
        record->pendingEmail.clear();
        record->mailbox = MailboxState::Bound;
    } else if (action == "lock") {
        // The lock follows the install that made the last submission (its GUID); a wiped app
        // comes back with another GUID and is free again.
        if (record->guid.empty()) return failure("the identity has no mailbox submission to lock");
        // Inserting into a set means locking the same GUID twice has no further effect.
        record->lockedGuids.insert(record->guid);
    } else if (action == "reset") {
        // Reset returns the identity to no mailbox, dropping both addresses, the GUID and every
        // lock.
        record->mailbox = MailboxState::None;
        record->email.clear();
        record->pendingEmail.clear();
        record->guid.clear();
        record->lockedGuids.clear();
    } else {
        return failure("action must be activate, lock or reset");
    }
    log.write("mailbox of an identity: " + action);
    // The mailbox state is sent as the enum's integer value.
    return {{"ok", true}, {"mailbox", static_cast<int>(record->mailbox)}, {"email", record->email}};
}

}  // namespace

const char* AdminCommands::usage() {
    return "reviews | review <id|latest> accept|refuse|pending [message] | upload-policy review|accept | "
           "sms <tel> | email <idcard> activate|lock|reset | feedback | store-release <version> [notes] | state";
}

nlohmann::json AdminCommands::run(const std::vector<std::string>& words, OperatorModel& model,
                                  OperatorLog& log) {
    // An empty word list is answered like help.
    if (words.empty() || words[0] == "help") return {{"ok", true}, {"usage", usage()}};
    const std::string& command = words[0];
    // "state" and "reviews" match only as a single word; with extra words they fall through to
    // support and then to the usage error.
    if (command == "state" && words.size() == 1) return {{"ok", true}, {"state", model.toJson()}};
    if (command == "reviews" && words.size() == 1) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [id, review] : model.reviews) list.push_back(reviewSummary(review));
        return {{"ok", true}, {"reviews", list}};
    }
    if (command == "review") return decideReview(words, model, log);
    if (command == "upload-policy" && words.size() == 2) {
        // Only these two policy names are accepted, and the accepted word is echoed back.
        if (words[1] != "review" && words[1] != "accept") return failure("policy must be review or accept");
        model.uploadPolicy = words[1] == "accept" ? UploadPolicy::Accept : UploadPolicy::Review;
        return {{"ok", true}, {"uploadPolicy", words[1]}};
    }
    if (command == "sms" && words.size() == 2) {
        const auto it = model.phones.find(words[1]);
        // Fails both for a phone the model does not know and for one with no recorded code.
        if (it == model.phones.end() || it->second.lastCode.empty())
            return failure("no code was sent to that phone");
        return {{"ok", true}, {"code", it->second.lastCode}};
    }
    if (command == "email") return mailbox(words, model, log);
    // The support subsystem returns an answer only for words it handles; otherwise control falls
    // through.
    if (auto answer = model.support.admin(words, log)) return *answer;
    // Also reached by known commands given the wrong number of words, such as "sms" on its own.
    return failure(std::string("unknown command; use: ") + usage());
}

}  // namespace sandbox
