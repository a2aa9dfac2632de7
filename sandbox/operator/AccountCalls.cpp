// Calls of the account security: the universal account, the pay password and the security
// mailbox (binding, state check and validation).
#include "sandbox/operator/CallRegistry.h"

#include <cstdio>

namespace sandbox {
namespace {

// Looks up the record by the request's "idcard" and returns it only when it exists and is
// verified, otherwise null. Every handler here except validateGuid starts from it, so an unknown
// or unverified card gets a refusal.
IdentityRecord* verifiedIdentity(CallContext& ctx) {
    IdentityRecord* record = ctx.model.identity(ctx.value("idcard"));
    return record && record->verified ? record : nullptr;
}

// Accepts 6 to 18 characters drawn only from ASCII letters, digits and -_@&, so "abc12" (five) and
// "pass word" (space) both fail.
bool isAccountPassword(const std::string& password) {
    static const std::string kAllowed = "0123456789qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM-_@&";
    return password.size() >= 6 && password.size() <= 18 &&
           password.find_first_not_of(kAllowed) == std::string::npos;
}

// Exactly 32 lowercase hex digits; an uppercase "A" or a 31-character value is refused.
bool isDigest(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool isEmailAddress(const std::string& email) {
    const auto at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
           email.find('@', at + 1) == std::string::npos &&
           email.find_first_of(" \t\r\n") == std::string::npos && email.back() != '.';
}

// Result 1 means an account was assigned on this call; result 2 means the existing name and
// password are returned unchanged.
Reply createUser(CallContext& ctx) {
    IdentityRecord* record = verifiedIdentity(ctx);
    if (!record) return Reply::refusal("身份未认证，无法分配通用账号");
    int result = 2;
    if (record->loginName.empty()) {
        char name[16];
        // Zero-padded to eight digits, and the counter moves on: nextAccountNumber 42 yields
        // "ov00000042" and leaves 43.
        std::snprintf(name, sizeof name, "ov%08llu",
                      static_cast<unsigned long long>(ctx.model.nextAccountNumber++));
        record->loginName = name;
        record->loginPassword = ctx.model.randomPassword(8);
        result = 1;
        ctx.log.write("universal account " + record->loginName + " assigned");
    }
    return Reply::json({{"state", 1},
                        {"result", result},
                        {"message", result == 1 ? "已为您分配通用账号" : "获取成功"},
                        {"userName", record->loginName},
                        {"password", record->loginPassword}});
}

// Needs an account already assigned by createUser; the new password replaces the old one with no
// check of the previous value.
Reply editPassword(CallContext& ctx) {
    IdentityRecord* record = verifiedIdentity(ctx);
    if (!record || record->loginName.empty()) return Reply::refusal("通用账号不存在");
    const std::string password = ctx.value("password");
    if (!isAccountPassword(password)) return Reply::refusal("密码须为6至18位字母、数字或-_@&");
    record->loginPassword = password;
    return Reply::json({{"state", 1}, {"message", "密码修改成功"}});
}

// Returns whatever was stored, which is empty until a pay password is set.
Reply getPayPassword(CallContext& ctx) {
    const IdentityRecord* record = verifiedIdentity(ctx);
    if (!record) return Reply::refusal("身份未认证");
    return Reply::json({{"state", 1}, {"message", "获取成功"}, {"password", record->payPassword}});
}

// Shared by set and edit: both overwrite unconditionally and differ only in the message `done`.
Reply storePayPassword(CallContext& ctx, const char* done) {
    IdentityRecord* record = verifiedIdentity(ctx);
    if (!record) return Reply::refusal("身份未认证");
    const std::string password = ctx.value("password");
    if (!isDigest(password)) return Reply::refusal("消费密码格式不正确");
    record->payPassword = password;
    return Reply::json({{"state", 1}, {"message", done}});
}

Reply addSecurityMail(CallContext& ctx) {
    IdentityRecord* record = verifiedIdentity(ctx);
    if (!record) return Reply::refusal("身份未认证，无法绑定安全邮箱");
    const std::string email = ctx.value("email");
    const std::string flag = ctx.value("flag");
    const std::string guid = ctx.value("GUID");
    if (!isEmailAddress(email)) return Reply::refusal("邮箱格式不正确");
    // Flag 1 binds a first mailbox and keeps the new GUID; a pending binding may be redone with
    // another GUID. Flag 2 changes a mailbox and must repeat the stored GUID.
    if (flag == "1") {
        if (record->mailbox == MailboxState::Bound) return Reply::refusal("您已绑定安全邮箱，请使用修改功能");
        if (guid.empty()) return Reply::refusal("请求标识不能为空");
        record->guid = guid;
    } else if (flag == "2") {
        if (record->mailbox == MailboxState::None) return Reply::refusal("您尚未绑定安全邮箱");
        if (guid != record->guid) return Reply::refusal("安全邮箱验证信息无效");
    } else {
        return Reply::refusal("参数错误");
    }
    // Either way the mailbox drops back to Pending until activated, and the activation link is
    // written to the log instead of being mailed.
    record->pendingEmail = email;
    record->mailbox = MailboxState::Pending;
    ctx.log.write("mail to " + email + ": activate at " + ctx.absolute("Public/activateEmail/guid/" + guid));
    return Reply::json({{"state", 1}, {"message", "激活邮件已发送，请在24小时内激活"}});
}

Reply checkMailbox(CallContext& ctx) {
    const IdentityRecord* record = verifiedIdentity(ctx);
    if (!record) return Reply::json({{"state", 1}, {"result", 2}, {"message", "未绑定安全邮箱"}});
    // A locked GUID outranks the mailbox state and reports -1.
    if (record->lockedGuids.count(ctx.value("GUID"))) {
        return Reply::json({{"state", 1}, {"result", -1}, {"message", "此APP已通过安全邮箱锁定"}});
    }
    static const char* const kMessages[] = {"安全邮箱尚未激活", "安全邮箱已绑定", "未绑定安全邮箱"};
    const int state = static_cast<int>(record->mailbox);
    // The result is the MailboxState's integer value; a negative value takes the last message.
    return Reply::json({{"state", 1}, {"result", state}, {"message", kMessages[state < 0 ? 2 : state]}});
}

// Searches every identity, verified or not, for the GUID; an empty GUID never matches even a
// record whose guid is empty.
Reply validateGuid(CallContext& ctx) {
    const std::string guid = ctx.value("GUID");
    for (const auto& [idcard, record] : ctx.model.identities) {
        if (!guid.empty() && record.guid == guid) return Reply::json({{"state", 1}, {"message", "验证成功"}});
    }
    return Reply::refusal("安全邮箱验证信息无效");
}

}  // namespace

// Each path is registered with the parameter names its call reads.
void registerAccountCalls(CallRegistry& registry) {
    registry.add({"Appapi/UserManage/createUser", {"idcard"}}, createUser);
    registry.add({"Appapi/UserManage/editPassword", {"idcard", "password"}}, editPassword);
    registry.add({"Appapi/Password/getPwd", {"idcard"}}, getPayPassword);
    registry.add({"Appapi/Password/setPaymentPwd", {"idcard", "password"}},
                 [](CallContext& ctx) { return storePayPassword(ctx, "消费密码设置成功"); });
    registry.add({"Appapi/Password/editPaymentPwd", {"idcard", "password"}},
                 [](CallContext& ctx) { return storePayPassword(ctx, "消费密码修改成功"); });
    registry.add({"Appapi/Security/addSeqEmail", {"GUID", "email", "flag", "idcard"}}, addSecurityMail);
    registry.add({"Appapi/Security/checkEmailStatus", {"GUID", "idcard"}}, checkMailbox);
    registry.add({"Appapi/Security/validate", {"GUID"}}, validateGuid);
}

}  // namespace sandbox
