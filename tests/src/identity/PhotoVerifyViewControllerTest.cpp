#include "identity/PhotoVerifyViewController.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "IdentityFixture.h"
#include "identity/CardNameViewController_02.h"
#include "identity/GesturePasswordHash.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/ThreadAllowance.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/services/camera/ImagePickerController.h"
#include "kit/ui/Image.h"
#include "sandbox/operator/FormDecoder.h"
#include "sandbox/operator/OperatorConfig.h"
#include "support/FreshProcess.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;
using identity_test::kName;
using identity_test::kTel;

constexpr const char* kUploadPath = "Appapi/CheckPersonInfoNew";
constexpr const char* kPollPath = "Appapi/PhotoReview/beat";

class PhotoVerifyViewControllerTest : public IdentityFixture {
protected:
    void TearDown() override {
        PhotoVerifyViewController::setCompressionEncoder({});
        IdentityFixture::TearDown();
    }

    // The photo screen as the card screen opens it: presented over the card screen, with the
    // verified phone stored and the entered identity in the shared record.
    std::shared_ptr<PhotoVerifyViewController> openFromCard() {
        store().set(kUserTelPhone, kTel);
        server().withModel([](sandbox::OperatorModel& model) {
            auto& phone = model.phones[kTel];
            phone.tel = kTel;
            phone.codesSent = 1;
            phone.bound = true;
        });
        auto card = open<CardNameViewController_02>();
        auto& user = UserModel::sharedInstance();
        user.setName(kName);
        user.setIdCard(kId);
        auto photo = std::make_shared<PhotoVerifyViewController>();
        card->presentViewController(photo, false);
        driver().runUntilIdle();
        return photo;
    }
    void capture() {
        tap("开始检测");
        EXPECT_EQ(driver().topScreenClass(), "LiveDetectViewController");
        finishCapture();
        EXPECT_TRUE(driver().sees("立即验证"));
    }
    // Uploads the captured photo and waits until the answer was acted on.
    void upload() {
        const std::size_t before = requestCount(kUploadPath);
        tap("立即验证");
        ASSERT_TRUE(waitForRequests(kUploadPath, before + 1));
        ASSERT_TRUE(settle());
    }
    // Lets the pending poll fire and waits for its answer to be acted on.
    void pollOnce() {
        const std::size_t before = requestCount(kPollPath);
        driver().advance(PhotoVerifyViewController::kPollSeconds);
        ASSERT_TRUE(waitForRequests(kPollPath, before + 1));
        ASSERT_TRUE(settle());
    }
    void startReview() {
        photo_ = openFromCard();
        capture();
        upload();
        ASSERT_TRUE(photo_->isPollArmed());
        answer("确定");
    }
    bool iscert() { return app_->Iscert(); }
    // The round capture button under the photo frame.
    static kit::View* roundButton(PhotoVerifyViewController& photo) {
        for (const auto& view : photo.view()->subviews()) {
            if (view->className() == "Button" && view->frame().size == kit::Size{60, 60}) return view.get();
        }
        return nullptr;
    }

    std::shared_ptr<PhotoVerifyViewController> photo_;
};

// A dark picture in front of the camera: enough for there to be a camera.
kit::Bitmap darkFrame() {
    kit::Bitmap frame{4, 4, std::vector<std::uint8_t>(64, 0)};
    for (std::size_t i = 3; i < frame.rgba.size(); i += 4) frame.rgba[i] = 255;
    return frame;
}

// An encoder whose output size depends only on the quality, recording what it was asked.
struct SizedEncoder {
    std::vector<double>* asked;
    std::function<std::size_t(double)> size;
    std::optional<kit::Data> operator()(const kit::Bitmap&, double quality) const {
        asked->push_back(quality);
        return kit::Data(size(quality), 0xFF);
    }
};

}  // namespace

TEST_F(PhotoVerifyViewControllerTest, CompressionLowersTheQualityInStepsUntilThePhotoFits) {
    struct Case {
        const char* name;
        std::function<std::size_t(double)> size;
        std::size_t encodings;
        bool fits;
    } cases[] = {
        {"fits at once", [](double) { return 40960; }, 1, true},
        {"needs 0.4", [](double q) { return q > 0.5 ? 50000 : 30000; }, 4, true},
        {"needs the last step", [](double q) { return q > 0.1 ? 50000 : 100; }, 6, true},
        {"never fits", [](double) { return 40961; }, 6, false},
    };
    const kit::Bitmap bitmap{2, 2, std::vector<std::uint8_t>(16, 0)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> asked;
        PhotoVerifyViewController::setCompressionEncoder(SizedEncoder{&asked, c.size});
        auto data =
            PhotoVerifyViewController::compressImage(bitmap, PhotoVerifyViewController::kMaxPhotoBytes);
        EXPECT_EQ(data.has_value(), c.fits);
        ASSERT_EQ(asked.size(), c.encodings);
        const double expected[] = {1.0, 0.8, 0.6, 0.4, 0.2};
        for (std::size_t i = 0; i < asked.size() && i < 5; ++i) EXPECT_NEAR(asked[i], expected[i], 1e-9);
        if (asked.size() == 6) {
            EXPECT_GT(asked[5], 0);  // repeated subtraction leaves a tiny positive quality
            EXPECT_LT(asked[5], 1e-9);
        }
    }

    // With libjpeg: the sample face, scaled to the photo size, fits and is a JPEG.
    PhotoVerifyViewController::setCompressionEncoder({});
    auto face = kit::Image::fromData(
        *kit::LiveDetectSimulation::facePicture(*kit::Bundle::main().pathForResource("sample_face", "png")));
    ASSERT_TRUE(face);
    const kit::Bitmap scaled = PhotoVerifyViewController::photoBitmap(face);
    EXPECT_EQ(scaled.width, 360);
    EXPECT_EQ(scaled.height, 441);
    auto jpeg = PhotoVerifyViewController::compressImage(scaled, PhotoVerifyViewController::kMaxPhotoBytes);
    ASSERT_TRUE(jpeg);
    EXPECT_LE(jpeg->size(), PhotoVerifyViewController::kMaxPhotoBytes);
    EXPECT_EQ(kit::ImageCodec::sniff(*jpeg), kit::ImageCodec::Format::Jpeg);
}

TEST_F(PhotoVerifyViewControllerTest, TheLivenessCaptureComesAndGoes) {
    auto photo = openFromCard();
    tap("开始检测");
    EXPECT_EQ(driver().topScreenClass(), "LiveDetectViewController");
    EXPECT_TRUE(driver().sees("请将脸部移入框内"));
    driver().advance(1);
    EXPECT_TRUE(driver().sees("请眨眨眼"));
    finishCapture();
    EXPECT_EQ(driver().topScreen(), photo.get());
    EXPECT_TRUE(driver().sees("立即验证"));
    ASSERT_TRUE(photo->photoImage());
    EXPECT_EQ(photo->photoImage()->size(), (kit::Size{360, 441}));
    EXPECT_EQ(photo->centerPhotoImageView()->image(), photo->photoImage());

    // The round button captures again; the user cancels: the capture goes and nothing else happens.
    ASSERT_TRUE(driver().tap(roundButton(*photo))) << driver().lastError();
    ASSERT_EQ(driver().topScreenClass(), "LiveDetectViewController");
    tap("取消");
    EXPECT_EQ(driver().topScreen(), photo.get());
    EXPECT_FALSE(driver().visibleAlert());
}

// On an iPhone 4 the photo is taken with the camera picker, which opens only when there is a
// camera: without one (nothing in view) "拍照" does nothing, so no dark picture can be uploaded.
TEST_F(PhotoVerifyViewControllerTest, WithoutACameraTakingAPhotoDoesNothing) {
    useDevice("320x480");
    kit::CameraSimulation::reset();
    auto photo = openFromCard();
    tap("拍照");
    EXPECT_EQ(driver().topScreen(), photo.get());
    EXPECT_FALSE(photo->presentedViewController());
    EXPECT_FALSE(photo->photoImage());
    EXPECT_FALSE(driver().sees("立即验证"));

    kit::CameraSimulation::showFrame(darkFrame());
    tap("拍照");
    EXPECT_TRUE(std::dynamic_pointer_cast<kit::ImagePickerController>(photo->presentedViewController()));
    kit::CameraSimulation::reset();
}

TEST_F(PhotoVerifyViewControllerTest, ALivenessFailureWithAReasonOffersARetry) {
    auto photo = openFromCard();
    auto& sim = kit::LiveDetectSimulation::shared();
    sim.outcome = kit::LiveDetectSimulation::Outcome::Fail;
    sim.failureReason = "检测超时";
    tap("开始检测");
    finishCapture();
    EXPECT_EQ(driver().topScreen(), photo.get());
    EXPECT_EQ(alertMessage(), "检测超时");
    EXPECT_EQ(alertButtons(), (std::vector<std::string>{"退出检测", "重新检测"}));
    answer("重新检测");
    EXPECT_EQ(driver().topScreenClass(), "LiveDetectViewController");
    EXPECT_EQ(kit::LiveDetectSimulation::startCount(), 2);

    // Without a reason nothing is shown.
    sim.failureReason.reset();
    finishCapture();
    EXPECT_EQ(driver().topScreen(), photo.get());
    EXPECT_FALSE(driver().visibleAlert());

    // The user's own failure button.
    sim.outcome = kit::LiveDetectSimulation::Outcome::Capture;
    tap("开始检测");
    tap("模拟失败");
    EXPECT_EQ(alertMessage(), "检测失败，请按提示完成动作");
    answer("退出检测");
    EXPECT_EQ(driver().topScreen(), photo.get());
    EXPECT_TRUE(driver().sees("开始检测"));
}

TEST_F(PhotoVerifyViewControllerTest, AcceptedAtOnceStoresTheIdentityAndOpensTheLock) {
    server().admin({"upload-policy", "accept"});
    auto photo = openFromCard();
    capture();
    upload();
    EXPECT_EQ(hud(), "认证通过");
    const auto sent = server().script().requestsFor(kUploadPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].verdict, sandbox::Verdict::Valid);
    EXPECT_EQ(sent[0].names(),
              (std::vector<std::string>{"verifyString", "idcard", "name", "photo", "tel", "sign"}));
    EXPECT_EQ(sent[0].value("tel"), kTel);
    EXPECT_EQ(sent[0].value("idcard"), kId);
    EXPECT_EQ(sent[0].value("name"), kName);
    auto jpeg = kit::Base64::decode(*sent[0].value("photo"));
    ASSERT_TRUE(jpeg);
    EXPECT_LE(jpeg->size(), PhotoVerifyViewController::kMaxPhotoBytes);
    EXPECT_EQ(kit::ImageCodec::sniff(*jpeg), kit::ImageCodec::Format::Jpeg);

    EXPECT_FALSE(store().has(kUserPhotoData));
    driver().advance(2.4);
    EXPECT_FALSE(store().has(kUserPhotoData));
    driver().advance(0.2);
    EXPECT_EQ(store().data(kUserPhotoData), UserModel::sharedInstance().photoData());
    EXPECT_EQ(stored(kUserName), kName);
    EXPECT_EQ(stored(kUserIdCard), kId);
    EXPECT_EQ(driver().topScreenClass(), "GesturePasswordController");
    ASSERT_NE(topLock()->navigationController(), nullptr);  // the lock can push its recovery screens
    EXPECT_EQ(lockStatus(), "请输入新的手势密码");
    EXPECT_FALSE(iscert());
    (void)photo;
}

TEST_F(PhotoVerifyViewControllerTest, BackBeforeTheLockOpensStillKeepsTheAcceptedIdentity) {
    server().admin({"upload-policy", "accept"});
    auto photo = openFromCard();
    capture();
    upload();
    EXPECT_EQ(hud(), "认证通过");
    driver().advance(2.2);
    tapBack(*photo);
    photo.reset();  // nothing holds the screen any more
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    EXPECT_FALSE(store().has(kUserIdCard));

    driver().advance(0.4);
    EXPECT_EQ(stored(kUserName), kName);
    EXPECT_EQ(stored(kUserIdCard), kId);
    ASSERT_TRUE(UserModel::sharedInstance().photoData());
    EXPECT_EQ(store().data(kUserPhotoData), UserModel::sharedInstance().photoData());
    // The lock belonged to the screen that is gone.
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
}

TEST_F(PhotoVerifyViewControllerTest, TheReviewIsPolledAtTheAddressTheServerNames) {
    // The review runs on another server than the web API, under a path of its own.
    std::string error;
    auto config = sandbox::OperatorConfig::loadDefault(&error);
    ASSERT_TRUE(config) << error;
    sandbox::OperatorOptions options;
    options.config = *config;
    sandbox::OperatorServer reviews(std::move(options));
    ASSERT_TRUE(reviews.start(&error)) << error;
    reviews.script().queue("review/beat", sandbox::ScriptedReply::json(R"({"state":1,"result":3})"));
    const std::string beat = "http://" + reviews.host() + "/review/beat";
    script(kUploadPath, R"({"state":1,"result":2,"id":"77","message":"审核中","beatUrl":")" + beat + "\"}");
    photo_ = openFromCard();
    capture();
    upload();
    EXPECT_EQ(photo_->beaturl(), beat);
    answer("确定");
    driver().advance(PhotoVerifyViewController::kPollSeconds);
    ASSERT_TRUE(waitFor([&] { return !reviews.script().requestsFor("review/beat").empty(); }));
    ASSERT_TRUE(settle());
    const auto poll = reviews.script().requestsFor("review/beat").front();
    EXPECT_EQ(poll.method, "POST");
    const auto form = sandbox::FormDecoder::decode(poll.body);
    ASSERT_TRUE(form.ok);
    ASSERT_EQ(form.fields.size(), 3u);
    EXPECT_EQ(form.fields[0].first, "verifyString");
    EXPECT_EQ(form.fields[1], (std::pair<std::string, std::string>{"id", "77"}));
    EXPECT_EQ(form.fields[2].first, "sign");
    EXPECT_TRUE(photo_->isPollArmed());  // "still under review": polled again
    EXPECT_EQ(requestCount(kPollPath), 0u);
    reviews.stop();
}

TEST_F(PhotoVerifyViewControllerTest, UploadRefusalsRouteByTheirCode) {
    struct Case {
        const char* name;
        std::string body;    // "drop": no answer
        std::string alert;   // the alert shown
        std::string button;  // its only button
        bool enabledAfter;   // the upload button, with the screen still on show
        const char* screen;  // top screen after pressing the button
    } cases[] = {
        {"no photo found", R"({"state":0,"error":5003,"message":"照片格式不正确"})", "照片格式不正确",
         "重新检测", false, "LiveDetectViewController"},
        {"identity incomplete", R"({"state":0,"error":5005,"message":"身份信息不一致"})", "身份信息不一致",
         "重新认证", true, "CardNameViewController_02"},
        {"phone not verified", R"({"state":0,"error":"9004","message":"手机号未验证"})", "手机号未验证",
         "重新认证", true, "CardNameViewController_02"},
        {"other refusal", R"({"state":0,"error":1,"message":"系统维护"})", "系统维护", "确定", true,
         "PhotoVerifyViewController"},
        {"refusal without message", R"({"state":0,"error":5003,"message":null})", "认证失败，原因未知",
         "确定", true, "PhotoVerifyViewController"},
        {"no answer", "drop", "网络连接失败,请检查网络！", "确定", true, "PhotoVerifyViewController"},
        {"poll address not on the web",
         R"({"state":1,"result":2,"id":"7","message":"审核中","beatUrl":"file:///etc/passwd"})",
         "网络连接失败,请检查网络！", "确定", true, "PhotoVerifyViewController"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice("375x667");
        auto photo = openFromCard();
        capture();
        auto reply = sandbox::ScriptedReply::json(c.body);
        reply.drop = c.body == "drop";
        const std::size_t before = requestCount(kUploadPath);
        scriptHeld(kUploadPath, reply);
        tap("立即验证");
        ASSERT_TRUE(waitForRequests(kUploadPath, before + 1));
        EXPECT_EQ(hud(), "正在上传，请稍候...");
        EXPECT_FALSE(photo->enterBtn()->isEnabled());
        release(kUploadPath);
        EXPECT_EQ(alertMessage(), c.alert);
        EXPECT_EQ(alertButtons(), std::vector<std::string>{c.button});
        EXPECT_EQ(photo->enterBtn()->isEnabled(), c.enabledAfter);
        answer(c.button);
        EXPECT_EQ(driver().topScreenClass(), c.screen);
        // Nothing is under review after any of these.
        EXPECT_FALSE(photo->isPollArmed());
        EXPECT_FALSE(iscert());
        driver().advance(6);
        EXPECT_EQ(requestCount(kPollPath), 0u);
    }
}

// An answer the screen cannot read, or one it does not know, is passed over: the HUD goes and the
// upload button stays off, while the round button still captures, and the screen shown again
// after the capture takes an upload again.
TEST_F(PhotoVerifyViewControllerTest, AnUnreadableOrUnknownUploadAnswerLeavesTheWayThroughACapture) {
    for (const char* body : {"<html>502</html>", R"({"state":1,"result":0})"}) {
        SCOPED_TRACE(body);
        useDevice("375x667");
        auto photo = openFromCard();
        capture();
        script(kUploadPath, body);
        upload();
        EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
        EXPECT_FALSE(kit::ProgressHUD::isVisible());
        EXPECT_FALSE(photo->enterBtn()->isEnabled());
        EXPECT_FALSE(photo->isPollArmed());
        EXPECT_FALSE(iscert());

        ASSERT_TRUE(driver().tap(roundButton(*photo))) << driver().lastError();
        ASSERT_EQ(driver().topScreenClass(), "LiveDetectViewController");
        finishCapture();
        EXPECT_EQ(driver().topScreen(), photo.get());
        EXPECT_TRUE(photo->enterBtn()->isEnabled());
        upload();  // the new photo goes out
    }
}

TEST_F(PhotoVerifyViewControllerTest, APhotoThatCannotBeCompressedIsNotSent) {
    auto photo = openFromCard();
    capture();
    std::vector<double> asked;
    PhotoVerifyViewController::setCompressionEncoder(SizedEncoder{&asked, [](double) { return 50000; }});
    tap("立即验证");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "照片处理失败，请重新检测");
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_TRUE(photo->enterBtn()->isEnabled());
    EXPECT_EQ(requestCount(kUploadPath), 0u);
    EXPECT_EQ(asked.size(), 6u);

    // And without network nothing starts at all.
    answer("确定");
    app_->setNetStatus(0);
    tap("立即验证");
    EXPECT_EQ(alertMessage(), "网络无连接，请检查");
    EXPECT_EQ(asked.size(), 6u);
}

TEST_F(PhotoVerifyViewControllerTest, ThePendingReviewIsPolledToItsVerdict) {
    photo_ = openFromCard();
    capture();
    upload();
    EXPECT_EQ(alertMessage(), "照片已上传，正在审核中，请耐心等待");
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    EXPECT_TRUE(iscert());
    EXPECT_TRUE(photo_->isPollArmed());
    answer("确定");

    // Five answers "still under review", each poll 5 s after the previous answer.
    for (int i = 1; i <= 5; ++i) {
        driver().advance(4.9);
        EXPECT_EQ(requestCount(kPollPath), static_cast<std::size_t>(i - 1));
        driver().advance(0.1);
        ASSERT_TRUE(waitForRequests(kPollPath, i));
        ASSERT_TRUE(settle());
        EXPECT_TRUE(photo_->isPollArmed());
        const auto poll = server().script().requestsFor(kPollPath).back();
        EXPECT_EQ(poll.value("id"), photo_->strid());
        EXPECT_EQ(poll.verdict, sandbox::Verdict::Valid);
    }
    server().admin({"review", "latest", "accept"});
    pollOnce();
    EXPECT_EQ(requestCount(kPollPath), 6u);
    EXPECT_EQ(alertMessage(), "认证通过");
    // The application delegate took over: the lock is the root, the identity stored.
    EXPECT_EQ(sim_->window()->rootViewController()->className(), "NavigationController");
    EXPECT_EQ(driver().topScreenClass(), "GesturePasswordController");
    EXPECT_EQ(stored(kUserIdCard), kId);
    EXPECT_TRUE(store().has(kUserPhotoData));
    EXPECT_FALSE(iscert());
}

TEST_F(PhotoVerifyViewControllerTest, PollAnswersWithoutAVerdict) {
    startReview();
    // Not JSON: a short HUD, and the poll goes on.
    server().script().queue(kPollPath, sandbox::ScriptedReply::json("oops"));
    pollOnce();
    EXPECT_EQ(hud(), "网络连接失败！");
    EXPECT_TRUE(photo_->isPollArmed());

    // Two failures in one review: the alert once, the poll goes on after both.
    for (int i = 0; i < 2; ++i) {
        auto drop = sandbox::ScriptedReply::json("");
        drop.drop = true;
        server().script().queue(kPollPath, drop);
        pollOnce();
        EXPECT_TRUE(photo_->isPollArmed());
    }
    EXPECT_EQ(alertMessage(), "网络连接失败,请检查网络！");
    answer("确定");
    EXPECT_FALSE(driver().visibleAlert());

    // An unknown result ends the polling silently; no review is under way any more.
    script(kPollPath, R"({"state":1,"result":0})");
    pollOnce();
    EXPECT_FALSE(photo_->isPollArmed());
    EXPECT_FALSE(driver().visibleAlert());
    EXPECT_FALSE(iscert());
    driver().advance(20);
    EXPECT_EQ(requestCount(kPollPath), 4u);
}

// A refused poll and a refused photo show the reply's message as it is, empty when it has none.
TEST_F(PhotoVerifyViewControllerTest, ARefusedPollOrVerdictEndsTheReviewWithTheRepliesMessage) {
    struct Case {
        const char* reply;
        const char* alert;
        const char* screen;  // after the alert is answered
    } cases[] = {
        {R"({"state":0,"message":"审核记录不存在"})", "审核记录不存在", "QRMainViewController"},
        {R"({"state":0})", "", "QRMainViewController"},
        {R"({"state":1,"result":2,"message":""})", "", "CardNameViewController_02"},
        {R"({"state":1,"result":2})", "", "CardNameViewController_02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        useDevice("375x667");
        startReview();
        script(kPollPath, c.reply);
        pollOnce();
        EXPECT_EQ(alertMessage(), c.alert);
        EXPECT_FALSE(photo_->isPollArmed());
        EXPECT_FALSE(iscert());
        answer("确定");
        EXPECT_EQ(driver().topScreenClass(), c.screen);
        photo_.reset();
    }
}

TEST_F(PhotoVerifyViewControllerTest, ARefusedPhotoSendsTheUserBackToTheCardScreen) {
    startReview();
    server().admin({"review", "latest", "refuse", "照片不清晰"});
    pollOnce();
    EXPECT_EQ(alertMessage(), "照片不清晰");
    auto* card = dynamic_cast<CardNameViewController_02*>(driver().topScreen());
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isFromPhotoError);
    EXPECT_EQ(card->idCardField()->text(), kId);
    EXPECT_FALSE(iscert());
}

TEST_F(PhotoVerifyViewControllerTest, BackClosesTheScreenAndTheCardStackReturnsToItsRoot) {
    auto photo = openFromCard();
    EXPECT_EQ(rootStack()->viewControllers().size(), 2u);
    tapBack(*photo);
    EXPECT_FALSE(photo->presentingViewController());
    EXPECT_EQ(rootStack()->viewControllers().size(), 1u);
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
}

namespace {

// The app's background workers get no thread from the start (as when the system has none left).
class PhotoVerifyWithoutWorkersTest : public PhotoVerifyViewControllerTest {
protected:
    void SetUp() override {
        kit::ThreadAllowance::limitPools(0);
        PhotoVerifyViewControllerTest::SetUp();
    }
    void TearDown() override {
        PhotoVerifyViewControllerTest::TearDown();
        kit::ThreadAllowance::limitPools(std::nullopt);
    }
};

}  // namespace

// With no worker to compress the photo on, the screen compresses it itself and the upload goes out
// as ever. (A fresh process: one whose workers were never started.)
TEST_F(PhotoVerifyWithoutWorkersTest, ThePhotoIsCompressedOnTheScreensOwnThreadAndGoesOut) {
    testsupport::expectExitsWithZeroInAFreshProcess([&] {
        server().admin({"upload-policy", "accept"});
        auto photo = openFromCard();
        capture();
        upload();
        const auto sent = server().script().requestsFor(kUploadPath);
        const bool ok = hud() == "认证通过" && sent.size() == 1 && sent[0].value("photo") &&
                        !::testing::Test::HasFailure();
        TearDown();  // the child's data folder goes too
        _exit(ok ? 0 : 1);
    });
}
