// Every screen of the verification road drawn to PNG on a tall and a small phone (set
// OVIDRA_KEEP_SHOTS to a folder to look at them). Only checks that each draws.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "IdentityFixture.h"
#include "identity/CardNameViewController_02.h"
#include "identity/GesturePasswordController.h"
#include "identity/GesturePasswordHash.h"
#include "identity/GesturePasswordView.h"
#include "identity/HasVerifiedViewController.h"
#include "identity/NotifyViewController.h"
#include "identity/PhoneCodeViewController.h"
#include "identity/PhoneSelfViewController.h"
#include "identity/PhotoVerifyViewController.h"
#include "kit/foundation/Device.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace {

using identity_test::IdentityFixture;

class IdentityScreensDrawTest : public IdentityFixture {};

// The first image view under `root` showing the named picture.
kit::ImageView* imageViewShowing(kit::View& root, const std::string& picture) {
    auto* image = dynamic_cast<kit::ImageView*>(&root);
    if (image && image->image() && image->image()->name() == picture) return image;
    for (const auto& child : root.subviews())
        if (auto* found = imageViewShowing(*child, picture)) return found;
    return nullptr;
}

// The last row of `image` that has a pixel one can see, as a fraction of its height.
double opaqueBottom(const kit::Image& image) {
    const auto& bitmap = image.bitmap();
    for (int y = bitmap.height - 1; y >= 0; --y)
        for (int x = 0; x < bitmap.width; ++x)
            if (bitmap.rgba[(static_cast<std::size_t>(y) * bitmap.width + x) * 4 + 3] > 16)
                return static_cast<double>(y + 1) / bitmap.height;
    return 0;
}

}  // namespace

// The new-pattern line sits below the logo's mark on both phones (the mark fills the upper part
// of its frame, which reaches into the line's frame on the taller phone), and the photo screen's
// hints picture starts at (W - 280) / 2 and is W - 40 wide, W / 4.5 high.
TEST_F(IdentityScreensDrawTest, TheLockLogoLeavesTheStatusLineFreeAndThePhotoHintsKeepTheirFrame) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        resetUser();
        auto lock = open<GesturePasswordController>();
        auto& pad = *lock->gesturePasswordView();
        ASSERT_EQ(pad.state()->text(), "请输入新的手势密码");
        auto logo = pad.imgView()->frame();
        const double markBottom = logo.y() + opaqueBottom(*pad.imgView()->image()) * logo.height();
        const double textTop = pad.state()->frame().midY() - pad.state()->font().lineHeight() / 2;
        EXPECT_LT(markBottom, textTop);
        EXPECT_EQ(pad.imgView()->image()->size(), logo.size);  // drawn at its size, not enlarged

        useDevice(device);
        auto photo = open<PhotoVerifyViewController>();
        auto* hints = imageViewShowing(*photo->view(), "cameraprepare_guide");
        ASSERT_NE(hints, nullptr);
        const double w = kit::Device::current().width;
        const double hintBottom = (kit::Device::current().height > 480 ? 84 : 74) + 20;
        EXPECT_EQ(hints->frame(), kit::Rect((w - 280) / 2, hintBottom + 10, w - 40, w / 4.5));
    }
}

TEST_F(IdentityScreensDrawTest, EveryScreenDraws) {
    const auto face =
        kit::LiveDetectSimulation::facePicture(*kit::Bundle::main().pathForResource("sample_face", "png"));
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
