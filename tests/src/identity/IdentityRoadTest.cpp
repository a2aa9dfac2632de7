// The whole verification road as a user walks it, against the sandbox operator's demo: SMS code,
// name and ID number, live photo, review, verdict, gesture lock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IdentityFixture.h"
#include "identity/CardNameViewController_02.h"
#include "identity/GesturePasswordHash.h"
#include "identity/NotifyViewController.h"
#include "identity/PhoneVerificationScreen.h"
#include "identity/PhotoVerifyViewController.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;
using identity_test::kIdLower;
using identity_test::kName;
using identity_test::kTel;

constexpr const char* kPollPath = "Appapi/PhotoReview/beat";

class IdentityRoadTest : public IdentityFixture {
protected:
    // From the disclaimer to a photo under review, as the home tab starts it.
    void walkToReview() {
        launch();
        rootStack()->push(std::make_shared<NotifyViewController>(), true);
        tap("同意使用");
        ASSERT_EQ(driver().topScreenClass(), "PhoneCodeViewController");
        auto* phone = driver().topScreen();

        typeInto("请输入您的手机号", kTel);
        tap("获取验证码");
        ASSERT_TRUE(waitFor([&] { return hud() == "您的手机将在90秒内收到验证码"; }));
        driver().advance(1);
        EXPECT_TRUE(driver().sees("89 秒"));
        typeInto("请输入验证码", server().admin({"sms", kTel})["code"]);
        tap("下一步");
        ASSERT_TRUE(waitFor([&] { return driver().topScreenClass() == "CardNameViewController_02"; }));
        EXPECT_EQ(stored(kUserTelPhone), kTel);
        // The countdown of the phone screen beneath runs out on time.
        driver().advance(89);
        EXPECT_EQ(dynamic_cast<PhoneVerificationScreen*>(phone)->getCodeBtn()->title(), "重新获取");

        enterIdentity();
    }

    // The card screen on show: name and ID number (with a lower-case x), then the photo.
    void enterIdentity() {
        auto* card = dynamic_cast<CardNameViewController_02*>(driver().topScreen());
        ASSERT_NE(card, nullptr);
        if (card->nameField()->text().empty()) typeInto("请输入姓名", kName);
        if (card->idCardField()->text().empty()) typeInto("请输入身份证号", kIdLower);
        tap("下一步");
        ASSERT_TRUE(waitFor([&] { return driver().topScreenClass() == "PhotoVerifyViewController"; }));
        EXPECT_EQ(card->idCardField()->text(), kId);

        photo_ =
            std::static_pointer_cast<PhotoVerifyViewController>(driver().topScreen()->shared_from_this());
        tap("开始检测");
        finishCapture();
        tap("立即验证");
        ASSERT_TRUE(waitForAlert());
        EXPECT_EQ(alertMessage(), "照片已上传，正在审核中，请耐心等待");
        EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
        EXPECT_TRUE(app_->Iscert());
        answer("确定");
    }

    // Lets the next poll go out and waits for its answer to be acted on.
    void poll() {
        const std::size_t before = requestCount(kPollPath);
        driver().advance(PhotoVerifyViewController::kPollSeconds);
        ASSERT_TRUE(waitForRequests(kPollPath, before + 1));
        ASSERT_TRUE(settle());
    }
    void reviewSays(const std::string& verdict, const std::string& message = {}) {
        rootBefore_ = sim_->window()->rootViewController();
        if (message.empty()) {
            server().admin({"review", "latest", verdict});
        } else {
            server().admin({"review", "latest", verdict, message});
        }
        poll();
    }

    std::shared_ptr<kit::ViewController> rootBefore_;
    std::shared_ptr<PhotoVerifyViewController> photo_;
};

}  // namespace

TEST_F(IdentityRoadTest, FromNoIdentityToTwoStarsAndTheLock) {
    walkToReview();
    rootBefore_ = sim_->window()->rootViewController();
    poll();  // still under review
    EXPECT_FALSE(driver().visibleAlert());
    reviewSays("accept");
    EXPECT_EQ(alertMessage(), "认证通过");
    answer("确定");
    EXPECT_FALSE(app_->Iscert());

    // The application delegate made the lock the root; no pattern yet, so it asks for one.
    EXPECT_NE(sim_->window()->rootViewController(), rootBefore_);
    ASSERT_EQ(driver().topScreenClass(), "GesturePasswordController");
    EXPECT_EQ(lockStatus(), "请输入新的手势密码");
    drawPattern("01258");
    drawPattern("01258");
    EXPECT_EQ(lockStatus(), "已保存手势密码");
    driver().advance(1);
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");

    // Two stars: phone, name, ID number and photo stored, and the pattern only as its hash.
    EXPECT_EQ(stored(kUserTelPhone), kTel);
    EXPECT_EQ(stored(kUserName), kName);
    EXPECT_EQ(stored(kUserIdCard), kId);
    auto photo = store().data(kUserPhotoData);
    ASSERT_TRUE(photo);
    EXPECT_LE(photo->size(), PhotoVerifyViewController::kMaxPhotoBytes);
    EXPECT_EQ(kit::ImageCodec::sniff(*photo), kit::ImageCodec::Format::Jpeg);
    EXPECT_NE(stored(kUserGesturePassword), "01258");
    EXPECT_TRUE(GesturePasswordHash::matches("01258", stored(kUserGesturePassword)));
    const bool verified = server().withModel([](sandbox::OperatorModel& model) {
        auto* identity = model.identity(kId);
        return identity && identity->verified && identity->tel == kTel && identity->name == kName;
    });
    EXPECT_TRUE(verified);

    // The next start opens on the lock, which now checks the pattern.
    ASSERT_TRUE(sim_->relaunch(app_ = std::make_shared<AppDelegate>()));
    EXPECT_EQ(driver().topScreenClass(), "GesturePasswordController");
    EXPECT_EQ(lockStatus(), "请输入手势密码");
    drawPattern("01258");
    driver().advance(1);
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
}

TEST_F(IdentityRoadTest, ARefusedPhotoCanBeRetakenAndEveryVerdictIsActedOn) {
    walkToReview();
    reviewSays("refuse", "照片不清晰，请重新拍摄");
    EXPECT_EQ(alertMessage(), "照片不清晰，请重新拍摄");
    answer("确定");
    EXPECT_FALSE(app_->Iscert());
    auto* card = dynamic_cast<CardNameViewController_02*>(driver().topScreen());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->nameField()->text(), kName);
    EXPECT_EQ(card->idCardField()->text(), kId);
    EXPECT_FALSE(store().has(kUserIdCard));

    // Again: the server remembers the upload and sends the user to the photo step once more, and
    // this photo is refused as well. The second refusal must land on the card screen too.
    auto firstRefusal = sim_->window()->rootViewController();
    enterIdentity();
    reviewSays("refuse", "仍不清晰");
    EXPECT_EQ(alertMessage(), "仍不清晰");
    answer("确定");
    EXPECT_NE(sim_->window()->rootViewController(), firstRefusal);
    ASSERT_EQ(driver().topScreenClass(), "CardNameViewController_02");
    EXPECT_FALSE(app_->Iscert());

    // The third photo is accepted.
    enterIdentity();
    reviewSays("accept");
    answer("确定");
    EXPECT_EQ(driver().topScreenClass(), "GesturePasswordController");
    EXPECT_EQ(stored(kUserIdCard), kId);
}
