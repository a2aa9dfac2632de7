// An identity field the cipher cannot take: the signed call either goes out with that field empty, and
// the server's refusal ends the wait, or a signer that refuses sends nothing, and the screen itself
// must end it. Either way every screen that showed a busy HUD before its signed call takes it away,
// gives its button back and leaves back working.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "WalletFixture.h"
#include "identity/CardNameViewController_02.h"
#include "kit/services/camera/CameraSimulation.h"
#include "sandbox/operator/PictureMaker.h"
#include "venue/TwoCodeResultViewController.h"
#include "venue/TwoCodeViewController.h"
#include "wallet/ChargeViewController.h"
#include "wallet/MyNewWalletViewController.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

using wallet_test::kId;
using wallet_test::WalletFixture;

class SignerRefusalTest : public WalletFixture {
protected:
    void SetUp() override {
        WalletFixture::SetUp();
        kit::CameraSimulation::reset();
        iv_ = kit::Config::shared().value("cipherIvHigh");
    }
    void TearDown() override {
        kit::CameraSimulation::reset();
        WalletFixture::TearDown();
    }
    // From here on no identity field can be encrypted (the IV in force cannot be read).
    void signerRefuses() { kit::Config::shared().set("cipherIvHigh", kit::Value("not a number")); }
    void signerSigns() { kit::Config::shared().set("cipherIvHigh", iv_); }

    template <class T>
    std::shared_ptr<T> push(std::shared_ptr<T> screen) {
        rootStack()->push(screen, true);
        driver().runUntilIdle();
        return screen;
    }
    std::shared_ptr<QQViewController> topScreen() const {
        auto* top = dynamic_cast<QQViewController*>(driver().topScreen());
        return top ? std::static_pointer_cast<QQViewController>(top->shared_from_this()) : nullptr;
    }
    void typeDigits(const std::string& digits) {
        for (char d : digits) EXPECT_TRUE(driver().type(std::string(1, d))) << driver().lastError();
    }
    std::shared_ptr<ChargeViewController> chargeAbove(const char* service) {
        launch();
        push(std::make_shared<MyNewWalletViewController>());
        EXPECT_TRUE(settle());
        auto charge = push(std::make_shared<ChargeViewController>());
        EXPECT_TRUE(waitFor([&] { return driver().sees("100个10元"); }));
        tap(service);
        tap("100个10元");
        signerRefuses();
        tap("确认支付");
        return charge;
    }

private:
    kit::Value iv_;
};

}  // namespace

TEST_F(SignerRefusalTest, TheBusyHudGoesTheButtonComesBackAndBackWorks) {
    struct Case {
        const char* name;
        // Brings the screen up and acts until its signed call goes out; gives the screen.
        std::function<std::shared_ptr<QQViewController>()> act;
        const char* path;
        const char* alert;  // what the server's refusal shows; none: the screen shows it in place
        std::function<bool()> buttonEnabled;  // none: the screen has no button of its own
        const char* backTo;                   // the screen on top after back
    };
    std::shared_ptr<ChargeViewController> charge;
    const auto sureEnabled = [&] { return charge->sureBtn()->isEnabled(); };
    const Case cases[] = {
        {"charge, Alipay (正在生成订单)", [&] { return charge = chargeAbove("支付宝"); },
         "Appapi/Wallet/getOrderNo", "签名错误", sureEnabled, "MyNewWalletViewController"},
        {"charge, WeChat Pay (正在生成订单)", [&] { return charge = chargeAbove("微信支付"); },
         "Appapi/Wechat/getWeOrderNo", "签名错误", sureEnabled, "MyNewWalletViewController"},
        {"check-in result (正在请求，请稍后)",
         [&]() -> std::shared_ptr<QQViewController> {
             launch();
             push(std::make_shared<TwoCodeViewController>());
             signerRefuses();
             auto png = sandbox::PictureMaker::qrCode("QZVCODE100001", 6);
             if (!png) return nullptr;
             kit::CameraSimulation::showFrame(*kit::ImageCodec::decode(kit::Data(png->begin(), png->end())));
             driver().advance(0.2);
             driver().runUntilIdle();
             return topScreen();
         },
         "Appapi/CheckConsumeNew", nullptr, nullptr, "TwoCodeViewController"},
        {"name and ID (正在验证，请稍候...)",
         [&]() -> std::shared_ptr<QQViewController> {
             launch();
             auto card = push(std::make_shared<CardNameViewController_02>());
             typeInto("请输入姓名", identity_test::kName);
             typeInto("请输入身份证号", kId);
             signerRefuses();
             tap("下一步");
             return card;
         },
         "Appapi/CheckAllParams", "签名错误", nullptr, "PhoneCodeViewController"},
        {"pay password set (正在保存密码)",
         [&]() -> std::shared_ptr<QQViewController> {
             launch();
             auto first = std::make_shared<WalletPassWordViewController>();
             first->FirstPass = std::nullopt;
             push(first);
             typeDigits("123456");
             signerRefuses();
             typeDigits("123456");
             return topScreen();
         },
         "Appapi/Password/setPaymentPwd", "签名错误", nullptr, "QRMainViewController"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeUser();
        store().remove(kUserPayword);
        auto screen = c.act();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(settle());
        EXPECT_EQ(requestCount(c.path), 1u);
        if (c.alert) {
            EXPECT_EQ(alertMessage(), c.alert);
            answer("确定");
        }
        EXPECT_FALSE(driver().visibleAlert());
        EXPECT_EQ(hud(), "");
        if (c.buttonEnabled) {
            EXPECT_TRUE(c.buttonEnabled());
        }
        tapBack(*screen);
        driver().runUntilIdle();
        EXPECT_EQ(driver().topScreenClass(), c.backTo);

        signerSigns();
        screen.reset();
        charge.reset();
        sim_->terminate();
    }
}
