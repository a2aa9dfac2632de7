// Calls of the identity verification: SMS code and phone binding, the real-name check, the
// phone unbinding, the photo upload with its review poll and the ID QR code.
#include "sandbox/operator/CallRegistry.h"
#include "sandbox/operator/PictureMaker.h"

namespace sandbox {
namespace {

constexpr std::size_t kMaxPhotoBytes = 40960;

// Accepts eleven digits starting with 1, such as 13800001111; a "+86" prefix or a space makes the
// check fail.
bool isPhoneNumber(const std::string& tel) {
    return tel.size() == 11 && tel[0] == '1' && tel.find_first_not_of("0123456789") == std::string::npos;
}

// Keeps the first three and last four digits, so 13800001111 becomes 138****1111; a text of any
// other length is returned as given.
std::string masked(const std::string& tel) {
    return tel.size() == 11 ? tel.substr(0, 3) + "****" + tel.substr(7) : tel;
}

Reply sendSms(CallContext& ctx) {
    const std::string tel = ctx.value("tel");
    if (!isPhoneNumber(tel)) return Reply::refusal("手机号码格式不正确");
    // operator[] creates the phone's record on its first code, which bindPhone later looks up;
    // each call replaces the stored code and counts it.
    PhoneRecord& phone = ctx.model.phones[tel];
    phone.tel = tel;
    phone.lastCode = ctx.model.randomDigits(5);
    ++phone.codesSent;
    ctx.log.write("SMS to " + masked(tel) + ": verification code " + phone.lastCode);
    // The app compares the typed code with the one in this answer.
    return Reply::json({{"state", 1}, {"message", "验证码已发送"}, {"verify", std::stoll(phone.lastCode)}});
}

Reply bindPhone(CallContext& ctx) {
    const std::string tel = ctx.value("tel");
    const std::string idcard = ctx.value("idcard");
    if (!isPhoneNumber(tel)) return Reply::refusal("手机号码格式不正确");
    // bindPhone needs a record with at least one code sent, so SmsSendNew must come first for the
    // same number.
    const auto phone = ctx.model.phones.find(tel);
    if (phone == ctx.model.phones.end() || phone->second.codesSent == 0)
        return Reply::refusal("请先获取验证码");
    // Only a verified identity has its phone rewritten, unless identityWithPhone reports a hit,
    // which refuses before anything changes. For an unknown or unverified ID card the call only
    // marks the phone bound.
    if (IdentityRecord* record = ctx.model.identity(idcard); record && record->verified) {
        if (ctx.model.identityWithPhone(tel, idcard)) return Reply::refusal("该手机号已绑定其他身份");
        record->tel = tel;  // a verified user changing phones
    }
    phone->second.bound = true;
    ctx.log.write("phone " + masked(tel) + " bound");
    return Reply::json({{"state", 1}, {"message", "绑定成功"}});
}

Reply checkAllParams(CallContext& ctx) {
    const std::string idcard = ctx.value("idcard");
    const std::string name = ctx.value("name");
    const std::string tel = ctx.value("tel");
    if (idcard.empty() || name.empty()) return Reply::refusal("姓名或身份证号码不能为空", 9001, 200);
    const auto phone = ctx.model.phones.find(tel);
    // A phone counts only once BindingTel has marked it bound; a number that was sent a code but
    // never bound is refused with 9011.
    if (tel.empty() || phone == ctx.model.phones.end() || !phone->second.bound) {
        return Reply::refusal("手机号尚未验证，请先进行手机验证", 9011, 200);
    }
    IdentityRecord* record = ctx.model.identity(idcard);
    // For a verified identity the name is checked first, then an empty stored phone is filled from
    // this one, then the stored phone must equal the given one. Only then does result 1 report the
    // identity as done.
    if (record && record->verified) {
        if (record->name != name) return Reply::refusal("姓名与身份证号码不一致", 9002, 200);
        if (record->tel.empty()) {
            // The old phone was released (UnbundingTel): the verified phone takes its place.
            if (ctx.model.identityWithPhone(tel, idcard)) {
                return Reply::refusal("该手机号已绑定其他身份证，是否使用其他手机号进行认证？", 9026, 200);
            }
            record->tel = tel;
        }
        // Reached with a different stored phone, for example 13800001111 stored and 13900002222
        // given; the refusal shows the stored one as 138****1111.
        if (record->tel != tel) {
            return Reply::refusal("该身份证已绑定手机号" + masked(record->tel) + "，是否变更为当前手机号？",
                                  9037, 200);
        }
        return Reply::json({{"state", 1},
                            {"result", 1},
                            {"message", "该身份已完成认证"},
                            {"tel", tel},
                            {"photo", record->photo},
                            {"idCard", idcard},
                            {"name", name}});
    }
    // For an identity not yet verified, the same phone test is applied. Then result is 2 if any
    // photo review for this ID card exists, whatever its verdict, and 0 if none does.
    if (ctx.model.identityWithPhone(tel, idcard)) {
        return Reply::refusal("该手机号已绑定其他身份证，是否使用其他手机号进行认证？", 9026, 200);
    }
    bool uploadedBefore = false;
    for (const auto& [id, review] : ctx.model.reviews)
        uploadedBefore = uploadedBefore || review.idcard == idcard;
    return Reply::json({{"state", 1},
                        {"result", uploadedBefore ? 2 : 0},
                        {"message", "请进行照片验证"},
                        {"idCard", idcard},
                        {"name", name}});
}

Reply unbindPhone(CallContext& ctx) {
    IdentityRecord* record = ctx.model.identity(ctx.value("idcard"));
    if (!record || !record->verified) return Reply::refusal("该身份证尚未认证", 9039, 200);
    // The given phone must equal the stored one; an empty stored phone means it was already
    // released, so unbinding twice is refused with 9038.
    if (record->tel.empty() || record->tel != ctx.value("tel")) {
        return Reply::refusal("手机号码与原绑定手机号不一致", 9038, 200);
    }
    ctx.log.write("phone " + masked(record->tel) + " released from its identity");
    // Only the identity's phone is cleared, and the phone's own record stays bound, so
    // CheckAllParams can later attach a bound phone in its place.
    record->tel.clear();
    return Reply::json({{"state", 1}, {"message", "解绑成功"}});
}

Reply uploadPhoto(CallContext& ctx) {
    const std::string idcard = ctx.value("idcard");
    const std::string name = ctx.value("name");
    const std::string tel = ctx.value("tel");
    // Checks run in this order, each with its own code: identity fields (5004), bound phone
    // (9004), name of a verified identity (5005), then the photo's presence, format, size and
    // content.
    if (idcard.empty() || name.empty()) return Reply::refusal("身份信息不完整，请重新认证", 5004, 200);
    const auto phone = ctx.model.phones.find(tel);
    if (phone == ctx.model.phones.end() || !phone->second.bound) {
        return Reply::refusal("手机号未验证，请重新认证", 9004, 200);
    }
    if (const IdentityRecord* record = ctx.model.identity(idcard);
        record && record->verified && record->name != name) {
        return Reply::refusal("身份信息不一致，请重新认证", 5005, 200);
    }
    const std::string photo = ctx.value("photo");
    if (photo.empty()) return Reply::refusal("未检测到照片，请重新检测", 5002, 200);
    const auto jpeg = SandboxCrypto::base64Decode(photo);
    // The decoded bytes must start FF D8 FF, the start of a JPEG; text that is not base64 is
    // refused here as well.
    if (!jpeg || jpeg->size() < 3 || (*jpeg)[0] != 0xFF || (*jpeg)[1] != 0xD8 || (*jpeg)[2] != 0xFF) {
        return Reply::refusal("照片格式不正确，请重新检测", 5003, 200);
    }
    // Together with the check below, this accepts sizes from 128 to 40960 bytes inclusive.
    if (jpeg->size() > kMaxPhotoBytes) return Reply::refusal("照片过大，请重新检测", 5006, 200);
    // A JPEG this small cannot hold a face.
    if (jpeg->size() < 128) return Reply::refusal("未检测到人脸，请重新检测", 5007, 200);

    PhotoReview review;
    review.id = std::to_string(ctx.model.nextReviewNumber++);
    review.idcard = idcard;
    review.name = name;
    review.tel = tel;
    review.photo = photo;
    // The review is copied into the map, and `stored` refers to that copy, so accept() and the log
    // act on the entry pollReview will later read.
    PhotoReview& stored = ctx.model.reviews[review.id] = review;
    // With UploadPolicy::Accept the review is decided at once and result 1 ends the flow.
    // Otherwise it stays pending for an operator command, and the app receives its id and the poll
    // address.
    if (ctx.model.uploadPolicy == UploadPolicy::Accept) {
        ctx.model.accept(stored);
        ctx.log.write("photo " + stored.id + " accepted at once");
        return Reply::json({{"state", 1}, {"result", 1}, {"message", "认证通过"}});
    }
    // The hint names this sandbox's own port, so it can be pasted as it stands.
    std::string port = ctx.baseUrl;
    if (auto colon = port.rfind(':'); colon != std::string::npos) port = port.substr(colon + 1);
    if (!port.empty() && port.back() == '/') port.pop_back();
    ctx.log.write("photo review " + stored.id + " waiting: decide with `ovidra-sandbox --port " + port +
                  " --admin review " + stored.id + " accept|refuse`");
    return Reply::json({{"state", 1},
                        {"result", 2},
                        {"message", "照片已上传，正在审核中，请耐心等待"},
                        {"id", stored.id},
                        {"beatUrl", ctx.absolute(kReviewPollPath)}});
}

Reply pollReview(CallContext& ctx) {
    const PhotoReview* review = ctx.model.review(ctx.value("id"));
    if (!review) return Reply::refusal("审核记录不存在");
    // In the replies, result 3 means pending, 1 accepted and 2 refused; a refusal carries the
    // operator's message when one was given.
    switch (review->verdict) {
        case ReviewVerdict::Pending:
            return Reply::json({{"state", 1}, {"result", 3}, {"message", "正在审核中"}});
        case ReviewVerdict::Accepted:
            return Reply::json({{"state", 1}, {"result", 1}, {"message", "认证通过"}});
        case ReviewVerdict::Refused:
            return Reply::json(
                {{"state", 1},
                 {"result", 2},
                 {"message", review->message.empty() ? "照片审核未通过，请重新认证" : review->message}});
    }
    // Reached only if the verdict holds a value none of the cases names.
    return Reply::refusal("审核记录不存在");
}

Reply qrCode(CallContext& ctx) {
    const std::string idcard = ctx.value("idcard");
    const IdentityRecord* record = ctx.model.identity(idcard);
    if (!record || !record->verified) return Reply::refusal("身份未认证，无法生成二维码");
    const auto png = PictureMaker::qrCode("OVIDRA-ID:" + idcard);
    if (!png) return Reply::refusal("二维码生成失败");
    return Reply::json(
        {{"state", 1}, {"message", "获取成功"}, {"qrcode", SandboxCrypto::base64Encode(*png)}});
}

}  // namespace

void registerIdentityCalls(CallRegistry& registry) {
    registry.add({"Appapi/SmsSendNew", {"idcard", "tel"}}, sendSms);
    registry.add({"Appapi/BindingTel", {"idcard", "tel"}}, bindPhone);
    registry.add({"Appapi/CheckAllParams", {"idcard", "mac", "name", "tel", "telPromptType"}},
                 checkAllParams);
    registry.add({"Appapi/UnbundingTel", {"idcard", "tel"}}, unbindPhone);
    registry.add({"Appapi/CheckPersonInfoNew", {"idcard", "name", "photo", "tel"}}, uploadPhoto);
    // kReviewPollPath is the path uploadPhoto hands out as beatUrl, so the app's polls reach
    // pollReview.
    registry.add({kReviewPollPath, {"id"}}, pollReview);
    registry.add({"Appapi/GetQrcode", {"idcard"}}, qrCode);
}

}  // namespace sandbox
