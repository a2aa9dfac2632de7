// Venue check-in against the sandbox operator: QR images shown to the camera, the scanner, the
// result screen's roads (consume, first-use gift, pay by app behind the pay password, counter or
// charge, a payment already made) and its failures, and the pictures at both phone sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/services/camera/Camera.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/ui/ProgressHUD.h"
#include "sandbox/operator/PictureMaker.h"
#include "src/identity/IdentityFixture.h"
#include "venue/IOS7DownScan_ViewController.h"
#include "venue/TwoCodeResultViewController.h"
#include "venue/TwoCodeViewController.h"
#include "wallet/ChargeViewController.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;
using identity_test::kName;
using identity_test::kTel;

constexpr const char* kClientVenue = "QZVCODE100001";  // consumes through the venue's client
constexpr const char* kCoinVenue = "QZVCODE100002";    // one coin a check-in
constexpr const char* kDearVenue = "QZVCODE100003";    // three coins
constexpr const char* k123456 = "e10adc3949ba59abbe56e057f20f883e";
constexpr const char* kUnreadable = "抱歉，不能识别您的二维码。";
constexpr const char* kUnknown = "获取失败，原因未知";

kit::Bitmap qrPicture(const std::string& text) {
    auto png = sandbox::PictureMaker::qrCode(text, 6);
    EXPECT_TRUE(png);
    return *kit::ImageCodec::decode(kit::Data(png->begin(), png->end()));
}

class CheckInTest : public IdentityFixture {
protected:
    void SetUp() override {
        IdentityFixture::SetUp();
        kit::CameraSimulation::reset();
        giveIdentity();
        operatorKnowsIdentity([](sandbox::IdentityRecord& r) { r.payPassword = k123456; });
    }
    void TearDown() override {
        kit::CameraSimulation::reset();
        IdentityFixture::TearDown();
    }
    // A plain grey picture in front of the camera, for the screens' pictures.
    static void showGreyFrame(std::uint8_t level) {
        kit::Bitmap grey;
        grey.width = 300;
        grey.height = 400;
        grey.rgba.assign(300 * 400 * 4, level);
        kit::CameraSimulation::showFrame(grey);
    }
    void giveIdentity() {
        store().set(kUserIdCard, kId);
        store().set(kUserName, kName);
        store().set(kUserTelPhone, kTel);
        store().set(kUserPhotoData, kit::Data{0xff, 0xd8, 0xff, 0xd9});
        store().set(kUserGesturePassword, "0124678");
        store().set(kUserloginName, "ov00000001");
        store().set(kUserloginPassWord, "kept");
    }
    void withCheckIn(const std::function<void(sandbox::OperatorModel&)>& change) {
        server().withModel([&](sandbox::OperatorModel& model) {
            change(model);
            return 0;
        });
    }
    long long balance() {
        return server().withModel([](sandbox::OperatorModel& model) { return model.wallet.balance(kId); });
    }

    std::shared_ptr<TwoCodeViewController> openScanner() {
        return open(std::make_shared<TwoCodeViewController>());
    }
    // Shows the picture to the camera and waits until the app has acted on what it read.
    void show(const kit::Bitmap& picture) {
        kit::CameraSimulation::showFrame(picture);
        driver().advance(0.2);
        settle();
    }
    void scan(const std::string& code) { show(qrPicture(code)); }
    TwoCodeResultViewController* result() const {
        return dynamic_cast<TwoCodeResultViewController*>(driver().topScreen());
    }
    // The texts of the result pages on the screen, oldest first: a later page is drawn over the
    // earlier ones.
    std::vector<std::string> pageTexts() const {
        std::vector<std::string> texts;
        if (auto* screen = result()) {
            for (const auto& view : screen->view()->subviews())
                if (view->className() == "Label" && view->frame().y() > 100)
                    texts.push_back(view->visibleText());
        }
        return texts;
    }
    // The text of the page on top.
    std::string pageText() const {
        const auto texts = pageTexts();
        return texts.empty() ? "(no page)" : texts.back();
    }
    bool pageHasTryButton() const { return result() && result()->tryBtn() != nullptr; }
    void answerAndSettle(const std::string& button) {
        answer(button);
        settle();
    }
    std::size_t stackSize() const { return rootStack()->viewControllers().size(); }
    // A coin venue scanned with coins in the wallet, its pay offer taken: the pay password's first
    // step is on top.
    void payByApp() {
        withCheckIn([](sandbox::OperatorModel& model) {
            model.checkIns[kId].firstUseGiftTaken = true;
            model.wallet.credit(kId, 5);
        });
        openScanner();
        scan(kCoinVenue);
        answerAndSettle("支付");
        ASSERT_EQ(driver().topScreenClass(), "WalletPassWordViewController");
    }
    void typeDigits(const std::string& digits) {
        for (char d : digits) ASSERT_TRUE(driver().type(std::string(1, d))) << driver().lastError();
    }
};

TEST_F(CheckInTest, ClientVenueConsumesAtOnceAndReturnsToTheRootAfterFiveSeconds) {
    auto scanner = openScanner();
    EXPECT_EQ(kit::CaptureSession::runningCount(), 1);
    show(kit::Bitmap{});  // nothing in view yet
    EXPECT_EQ(driver().topScreenClass(), "TwoCodeViewController");

    scan(kClientVenue);
    ASSERT_TRUE(result());
    EXPECT_EQ(kit::CaptureSession::runningCount(), 0);
    EXPECT_EQ(requestCount("Appapi/CheckConsumeNew"), 1u);
    ASSERT_EQ(requestCount("Appapi/ConsumeNew"), 1u);
    const auto consumed = server().script().requestsFor("Appapi/ConsumeNew").front();
    EXPECT_EQ(consumed.value("verifyCode"), kClientVenue);
    EXPECT_EQ(pageText(), "通过客户端支付");
    EXPECT_FALSE(pageHasTryButton());
    EXPECT_EQ(hud(), "");
    // The page came up within the scan's step of 0.2 s, as soon as a worker had read the code: it
    // stays until five seconds after that, and not longer.
    driver().advance(4.75);
    EXPECT_EQ(driver().topScreenClass(), "TwoCodeResultViewController");
    driver().advance(0.5);
    EXPECT_EQ(stackSize(), 1u);
}

TEST_F(CheckInTest, FirstUseGiftThenPayByAppWithThePayPasswordThenAlreadyPaid) {
    kit::Log::startCapture();
    openScanner();
    scan(kCoinVenue);
    ASSERT_TRUE(driver().visibleAlert());
    EXPECT_EQ(driver().visibleAlert()->title, "惊喜");
    EXPECT_EQ(alertButtons(), (std::vector<std::string>{"领取"}));
    answerAndSettle("领取");
    EXPECT_EQ(balance(), 1);
    EXPECT_EQ(alertMessage(), "继续支付将花费1个Ovidra币");
    EXPECT_EQ(alertButtons(), (std::vector<std::string>{"取消", "支付"}));
    answerAndSettle("支付");
    ASSERT_EQ(driver().topScreenClass(), "WalletPassWordViewController");
    EXPECT_EQ(stored(kUserPayword), k123456);

    // A wrong password is the pay screen's own business; the right one opens a second result
    // screen that pays at once.
    typeDigits("123456");
    ASSERT_TRUE(waitFor([&] { return result() != nullptr; }));
    settle();
    EXPECT_EQ(pageText(), "手机支付成功");
    EXPECT_EQ(balance(), 0);
    const auto paid = server().script().requestsFor("Appapi/AppConsume").front();
    EXPECT_EQ(paid.value("verifyCode"), kCoinVenue);
    EXPECT_EQ(paid.value("mac"), "");  // no venue-network log-in stored one
    // The password fetch's answer is logged without the pay password's digest.
    EXPECT_TRUE(kit::Log::capturedContains("扫码dict"));
    EXPECT_FALSE(kit::Log::capturedContains(k123456));
    // Each call's form goes to the log field by field, the verify key excepted.
    for (const char* line : {"MArray = ", "strKey = verifyString", "MDstring = ***", "strKey = toIdcard",
                             "MDstring = 2", "strKey = mac", "strKey = sign"})
        EXPECT_TRUE(kit::Log::capturedContains(line)) << line;
    const auto verifyKey = paid.value("verifyString");
    ASSERT_TRUE(verifyKey && !verifyKey->empty());
    EXPECT_FALSE(kit::Log::capturedContains(*verifyKey));
    kit::Log::stopCapture();
    driver().advance(5.1);
    EXPECT_EQ(stackSize(), 1u);

    // Within ten minutes the same venue answers that a payment stands.
    auto again = std::make_shared<TwoCodeViewController>();
    rootStack()->push(again, true);
    driver().runUntilIdle();
    scan(kCoinVenue);
    EXPECT_TRUE(pageText().find("十分钟内已在") != std::string::npos) << pageText();
    EXPECT_FALSE(driver().visibleAlert());
    driver().advance(5.1);
    EXPECT_EQ(stackSize(), 1u);
}

TEST_F(CheckInTest, NoCoinsOffersTheCounterOrACharge) {
    withCheckIn([](sandbox::OperatorModel& model) { model.checkIns[kId].firstUseGiftTaken = true; });
    openScanner();
    scan(kDearVenue);
    EXPECT_EQ(alertButtons(), (std::vector<std::string>{"线下消费", "充值"}));
    answerAndSettle("充值");
    ASSERT_EQ(driver().topScreenClass(), "ChargeViewController");
    EXPECT_TRUE(dynamic_cast<ChargeViewController*>(driver().topScreen())->b_popToRoot);

    rootStack()->popToRoot(false);
    rootStack()->push(std::make_shared<TwoCodeViewController>(), false);
    driver().runUntilIdle();
    scan(kDearVenue);
    answerAndSettle("线下消费");
    // The consumption's page is drawn over the (empty) page of the offer.
    EXPECT_EQ(pageTexts(), (std::vector<std::string>{"", "通过客户端支付"}));
    EXPECT_EQ(requestCount("Appapi/ConsumeNew"), 1u);
}

TEST_F(CheckInTest, PayOfferCancelledGoesBackToTheRoot) {
    withCheckIn([](sandbox::OperatorModel& model) {
        model.checkIns[kId].firstUseGiftTaken = true;
        model.wallet.credit(kId, 5);
    });
    openScanner();
    scan(kCoinVenue);
    EXPECT_EQ(driver().visibleAlert()->title, "手机APP支付");
    answerAndSettle("取消");
    EXPECT_EQ(stackSize(), 1u);
    EXPECT_EQ(balance(), 5);
}

// The last digit taken back and typed again while the server's clock is still being asked: one
// check, one payment, one result screen.
TEST_F(CheckInTest, RetypingWhileThePayCheckIsUnderWayPaysOnce) {
    ASSERT_NO_FATAL_FAILURE(payByApp());
    auto* check = driver().topScreen();
    const std::size_t depth = stackSize();

    scriptHeld("Appapi/Coin/getTime",
               sandbox::ScriptedReply::json(R"({"state":1,"message":"获取成功","time":1710475200})"));
    typeDigits("123456");
    ASSERT_TRUE(driver().backspace());
    typeDigits("6");
    ASSERT_TRUE(server().script().waitForHeld(1));
    release("Appapi/Coin/getTime");
    ASSERT_TRUE(waitFor([&] { return result() != nullptr; }));
    settle();
    EXPECT_EQ(requestCount("Appapi/Coin/getTime"), 1u);
    EXPECT_EQ(requestCount("Appapi/AppConsume"), 1u);
    EXPECT_EQ(balance(), 4);
    EXPECT_EQ(stackSize(), depth + 1);
    EXPECT_EQ(rootStack()->viewControllers().at(depth - 1).get(), check);
}

TEST_F(CheckInTest, RefusalsEndOnTheFailurePageAndUnreadableRepliesShowNothing) {
    struct Case {
        const char* what;
        std::string body;
        std::optional<std::string> page;  // none: the screen keeps its bar only
        bool loggedOut;
    } cases[] = {
        {"9024 with a reason", R"({"state":0,"error":9024,"message":"身份已失效"})", "身份已失效", true},
        {"9024 without a reason", R"({"state":0,"error":"9024","message":""})", kUnknown, false},
        {"9024, no message at all", R"({"state":0,"error":9024})", kUnknown, false},
        {"plain refusal", R"({"state":0,"error":1001,"message":"无效的场所二维码"})", "无效的场所二维码",
         false},
        {"refusal without message", R"({"state":0})", kUnknown, false},
        {"not JSON", "<html>502</html>", std::nullopt, false},
        {"unknown result", R"({"state":1,"result":6,"message":"?"})", std::nullopt, false},
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        giveIdentity();
        store().set(kUserMac, "AA:BB:CC:DD:EE:FF");
        script("Appapi/CheckConsumeNew", c.body);
        rootStack()->popToRoot(false);
        rootStack()->push(std::make_shared<TwoCodeViewController>(), false);
        driver().runUntilIdle();
        scan(kClientVenue);
        ASSERT_TRUE(result());
        EXPECT_EQ(hud(), "");
        EXPECT_EQ(pageText(), c.page.value_or("(no page)"));
        EXPECT_EQ(pageHasTryButton(), c.page.has_value());
        EXPECT_EQ(store().has(kUserIdCard), !c.loggedOut);
        EXPECT_EQ(store().has(kUserName), !c.loggedOut);
        EXPECT_TRUE(store().has(kUserTelPhone));  // the phone, the gesture and the MAC stay
        EXPECT_TRUE(store().has(kUserGesturePassword));
        EXPECT_TRUE(store().has(kUserMac));
        EXPECT_EQ(requestCount("Appapi/ConsumeNew"), 0u);
        if (c.page) {
            ASSERT_TRUE(driver().tap("确定"));
            EXPECT_EQ(stackSize(), 1u);
        }
    }
}

TEST_F(CheckInTest, TransportFailureShowsTheAlertAndTakesTheBusyIndicatorAway) {
    auto drop = sandbox::ScriptedReply::json("");
    drop.drop = true;
    scriptHeld("Appapi/CheckConsumeNew", drop);  // dropped once the busy indicator was read
    kit::Log::startCapture();
    openScanner();
    kit::CameraSimulation::showFrame(qrPicture(kClientVenue));
    driver().advance(0.2);
    EXPECT_EQ(hud(), "正在请求，请稍后");
    ASSERT_TRUE(server().script().waitForHeld(1, 60));
    release("Appapi/CheckConsumeNew");
    EXPECT_EQ(hud(), "");
    EXPECT_EQ(alertMessage(), "数据加载失败，请稍后重试");
    EXPECT_EQ(pageText(), "(no page)");
    EXPECT_TRUE(kit::Log::capturedContains("error=")) << "the failure is logged as \"error=%@\"";
    kit::Log::stopCapture();
}

TEST_F(CheckInTest, OtherCodesFailWithoutAskingTheServerAndTheScanEndsOnce) {
    launch();
    for (const std::string code : {"qzvcode100001", "XQZVCODE100001", "https://example.org"}) {
        SCOPED_TRACE(code);
        rootStack()->popToRoot(false);
        auto scanner = std::make_shared<TwoCodeViewController>();
        rootStack()->push(scanner, false);
        driver().runUntilIdle();
        scan(code);
        EXPECT_EQ(pageText(), kUnreadable);
        EXPECT_EQ(stackSize(), 3u);  // one result screen, however long the code stays in view
        driver().advance(1);
        EXPECT_EQ(stackSize(), 3u);
        EXPECT_EQ(scanner->strverifyCode(), code);
    }
    EXPECT_EQ(requestCount("Appapi/CheckConsumeNew"), 0u);

    // Back on the scanner the camera runs again; its back button leaves.
    ASSERT_TRUE(driver().back());
    EXPECT_EQ(kit::CaptureSession::runningCount(), 1);
}

TEST_F(CheckInTest, AnEmptyDeliveryStopsTheCameraAndOpensNothing) {
    launch();
    auto scanner = std::make_shared<TwoCodeViewController>();
    rootStack()->push(scanner, false);
    driver().runUntilIdle();
    ASSERT_EQ(kit::CaptureSession::runningCount(), 1);
    ASSERT_TRUE(scanner->previewLayer() && scanner->previewLayer()->superview());

    kit::CaptureMetadataOutput output;
    scanner->captureOutput(output, {});
    settle();
    EXPECT_EQ(kit::CaptureSession::runningCount(), 0);
    EXPECT_FALSE(scanner->previewLayer()->superview());
    EXPECT_EQ(stackSize(), 2u);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());

    // A code in view meanwhile reaches nobody; the screen's next appearance scans again.
    scan(kClientVenue);
    EXPECT_EQ(stackSize(), 2u);
    auto other = std::make_shared<TwoCodeResultViewController>();
    other->resultCode = kUnreadable;
    rootStack()->push(other, false);
    driver().runUntilIdle();
    rootStack()->pop(false);
    driver().runUntilIdle();
    EXPECT_EQ(kit::CaptureSession::runningCount(), 1);
    scan("https://example.org");
    EXPECT_EQ(pageText(), kUnreadable);
    EXPECT_EQ(stackSize(), 3u);
}

TEST_F(CheckInTest, NoCameraLeavesTheOverlayAndTheMutableMacIsRewrittenSafely) {
    kit::CameraSimulation::setCameraPresent(false);
    store().set(kUserMutableMac, "aa-bb-cc-dd-ee-ff-gg");
    kit::Log::startCapture();
    openScanner();
    kit::Log::stopCapture();
    EXPECT_TRUE(kit::Log::capturedContains("没有摄像头-"));
    EXPECT_EQ(stored(kUserMutableMac), "aa:bb:cc:dd:ee:ff-gg");
    EXPECT_TRUE(driver().sees("请将二维码放于扫描框内"));

    for (const char* before : {"a-b", ""}) {
        store().set(kUserMutableMac, before);
        openScanner();
        EXPECT_EQ(stored(kUserMutableMac), std::string(before) == "a-b" ? "a:b" : "");
    }
    store().remove(kUserMutableMac);
    openScanner();
    EXPECT_FALSE(store().has(kUserMutableMac));
}

// The scanner with the camera picture behind its frame, and the two kinds of result page, at both
// phone sizes.
TEST_F(CheckInTest, ScreensAtBothSizes) {
    for (const std::string profile : {"375x667", "320x480"}) {
        useDevice(profile);
        const std::filesystem::path folder = sim_->dataFolder();  // goes with the simulator
        giveIdentity();
        showGreyFrame(150);
        openScanner();
        driver().advance(0.3);
        EXPECT_TRUE(driver().shot((folder / ("scanner-" + profile + ".png")).string()));
        testsupport::expectViewTree(driver(), "scanner-" + profile);
        scan(kClientVenue);
        EXPECT_TRUE(driver().shot((folder / ("success-" + profile + ".png")).string()));
        testsupport::expectViewTree(driver(), "success-" + profile);
        rootStack()->popToRoot(false);
        rootStack()->push(std::make_shared<TwoCodeViewController>(), false);
        driver().runUntilIdle();
        scan("not a venue");
        EXPECT_TRUE(driver().shot((folder / ("failure-" + profile + ".png")).string()));
        testsupport::expectViewTree(driver(), "failure-" + profile);
    }
}

}  // namespace

// --- The alternative scanner on ZBar's reader ----------------------------------------------------

namespace {

class AltScannerTest : public CheckInTest {
protected:
    std::shared_ptr<IOS7DownScan_ViewController> openAltScanner() {
        auto scanner = open(std::make_shared<IOS7DownScan_ViewController>());
        driver().runUntilIdle();
        return scanner;
    }
};

TEST(AltScannerText, ShiftJisMisreadingsAreReadAgainAsUtf8) {
    struct Case {
        const char* data;
        const char* text;
    } cases[] = {
        {"QZVCODE100001", "QZVCODE100001"},
        {"\xe9\x84\x82\xe5\xa4\xa7\xe5\x88\xb6", "网吧"},  // the UTF-8 bytes of "网吧" taken for Shift-JIS
        {"カタカナ", ""},                                  // real Shift-JIS text: not UTF-8 bytes, no text
        {"한국", "한국"},                                  // nothing in Shift-JIS
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(IOS7DownScan_ViewController::readingText(c.data), c.text) << c.data;
}

TEST_F(AltScannerTest, VenueCodeIsConsumedOnceAndTheResultScreenOnlyShowsTheOutcome) {
    auto scanner = openAltScanner();
    ASSERT_TRUE(scanner->reader());
    EXPECT_EQ(driver().topScreenClass(), "BarcodeReaderViewController");
    EXPECT_TRUE(driver().sees("请将二维码放于扫描框内"));
    auto reader = scanner->reader();
    EXPECT_FALSE(reader->scanner().isEnabled(kit::Symbology::Interleaved2of5));
    EXPECT_EQ(reader->scanCrop().width(), 1);

    scan(kClientVenue);
    driver().advance(6);
    settle();
    EXPECT_FALSE(scanner->reader());
    ASSERT_TRUE(result());
    const auto consumed = server().script().requestsFor("Appapi/ConsumeNew");
    ASSERT_EQ(consumed.size(), 1u);
    EXPECT_EQ(consumed.front().value("verifyCode"), kClientVenue);
    EXPECT_EQ(requestCount("Appapi/CheckConsumeNew"), 0u);
    EXPECT_TRUE(result()->isSuccessful);
    EXPECT_FALSE(result()->verifyCode);
    ASSERT_TRUE(result()->resultCode);
    EXPECT_TRUE(result()->resultCode->find("验证通过") != std::string::npos) << *result()->resultCode;
    EXPECT_EQ(pageText(), *result()->resultCode);
    EXPECT_FALSE(pageHasTryButton());
    EXPECT_EQ(stackSize(), 3u);  // the page stays
}

TEST_F(AltScannerTest, OtherCodesFailWithoutARequestAndCancelLeaves) {
    auto scanner = openAltScanner();
    scan("https://example.org/QZVCODE1");
    EXPECT_EQ(pageText(), kUnreadable);
    EXPECT_EQ(requestCount("Appapi/ConsumeNew"), 0u);

    // Back on the scanner a new reader is made; its cancel pops the scanner.
    ASSERT_TRUE(driver().back());
    driver().runUntilIdle();
    ASSERT_TRUE(scanner->reader());
    auto reader = scanner->reader();
    scanner->imagePickerControllerDidCancel(*reader);
    driver().runUntilIdle();
    EXPECT_EQ(stackSize(), 1u);
}

// A reply without the text to show gives an empty page, never "(null)" or a reason of our own.
TEST_F(AltScannerTest, RepliesWithoutVerifyOrMessageShowAnEmptyPage) {
    struct Case {
        const char* what;
        const char* body;
        bool success;
    } cases[] = {
        {"consumed, no verify", R"({"state":1})", true},
        {"refused, no message", R"({"state":0})", false},
        {"refused, empty message", R"({"state":0,"message":""})", false},
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script("Appapi/ConsumeNew", c.body);
        rootStack()->popToRoot(false);
        rootStack()->push(std::make_shared<IOS7DownScan_ViewController>(), false);
        driver().runUntilIdle();
        scan(kClientVenue);
        ASSERT_TRUE(result());
        EXPECT_EQ(result()->isSuccessful, c.success);
        EXPECT_EQ(result()->resultCode, std::optional<std::string>(""));
        EXPECT_EQ(pageText(), "");
        EXPECT_EQ(pageHasTryButton(), !c.success);
    }
}

TEST_F(AltScannerTest, RefusalAndTransportFailure) {
    script("Appapi/ConsumeNew", R"({"state":0,"message":"场所已停业"})");
    openAltScanner();
    scan(kCoinVenue);
    EXPECT_EQ(pageText(), "场所已停业");

    auto drop = sandbox::ScriptedReply::json("");
    drop.drop = true;
    server().script().queue("Appapi/ConsumeNew", drop);
    rootStack()->popToRoot(false);
    rootStack()->push(std::make_shared<IOS7DownScan_ViewController>(), false);
    driver().runUntilIdle();
    kit::Log::startCapture();
    scan(kCoinVenue);
    EXPECT_EQ(alertMessage(), "扫描失败，请稍后重试");
    EXPECT_EQ(hud(), "");
    EXPECT_TRUE(kit::Log::capturedContains("error=")) << "the failure is logged as \"error=%@\"";
    kit::Log::stopCapture();
}

// The back button sits on the reader's bar; the screen beneath has none. After a failed request
// or a reply that is no dictionary, the alert's "确定" brings the reader back, and with it the way
// out.
TEST_F(AltScannerTest, AfterAFailureTheReaderComesBackWithTheWayOut) {
    auto dropped = sandbox::ScriptedReply::json("");
    dropped.drop = true;
    const struct {
        const char* what;
        sandbox::ScriptedReply reply;
    } cases[] = {
        {"connection dropped", dropped},
        {"not JSON", sandbox::ScriptedReply::json("<html>502</html>")},
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server().script().clearRequests();
        server().script().queue("Appapi/ConsumeNew", c.reply);
        auto scanner = std::make_shared<IOS7DownScan_ViewController>();
        rootStack()->push(scanner, false);
        driver().runUntilIdle();
        scan(kCoinVenue);
        EXPECT_EQ(alertMessage(), "扫描失败，请稍后重试");
        EXPECT_FALSE(scanner->reader());
        answer("确定");
        driver().runUntilIdle();
        ASSERT_TRUE(scanner->reader());
        EXPECT_EQ(driver().topScreenClass(), "BarcodeReaderViewController");
        EXPECT_TRUE(driver().sees("扫一扫"));
        ASSERT_TRUE(driver().tapAt({20, 42})) << driver().lastError();  // the bar's back button
        driver().runUntilIdle();
        EXPECT_EQ(stackSize(), 1u);
        EXPECT_EQ(requestCount("Appapi/ConsumeNew"), 1u);
    }
}

// A reply that is no dictionary leaves the code in front of the camera: nothing reads it again until
// the user answers, so the visit is posted once however long it stays in view.
TEST_F(AltScannerTest, AReplyThatIsNoDictionaryPostsTheCodeOnceWhileItStaysInView) {
    script("Appapi/ConsumeNew", "<html>502</html>");
    openAltScanner();
    scan(kCoinVenue);
    for (int step = 0; step < 20; ++step) {
        driver().advance(0.1);
        settle();
    }
    EXPECT_EQ(requestCount("Appapi/ConsumeNew"), 1u);
    EXPECT_EQ(alertMessage(), "扫描失败，请稍后重试");
    EXPECT_EQ(driver().topScreenClass(), "IOS7DownScan_ViewController");
    EXPECT_FALSE(result());
}

TEST_F(AltScannerTest, ReaderAtBothSizes) {
    for (const std::string profile : {"375x667", "320x480"}) {
        useDevice(profile);
        const std::filesystem::path folder = sim_->dataFolder();  // goes with the simulator
        giveIdentity();
        showGreyFrame(120);
        openAltScanner();
        driver().advance(0.5);
        EXPECT_TRUE(driver().shot((folder / ("reader-" + profile + ".png")).string()));
        testsupport::expectViewTree(driver(), "reader-" + profile);
    }
}

}  // namespace

// --- Paying by app behind the pay password ---------------------------------------------------------

namespace {

class CheckInPayTest : public CheckInTest {
protected:
    // Answers every alert that stands, as a user tapping on would.
    void answerEvery(const std::string& button) {
        while (driver().visibleAlert() && driver().answerAlert(button)) settle();
    }
};

// Keys typed while the wrong-password alert stands reach no field: the right digits typed behind
// it pay nothing.
TEST_F(CheckInPayTest, TheRightDigitsTypedBehindTheWrongPasswordAlertPayNothing) {
    ASSERT_NO_FATAL_FAILURE(payByApp());
    auto* check = driver().topScreen();
    script("Appapi/Coin/getTime", R"({"state":1,"message":"获取成功","time":1710475200})");
    typeDigits("000000");
    ASSERT_TRUE(waitFor([] { return kit::AlertView::visibleAlert() != nullptr; }));
    ASSERT_EQ(alertMessage(), "您还有4次输入机会,密码不正确,请重新输入");
    EXPECT_FALSE(driver().backspace(6));
    for (char d : std::string("123456")) EXPECT_FALSE(driver().type(std::string(1, d)));
    settle();
    driver().advance(1);
    settle();
    EXPECT_EQ(requestCount("Appapi/Coin/getTime"), 1u);
    EXPECT_EQ(requestCount("Appapi/AppConsume"), 0u);
    EXPECT_EQ(balance(), 5);
    EXPECT_EQ(driver().topScreen(), check);
    EXPECT_EQ(stored(kUserPassWrong), "4");

    answerAndSettle("确定");
    ASSERT_NE(driver().topScreen(), check);
    typeDigits("123456");
    ASSERT_TRUE(waitFor([&] { return result() != nullptr; }));
    settle();
    EXPECT_EQ(requestCount("Appapi/AppConsume"), 1u);
    EXPECT_EQ(balance(), 4);
}

// Creating the pay password on the way to paying: the last digit retyped while the new password is
// being saved sends one save, offers to pay once and pays once.
TEST_F(CheckInPayTest, RetypingWhileANewPasswordIsSavedOffersToPayOnce) {
    operatorKnowsIdentity([](sandbox::IdentityRecord& r) { r.payPassword = ""; });
    ASSERT_NO_FATAL_FAILURE(payByApp());
    typeDigits("123456");
    auto* confirm = dynamic_cast<WalletPassWordViewController*>(driver().topScreen());
    ASSERT_TRUE(confirm);
    ASSERT_EQ(confirm->step(), WalletPassWordViewController::Step::CreateConfirm);
    scriptHeld("Appapi/Password/setPaymentPwd",
               sandbox::ScriptedReply::json(R"({"state":1,"message":"消费密码设置成功"})"));
    typeDigits("123456");
    ASSERT_TRUE(server().script().waitForHeld(1));
    driver().runUntilIdle();
    ASSERT_TRUE(driver().backspace());
    typeDigits("6");
    release("Appapi/Password/setPaymentPwd");
    ASSERT_TRUE(waitFor([] { return kit::AlertView::visibleAlert() != nullptr; }));
    EXPECT_EQ(driver().visibleAlert()->title, "手机APP支付");
    EXPECT_EQ(kit::AlertView::pendingAlerts().size(), 1u);
    answerEvery("支付");
    ASSERT_TRUE(waitFor([&] { return result() != nullptr; }));
    settle();
    answerEvery("支付");
    EXPECT_EQ(requestCount("Appapi/Password/setPaymentPwd"), 1u);
    EXPECT_EQ(requestCount("Appapi/AppConsume"), 1u);
    EXPECT_EQ(pageText(), "手机支付成功");
    EXPECT_EQ(balance(), 4);
}

}  // namespace
