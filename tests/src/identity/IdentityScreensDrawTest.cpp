// Every screen of the verification road drawn to PNG on a tall and a small phone (set
// OVIDRA_KEEP_SHOTS to a folder to look at them). Only checks that each draws.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "IdentityFixture.h"
#include "identity/CardNameViewController_02.h"
#include "identity/GesturePasswordHash.h"
#include "identity/HasVerifiedViewController.h"
#include "identity/NotifyViewController.h"
#include "identity/PhoneCodeViewController.h"
#include "identity/PhoneSelfViewController.h"
#include "identity/PhotoVerifyViewController.h"

namespace {

using identity_test::IdentityFixture;

class IdentityScreensDrawTest : public IdentityFixture {};

}  // namespace

TEST_F(IdentityScreensDrawTest, EveryScreenDraws) {
    const auto face =
        kit::LiveDetectViewManager::facePicture(*kit::Bundle::main().pathForResource("sample_face", "png"));
    struct Shot {
        const char* name;
        std::function<void()> show;
    } shots[] = {
        {"notify", [this] { open<NotifyViewController>(); }},
        {"phone_code", [this] { open<PhoneCodeViewController>(); }},
        {"phone_self_countdown",
         [this] {
             open<PhoneSelfViewController>();
             typeInto("请输入您的手机号", identity_test::kTel);
             tap("获取验证码");
             ASSERT_TRUE(waitFor([this] { return hud() == "您的手机将在90秒内收到验证码"; }));
             driver().advance(3);
         }},
        {"card_name",
         [this] {
             open<CardNameViewController_02>();
             typeInto("请输入姓名", identity_test::kName);
         }},
        {"has_verified",
         [this, &face] {
             UserModel::sharedInstance().setPhotoData(face);
             open<HasVerifiedViewController>();
         }},
        {"photo_start", [this] { open<PhotoVerifyViewController>(); }},
        {"liveness_capture",
         [this] {
             open<PhotoVerifyViewController>();
             tap("开始检测");
             driver().advance(2);
         }},
        {"photo_taken",
         [this] {
             open<PhotoVerifyViewController>();
             tap("开始检测");
             finishCapture();
         }},
        {"gesture_setup", [this] { open<GesturePasswordController>(); }},
        {"gesture_wrong",
         [this] {
             store().set(kUserGesturePassword, *GesturePasswordHash::make("0123"));
             open<GesturePasswordController>();
             drawPattern("03678");
         }},
    };
    for (const char* device : {"375x667", "320x480"}) {
        for (const auto& shot : shots) {
            // The 480-point phone is an iPhone 4, which has no liveness capture.
            const bool capture =
                std::string(shot.name) == "liveness_capture" || std::string(shot.name) == "photo_taken";
            if (capture && std::string(device) == "320x480") continue;
            SCOPED_TRACE(std::string(device) + " " + shot.name);
            useDevice(device);
            resetUser();
            shot.show();
            expectShotDraws(std::string("identity_") + shot.name + "_" + device);
        }
    }
}
