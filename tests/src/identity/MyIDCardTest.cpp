// The electronic ID card against the sandbox operator: the stored identity on the card, the QR
// image the server renders, the image kept for the same ID number, and every answer branch.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "IdentityFixture.h"
#include "identity/MyIDCardViewController.h"
#include "kit/foundation/Base64.h"
#include "kit/net/TestHttpServer.h"
#include "kit/ui/Image.h"
#include "net/YTJsonDataKit.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;
using identity_test::kName;
using identity_test::kTel;

constexpr const char* kQrPath = "Appapi/GetQrcode";
constexpr const char* kOtherId = "110105194912310037";

class MyIDCardTest : public IdentityFixture {
protected:
    void SetUp() override {
        IdentityFixture::SetUp();
        face_ = *kit::LiveDetectSimulation::facePicture(
            *kit::Bundle::main().pathForResource("sample_face", "png"));
        operatorKnowsIdentity();
        kit::Log::startCapture();
    }
    void TearDown() override {
        kit::Log::stopCapture();
        IdentityFixture::TearDown();
    }

    void storeIdentity() {
        store().set(kUserIdCard, kId);
        store().set(kUserName, kName);
        store().set(kUserTelPhone, kTel);
        store().set(kUserPhotoData, face_);
        store().set(kUserloginName, "ov00000001");
        store().set(kUserloginPassWord, "kept");
    }
    // A kept QR image: `image` made for `idcard`.
    void keep(const std::string& idcard, const kit::Data& image) {
        kit::Value kept;
        kept.set("idcard", idcard);
        kept.set("image", image);
        store().set(kUserIdTwoCode, kept);
    }
    static kit::Data qrPicture() { return *kit::Image::solid(kit::Color::black(), {8, 8})->pngData(); }
    bool hasQrImage(MyIDCardViewController& card) const {
        return card.qrImageView() && card.qrImageView()->image();
    }

    kit::Data face_;
};

}  // namespace

TEST_F(MyIDCardTest, TheCardShowsTheIdentityAndTheServersQrImage) {
    storeIdentity();
    auto card = open<MyIDCardViewController>();
    EXPECT_EQ(card->titleLabel()->text(), "我的电子身份证");
    EXPECT_EQ(card->nameLabel()->text(), kName);
    EXPECT_EQ(card->IDCodeLabel()->text(), kId);  // in full, as the card shows it
    EXPECT_EQ(card->phoneLabel()->text(), kTel);
    EXPECT_EQ(card->loginLabel()->text(), "ov00000001");
    for (const char* caption : {"姓名：", "身份证：", "手机号：", "通用账号："})
        EXPECT_TRUE(driver().sees(caption));
    EXPECT_NE(card->userPhotoView()->image(), kit::Image::named("personalcenter_photo_default"));
    // The spinner turns until the QR image is in (a fast loopback answer may already be).
    EXPECT_TRUE(card->activity()->isAnimating() || hasQrImage(*card));

    ASSERT_TRUE(waitFor([&] { return hasQrImage(*card); }));
    EXPECT_FALSE(card->activity()->isAnimating());
    EXPECT_FALSE(card->activity()->isHidden());  // it stays, under the image
    EXPECT_EQ(card->qrImageView()->frame(), card->activity()->frame());
    const auto sent = server().script().requestsFor(kQrPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].names(), (std::vector<std::string>{"verifyString", "idcard", "sign"}));
    EXPECT_EQ(sent[0].value("idcard"), kId);
    EXPECT_EQ(sent[0].verdict, sandbox::Verdict::Valid);

    // The image is kept for this ID number and shown at once on the next, offline, opening.
    ASSERT_TRUE(card->qrcode());
    EXPECT_TRUE(kit::Log::capturedContains("dic{"));
    EXPECT_FALSE(kit::Log::capturedContains(card->qrcode()->substr(0, 40)));  // only its length
    EXPECT_EQ(MyIDCardViewController::keptQrImage(kId), kit::Base64::decode(*card->qrcode()));
    EXPECT_FALSE(MyIDCardViewController::keptQrImage(kOtherId));
    sim_->terminate();
    kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
    auto offline = open<MyIDCardViewController>();
    while (driver().visibleAlert()) answer("好的");  // the app's own notice of the lost network
    EXPECT_EQ(hud(), "网络无连接，请检查");
    EXPECT_TRUE(hasQrImage(*offline));
    driver().advance(3.1);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_EQ(requestCount(kQrPath), 1u);
}

TEST_F(MyIDCardTest, NothingStoredLeavesTheDefaultsAndAnotherIdentitysImageIsNotShown) {
    keep(kOtherId, qrPicture());
    store().set(kUserIdCard, kId);
    store().set(kUserName, "");
    kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
    auto card = open<MyIDCardViewController>();
    while (driver().visibleAlert()) answer("好的");
    EXPECT_EQ(card->userPhotoView()->image(), kit::Image::named("personalcenter_photo_default"));
    EXPECT_EQ(card->nameLabel()->text(), "");
    EXPECT_EQ(card->phoneLabel()->text(), "");
    EXPECT_EQ(card->loginLabel()->text(), "");
    EXPECT_EQ(card->IDCodeLabel()->text(), kId);
    EXPECT_FALSE(hasQrImage(*card));  // the kept image belongs to the identity that was replaced
    EXPECT_TRUE(card->activity()->isAnimating());

    // A stored value of another form is ignored rather than trusted.
    store().set(kUserIdTwoCode, qrPicture());
    EXPECT_FALSE(MyIDCardViewController::keptQrImage(kId));
}

TEST_F(MyIDCardTest, AnswersThatBringNoImage) {
    struct Case {
        const char* name;
        sandbox::ScriptedReply reply;
        const char* hudText;  // "" for none
        const char* alert;    // nullptr for none
        bool imageView;       // an (empty) image view stands in the QR area
        bool spinning;
    };
    auto dropped = sandbox::ScriptedReply::json("{}");
    dropped.drop = true;
    const Case cases[] = {
        {"refused", sandbox::ScriptedReply::json(R"({"state":0,"message":"身份未认证"})"), "加载失败",
         nullptr, false, true},
        {"undecodable image", sandbox::ScriptedReply::json(R"({"state":1,"qrcode":"@@@@"})"), "", nullptr,
         true, false},
        {"no image at all", sandbox::ScriptedReply::json(R"({"state":1})"), "", nullptr, true, false},
        {"not JSON", sandbox::ScriptedReply::json("<html>502</html>"), "", nullptr, false, true},
        {"an array", sandbox::ScriptedReply::json("[1,2]"), "", nullptr, false, true},
        {"connection dropped", dropped, "", "加载失败，请稍后重试", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeIdentity();
        const kit::Data before = qrPicture();
        keep(kOtherId, before);
        server().script().queue(kQrPath, c.reply);
        auto card = open<MyIDCardViewController>();
        ASSERT_TRUE(waitForRequests(kQrPath, 1));
        // Every answer the card reads is logged ("dic…"); a failure shows its alert.
        ASSERT_TRUE(waitFor([&] { return kit::Log::capturedContains("dic") || driver().visibleAlert(); }));
        driver().runUntilIdle();
        EXPECT_EQ(hud(), c.hudText);
        if (c.alert) {
            EXPECT_EQ(alertMessage(), c.alert);
            answer("确定");
        }
        EXPECT_EQ(kit::Log::capturedContains("error="), c.alert != nullptr);  // a failure is logged
        EXPECT_FALSE(driver().visibleAlert());
        EXPECT_EQ(card->qrImageView() != nullptr, c.imageView);
        EXPECT_FALSE(hasQrImage(*card));
        EXPECT_EQ(card->activity()->isAnimating(), c.spinning);
        // Nothing usable came: what was kept stays as it was.
        EXPECT_EQ(store().get(kUserIdTwoCode)->operator[]("image"), kit::Value(before));
        if (std::string(c.name) == "refused") {
            driver().advance(5.1);
            EXPECT_FALSE(kit::ProgressHUD::isVisible());
        }
        sim_->terminate();
        server().script().clearRequests();
        kit::Log::stopCapture();
        kit::Log::startCapture();
    }
}

// The answer reaches the card in two pieces, split inside the image text: neither piece alone is
// JSON, the two together are the answer, and the card shows its image.
TEST_F(MyIDCardTest, AnAnswerThatArrivesInTwoPiecesStillBringsTheImage) {
    storeIdentity();
    launch();
    ASSERT_TRUE(settle());

    struct Halves {
        std::mutex mutex;
        std::condition_variable changed;
        bool firstSent = false, secondMayGo = false;
    };
    auto halves = std::make_shared<Halves>();
    const std::string qrcode = kit::Base64::encode(qrPicture());
    const std::string body = R"({"state":1,"qrcode":")" + qrcode + R"("})";
    const std::string first = body.substr(0, body.find(qrcode) + qrcode.size() / 2);
    const std::string second = body.substr(first.size());
    ASSERT_FALSE(YTJsonDataKit::jsonWithData(kit::Data(first.begin(), first.end())));
    ASSERT_FALSE(YTJsonDataKit::jsonWithData(kit::Data(second.begin(), second.end())));

    testing_net::TestHttpServer split;
    split.server().Post("/Appapi/GetQrcode", [&split, halves, first, second](const httplib::Request& req,
                                                                             httplib::Response& res) {
        split.record(req);
        res.set_chunked_content_provider(
            "application/json", [halves, first, second](std::size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(first.data(), first.size());
                    std::lock_guard lock(halves->mutex);
                    halves->firstSent = true;
                } else if (offset == first.size()) {
                    // The second piece leaves only after the first is out (at most 10 s later, so a
                    // failing test cannot hold the server).
                    std::unique_lock lock(halves->mutex);
                    halves->changed.wait_for(lock, std::chrono::seconds(10),
                                             [&] { return halves->secondMayGo; });
                    sink.write(second.data(), second.size());
                } else {
                    sink.done();
                }
                return true;
            });
    });
    kit::Config::shared().set("webApiHost", "127.0.0.1:" + std::to_string(split.port()));

    auto card = std::make_shared<MyIDCardViewController>();
    rootStack()->push(card, true);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(halves->mutex);
        return halves->firstSent;
    }));
    driver().runUntilIdle();
    EXPECT_FALSE(hasQrImage(*card));
    {
        std::lock_guard lock(halves->mutex);
        halves->secondMayGo = true;
    }
    halves->changed.notify_all();
    ASSERT_TRUE(waitFor([&] { return hasQrImage(*card); }));
    EXPECT_FALSE(card->activity()->isAnimating());
    EXPECT_EQ(card->qrcode(), qrcode);
    EXPECT_EQ(split.hits("/Appapi/GetQrcode"), 1u);
}

TEST_F(MyIDCardTest, LeavingBeforeTheAnswerCancelsIt) {
    storeIdentity();
    auto held = sandbox::ScriptedReply::json(R"({"state":0,"message":"late"})");
    held.hold = true;
    server().script().queue(kQrPath, held);
    auto card = open<MyIDCardViewController>();
    ASSERT_TRUE(server().script().waitForHeld(1));
    tapBack(*card);
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    server().script().release(kQrPath);
    driver().waitFor([] { return false; }, 0.5);
    EXPECT_FALSE(driver().visibleAlert());
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_FALSE(store().has(kUserIdTwoCode));
}

TEST_F(MyIDCardTest, TheCardDraws) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        storeIdentity();
        auto card = open<MyIDCardViewController>();
        ASSERT_TRUE(waitFor([&] { return hasQrImage(*card); }));
        expectShotDraws(std::string("id_card_") + device);
    }
}
