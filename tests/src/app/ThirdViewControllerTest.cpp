/*
 * Tests the "我的" page (ThirdViewController) and its menu cells inside the full app, against the
 * sandbox operator. PersonalCentreTest opens the page from the tab screen with a mailbox state
 * written into the store just before the tap. It then reads the row titles, the star positions and
 * the header, and taps rows or header buttons. Most tests loop over cases: each case rewrites the
 * store, taps "首页" so the page is left, and reopens it, so every case sees a newly built page.
 * ListCells builds the two cell types on their own, with no app running.
 */
#include "app/ThirdViewController.h"

#include <gtest/gtest.h>

#include <set>

#include "app/ThirdTableViewCell.h"
#include "identity/GesturePasswordController.h"
#include "identity/PelkSecondDetailViewController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Log.h"
#include "kit/render/Renderer.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/TableView.h"
#include "net/WebApi.h"
#include "ui/QQTableViewCell.h"
#include "wallet/SigninViewController.h"
#include "wallet/WalletPassWordViewController.h"

#include "src/app/TabScreenFixture.h"

using namespace tab_test;

namespace {

// These paths must match the operator's routes exactly: script(), requests() and waitForAnswered()
// all key on the text.
constexpr const char* kGetPwd = "Appapi/Password/getPwd";
constexpr const char* kValidate = "Appapi/Security/validate";
constexpr const char* kGetTime = "Appapi/Coin/getTime";

// Every helper reaches the page through tabs()->thirdVC(), so the app must have launched and the
// tab screen must be at the root of the window's stack.
class PersonalCentreTest : public TabScreenFixture {
public:
    // Launches, then opens "我的" with the mailbox state `mailbox` stored at that moment.
    ThirdViewController& openCentre(std::optional<std::string> mailbox = "1") {
        // Launches only when there is no window yet, so a test that launched itself after
        // preparing the store is not launched a second time.
        if (!sim_->window()) launch();
        // The state is written just before the tap so that the page built by the tap reads it;
        // nullopt removes the key to give the case of no stored state.
        if (mailbox) {
            store().set(kUserEmilState, *mailbox);
        } else {
            store().remove(kUserEmilState);
        }
        tap("我的");
        // The page's own requests answered: their replies take a HUD of the page away.
        EXPECT_TRUE(waitForQuiet());
        return centre();
    }
    // Dereferences tabs() and thirdVC() without a check, so it may be called only once the page
    // has been opened.
    ThirdViewController& centre() const { return *tabs()->thirdVC(); }
    std::vector<std::string> rowTitles() const {
        std::vector<std::string> out;
        // Returns an empty vector when section 0 has no rows. "(no cell)" keeps a row without a
        // ThirdTableViewCell in its place, so indices still match rows.
        auto& table = *centre().homeTableView();
        for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
            auto cell = std::dynamic_pointer_cast<ThirdTableViewCell>(table.cellForRowAtIndexPath({0, r}));
            out.push_back(cell ? cell->nameLabel()->text() : "(no cell)");
        }
        return out;
    }
    // The x positions of the stars shown on the star-level row.
    std::set<double> starPositions() const {
        std::set<double> out;
        // Row 1 is the star row. Only full-star images that are visible and still attached count,
        // so stars hidden or removed on a reload are not read.
        auto cell = centre().homeTableView()->cellForRowAtIndexPath({0, 1});
        if (!cell) return out;
        for (const auto& view : cell->contentView()->subviews()) {
            auto* image = dynamic_cast<kit::ImageView*>(view.get());
            if (image && image->image() && image->image()->name() == "personalcenter_rate_starfull" &&
                !image->isHidden() && image->superview())
                out.insert(image->frame().x());
        }
        return out;
    }
    void tapRow(int row) {
        auto cell = centre().homeTableView()->cellForRowAtIndexPath({0, row});
        // A failed ASSERT here returns only from this helper; the calling test carries on with the
        // failure recorded.
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(driver().tap(cell.get())) << driver().lastError();
    }
    void backToTabs() {
        // Takes one step back, which is enough for the screens opened from the menu one level
        // deep.
        if (top() != "QRMainViewController") {
            ASSERT_TRUE(driver().back());
        }
        ASSERT_EQ(top(), "QRMainViewController");
    }
    void storeFullIdentity() {
        // The "with" state used by the cases: phone, identity and account are all stored.
        storePhone();
        storeIdentity();
        storeAccount();
    }
};

}  // namespace

// Without a mailbox state stored (before any check has stored one) the menu is empty; the check
// the tab screen sends while opening the page fills it for the next visit.
TEST_F(PersonalCentreTest, RowsFollowTheMailboxStateAndNoneShowWithoutOne) {
    // The six fixed rows. A seventh, the mailbox row, follows the stored state, and with no state
    // or an unknown one ("7") the menu has no rows at all.
    const std::vector<std::string> six = {"我的身份", "我的星级", "我的钱包",
                                          "手机变更", "设置密码", "身份变更"};
    struct Case {
        std::optional<std::string> state;
        const char* mailboxRow;  // nullptr: none
    } cases[] = {{"1", "修改安全邮箱"},
                 {"2", "绑定安全邮箱"},
                 {"0", "正在认证中..."},
                 {std::nullopt, nullptr},
                 {"7", nullptr}};
    // Launches once only; each case reopens the page through "首页" then "我的".
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.value_or("(none)"));
        tap("首页");
        openCentre(c.state);
        std::vector<std::string> expected;
        if (c.mailboxRow) {
            expected = six;
            expected.push_back(c.mailboxRow);
        }
        EXPECT_EQ(rowTitles(), expected);
    }
    // The check sent on the last visit stored the sandbox's state: the next visit has the rows.
    ASSERT_TRUE(store().has(kUserEmilState));
    tap("首页");
    tap("我的");
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(rowTitles().size(), 7u);
    // The gesture row names what it does.
    store().set(kUserGesturePassword, "digest");
    tap("首页");
    openCentre();
    EXPECT_EQ(rowTitles()[4], "修改密码");
}

// On the small phone the menu starts with its last row half under the tab bar, as the page is laid
// out; the table scrolls far enough to bring it clear. The header's arrow fills its square.
TEST_F(PersonalCentreTest, TheLastRowScrollsClearOfTheTabBarAndTheHeaderArrowFillsItsSquare) {
    // newDevice() replaces the simulator on each pass, which is what allows a second launch.
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        newDevice(device);
        launch();
        openCentre();
        auto& table = *centre().homeTableView();
        const int last = table.numberOfRowsInSection(0) - 1;
        // Seven rows, because openCentre() stores state "1" by default.
        ASSERT_EQ(last, 6);
        // Converting to nullptr gives window coordinates, so the tab bar and the row can be
        // compared.
        const double tabBarTop = tabs()->tabBar()->convertRect(tabs()->tabBar()->bounds(), nullptr).y();
        auto lastRow = [&] { return table.convertRect(table.rectForRowAtIndexPath({0, last}), nullptr); };
        // Scrolls only when the row overlaps the tab bar; on the larger phone no scroll is needed.
        if (lastRow().maxY() > tabBarTop) {
            ASSERT_TRUE(driver().scroll(kit::testing::Driver::Direction::Down, 200));
        }
        EXPECT_LE(lastRow().maxY(), tabBarTop);
        // The row must also not have scrolled above the table's own top edge.
        EXPECT_GE(lastRow().y(), table.convertRect(table.bounds(), nullptr).y());

        // The chevron (8 points wide) is stretched over most of the 25-point square.
        const double w = kit::Device::current().width;
        // Rendered at scale 2, so one point is two pixels.
        auto picture = kit::Renderer::renderToBitmap(*sim_->window(), 2);
        int inked = 0;
        // On a 375-point-wide screen this scans pixel columns 650 to 699 (points 325 to 350) and
        // rows 210 to 259 (points 105 to 130).
        for (int x = static_cast<int>((w - 50) * 2); x < static_cast<int>((w - 25) * 2); ++x) {
            bool ink = false;
            for (int y = 105 * 2; y < 130 * 2 && !ink; ++y) {
                // Four RGBA bytes per pixel, in rows of picture.width pixels.
                const auto* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
                // A column counts as inked when any of its pixels is darker than 200 in all three
                // channels.
                ink = p[0] < 200 && p[1] < 200 && p[2] < 200;
            }
            inked += ink;
        }
        // At least 30 inked columns, that is 15 points: an unstretched 8-point chevron would give
        // only 16 columns.
        EXPECT_GE(inked, 2 * 15);
    }
}

TEST_F(PersonalCentreTest, TheStarRowShowsOneStarForAPhoneAndTwoForAnIdentity) {
    // On a 375-point screen x is about 214.29, so a phone alone gives one star at about 294.29.
    const double x = kit::Device::current().width / 1.75;
    struct Case {
        const char* name;
        bool phone, identity;
        std::set<double> stars;
    } cases[] = {
        {"nothing", false, false, {}},
        {"phone", true, false, {x + 80}},
        {"identity without phone", false, true, {}},
        {"phone and identity", true, true, {x + 60, x + 80}},
    };
    // The account is stored before launch, and no case removes it.
    storeAccount();
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the phone and identity keys so that the previous case leaves nothing
        // behind.
        for (const char* key : {kUserTelPhone, kUserIdCard, kUserName, kUserPhotoData}) store().remove(key);
        if (c.phone) storePhone();
        if (c.identity) storeIdentity();
        // Leaving the page and reopening it builds the row again from this case's store.
        tap("首页");
        openCentre();
        EXPECT_EQ(starPositions(), c.stars);
        // Reloading shows the same stars, not more.
        centre().test();
        EXPECT_EQ(starPositions(), c.stars);
    }
}

TEST_F(PersonalCentreTest, TheHeaderShowsNameAndMaskedPhoneAndFollowsTheStore) {
    launch();
    openCentre();
    // Placeholders when the store has no name and no phone.
    EXPECT_EQ(centre().nameLabel()->text(), "未实名认证");
    EXPECT_EQ(centre().phoneLabel()->text(), "未手机号认证");

    store().set(kUserName, kName);
    store().set(kUserTelPhone, kTel);
    // The header reads the store again only on its timer, so the new values show after one refresh
    // period.
    driver().advance(ThirdViewController::kHeaderRefreshSeconds);
    EXPECT_EQ(centre().nameLabel()->text(), kName);
    EXPECT_EQ(centre().phoneLabel()->text(), "138****8000");

    // Keeps the first three and the last four characters of eleven: "13800138000" gives
    // "138****8000".
    EXPECT_EQ(ThirdViewController::maskedPhone("13800138000"), "138****8000");
    // Five characters give the first three followed by the stars, with no tail.
    EXPECT_EQ(ThirdViewController::maskedPhone("12345"), "123****");
    EXPECT_EQ(ThirdViewController::maskedPhone("12"), "12");
    // Works on characters: eight Chinese characters keep the first three and the last one.
    EXPECT_EQ(ThirdViewController::maskedPhone("一二三四五六七八"), "一二三****八");

    // A replaced page stops its refresh.
    std::weak_ptr<ThirdViewController> old = tabs()->thirdVC();
    tap("首页");
    tap("我的");
    driver().advance(1);
    // After one second the old page has been freed, so nothing still holds it, its timer included.
    EXPECT_TRUE(old.expired());
}

// The stored photo is decoded once for as long as the store holds the same picture: the header's
// refresh and the next visit show that same decoded picture, and a new photo shows at the next
// refresh.
TEST_F(PersonalCentreTest, TheHeaderDecodesTheStoredPhotoOnceUntilItChanges) {
    auto photo = [](int width) {
        // A gray PNG width×40 in which every byte is 200; only the width tells the pictures apart.
        kit::Bitmap picture{width, 40,
                            std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 40 * 4, 200)};
        return *kit::ImageCodec::encodePng(picture);
    };
    store().set(kUserPhotoData, photo(30));
    launch();
    openCentre();
    const auto first = centre().userPhotoView()->image();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bitmap().width, 30);
    driver().advance(ThirdViewController::kHeaderRefreshSeconds);
    // Compares image pointers: an equal pointer means the same decoded object, not a second
    // decode.
    EXPECT_EQ(centre().userPhotoView()->image(), first) << "decoded again by the refresh";
    tap("首页");
    openCentre();
    EXPECT_EQ(centre().userPhotoView()->image(), first) << "decoded again by the visit";

    // New bytes in the store show at the next refresh, with no visit needed.
    store().set(kUserPhotoData, photo(50));
    driver().advance(ThirdViewController::kHeaderRefreshSeconds);
    ASSERT_TRUE(centre().userPhotoView()->image());
    EXPECT_EQ(centre().userPhotoView()->image()->bitmap().width, 50);
    store().set(kUserPhotoData, photo(30));
    driver().advance(ThirdViewController::kHeaderRefreshSeconds);
    // Going back to the first bytes shows a 30-wide picture again; only the width is checked here.
    EXPECT_EQ(centre().userPhotoView()->image()->bitmap().width, 30);
}

TEST_F(PersonalCentreTest, ThePageValidatesTheStoredGuidWhenItLoads) {
    launch();
    openCentre();
    ASSERT_TRUE(waitForRequests(kValidate, 1));
    // With no GUID stored, the request carries the text "(null)", and the sandbox still accepts
    // it.
    EXPECT_EQ(requests(kValidate)[0].value("GUID"), "(null)");
    EXPECT_TRUE(requests(kValidate)[0].accepted());
}

TEST_F(PersonalCentreTest, RowsAndHeaderAskForTheMissingVerification) {
    struct Case {
        const char* name;
        // true: phone and identity are both stored for the case; false: neither is.
        bool full;
        std::function<void(PersonalCentreTest&)> act;
        const char* top;      // the screen opened, or
        const char* message;  // the prompt shown
    } cases[] = {
        {"row 0 with identity", true, [](auto& t) { t.tapRow(0); }, "MyIDCardViewController", nullptr},
        {"row 0 without", false, [](auto& t) { t.tapRow(0); }, nullptr,
         "您尚未进行身份认证，无电子身份证，是否进行身份认证？"},
        {"row 2 without", false, [](auto& t) { t.tapRow(2); }, nullptr,
         "您尚未进行身份认证，无电子身份证，是否进行身份认证？"},
        {"row 3 with phone", true, [](auto& t) { t.tapRow(3); }, nullptr,
         "变更新手机号，将会清除原手机号信息"},
        {"row 3 without", false, [](auto& t) { t.tapRow(3); }, nullptr,
         "您尚未进行过手机认证，无需变更，是否进行手机认证？"},
        {"row 5 with identity", true, [](auto& t) { t.tapRow(5); }, nullptr,
         "变更新身份，将会清除原身份的信息。"},
        {"row 5 without", false, [](auto& t) { t.tapRow(5); }, nullptr,
         "您尚未进行过身份认证，无需变更，是否进行身份认证？"},
        {"row 6 bound", true, [](auto& t) { t.tapRow(6); }, "AmendEmailViewController", nullptr},
        {"row 6 without", false, [](auto& t) { t.tapRow(6); }, nullptr,
         "该功能需要进行实名认证，是否进行身份认证？"},
        {"photo without identity", false,
         [](auto& t) { ASSERT_TRUE(t.driver().tap(t.centre().imageButton().get())); }, nullptr,
         "该功能需进行实名认证，是否继续？"},
        {"photo with identity", true,
         [](auto& t) { ASSERT_TRUE(t.driver().tap(t.centre().imageButton().get())); },
         "MyIDCardViewController", nullptr},
        {"phone label without phone", false,
         [](auto& t) { ASSERT_TRUE(t.driver().tap(t.centre().phoneButton().get())); }, nullptr,
         "您尚未进行手机认证，是否继续？"},
        {"empty header", false,
         [](auto& t) {
             // Taps a header point in window coordinates that the case names as empty header.
             ASSERT_TRUE(t.driver().tapAt({250, 90}));
         },
         nullptr, "此功能进行身份认证，是否继续？"},
    };
    // The tab screen's checks report a bound mailbox.
    auto bound = sandbox::ScriptedReply::json(R"({"state":1,"result":1})");
    // The reply repeats for every check, so the mailbox stays bound through all cases, whatever
    // the sandbox's own model holds.
    bound.repeat = true;
    server_->script().queue("Appapi/Security/checkEmailStatus", bound);
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : {kUserTelPhone, kUserIdCard, kUserName, kUserPhotoData}) store().remove(key);
        if (c.full) {
            storePhone();
            storeIdentity();
        }
        tap("首页");
        // States "1" explicitly so that row 6 always leads to the bound variant.
        openCentre("1");
        c.act(*this);
        if (c.top) {
            EXPECT_EQ(top(), c.top);
            backToTabs();
        } else {
            EXPECT_EQ(alertMessage(), c.message);
            // Cancelling must leave the tab screen on top, with no screen pushed.
            answer("取消");
            EXPECT_EQ(top(), "QRMainViewController");
        }
    }
}

TEST_F(PersonalCentreTest, TheMailboxRowFollowsItsState) {
    storeFullIdentity();
    launch();
    // State "2" opens the binding screen directly, with no prompt.
    openCentre("2");
    tapRow(6);
    EXPECT_EQ(top(), "EmailViewController");
    backToTabs();

    // The checks of the tab screen report the pending mailbox too.
    auto pending = sandbox::ScriptedReply::json(R"({"state":1,"result":0})");
    pending.repeat = true;
    // Without this reply, the tab screen's checks could overwrite the "0" stored below before the
    // row is tapped.
    server_->script().queue("Appapi/Security/checkEmailStatus", pending);
    tap("首页");
    openCentre("0");
    tapRow(6);
    auto alert = driver().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "提示");
    EXPECT_EQ(alert->message, "邮箱已经在激活状态中，邮件24小时内有效，是否要重新修改？");
    answer("确定");
    // Confirming leads to binding when no address is stored, and to amending once kUserTelEmail is
    // set.
    EXPECT_EQ(top(), "EmailViewController");  // no mailbox address stored yet
    backToTabs();
    store().set(kUserTelEmail, "a@example.test");
    // The page is still showing after backToTabs(), so the row is tapped without reopening the
    // page.
    tapRow(6);
    answer("确定");
    EXPECT_EQ(top(), "AmendEmailViewController");
}

TEST_F(PersonalCentreTest, StarsRowExplainsTheLevelsAndTheGestureRowOpensTheLock) {
    storeFullIdentity();
    launch();
    openCentre();
    tapRow(1);
    // The text must match exactly, padding spaces included: 34 after the first item and 64 after
    // the second.
    EXPECT_EQ(alertMessage(),
              "1、进行过手机认证的用户为一星用户，可直接使用wifi上网；" + std::string(34, ' ') +
                  "2、进行过实名认证的用户为二星用户，可直接使用网吧上网，宾馆入住,网站登录。" +
                  std::string(64, ' '));
    answer("确定");
    tapRow(4);
    auto* lock = dynamic_cast<GesturePasswordController*>(driver().topScreen());
    ASSERT_NE(lock, nullptr);
    // Opened from the menu, the lock starts in the state where no gesture is set yet.
    EXPECT_TRUE(lock->isNotStart);
}

// Opened from the menu, the lock's pictures (its backdrop enlarged to the screen, its logo) stay
// made while the page is on show, so that the lock opened again shows at once; the page left for
// another tab lets them go.
TEST_F(PersonalCentreTest, TheLockOpenedAgainFromThePageFindsItsPicturesKeptUntilThePageIsLeft) {
    launch();
    openCentre();
    tapRow(4);
    ASSERT_EQ(top(), "GesturePasswordController");
    // Weak pointers watch the lock's cached pictures without keeping them alive.
    const std::weak_ptr<kit::Image> backdrop = GesturePasswordController::backdrop();
    const std::weak_ptr<kit::Image> logo = GesturePasswordView::logo();
    backToTabs();
    // Going back to the page keeps the pictures, because the page is still on show.
    EXPECT_FALSE(backdrop.expired());
    EXPECT_FALSE(logo.expired());
    tapRow(4);
    ASSERT_EQ(top(), "GesturePasswordController");
    // The lock opened again gets the very same backdrop object.
    EXPECT_EQ(GesturePasswordController::backdrop(), backdrop.lock());
    backToTabs();
    // Leaving the page for another tab releases both pictures.
    tap("首页");
    EXPECT_TRUE(backdrop.expired());
    EXPECT_TRUE(logo.expired());
}

TEST_F(PersonalCentreTest, ConfirmingAnIdentityPromptWipesTheIdentityUnlessAPhotoIsUnderReview) {
    storeFullIdentity();
    launch();
    // Set after launch and before the page opens, so that the wipe below can be seen removing it.
    store().set(kUserPayword, "digest");
    openCentre();
    // With a photo under review, confirming the prompt is refused and the identity is kept.
    app_->setIscert(true);
    tapRow(5);
    answer("确定");
    EXPECT_EQ(alertMessage(), "正在进行认证审核，请勿重复认证");
    answer("确定");
    EXPECT_EQ(stored(kUserIdCard), kId);

    // Without review, confirming wipes identity, account and pay password, keeps the phone and
    // sets kUserPassWrong to "5".
    app_->setIscert(false);
    tapRow(5);
    answer("确定");
    EXPECT_EQ(top(), "NotifyViewController");
    EXPECT_FALSE(store().has(kUserIdCard));
    EXPECT_FALSE(store().has(kUserName));
    EXPECT_FALSE(store().has(kUserPhotoData));
    EXPECT_FALSE(store().has(kUserloginName));
    EXPECT_FALSE(store().has(kUserPayword));
    EXPECT_EQ(stored(kUserTelPhone), kTel);
    EXPECT_EQ(stored(kUserPassWrong), "5");
    // Lets the page's own update run so the header falls back to the default photo.
    driver().runUntilIdle();
    EXPECT_EQ(centre().userPhotoView()->image()->name(), "personalcenter_photo_default");
}

TEST_F(PersonalCentreTest, ThePhoneChangePromptForgetsTheIdentityBeingVerified) {
    storePhone();
    launch();
    // Sets the in-memory identity being verified, which is separate from the store.
    UserModel::sharedInstance().setName(kName);
    UserModel::sharedInstance().setIdCard(kId);
    openCentre();
    tapRow(3);
    answer("确定");
    EXPECT_EQ(top(), "PhoneSelfViewController");
    // Confirming the phone change clears that in-memory name and ID number as well.
    EXPECT_FALSE(UserModel::sharedInstance().name());
    EXPECT_FALSE(UserModel::sharedInstance().idCard());
}

TEST_F(PersonalCentreTest, TheWalletRowFetchesThePayPasswordAndOpensWalletOrCreation) {
    struct Case {
        const char* name;
        std::optional<std::string> reply;  // scripted; none: the demo operator
        // For cases with no scripted reply, this is the pay password the sandbox returns through
        // operatorKnowsIdentity().
        std::string payPassword;           // the operator's
        bool forgotten;
        const char* top;
        const char* alert;
        const char* storedPay;
    } cases[] = {
        {"no pay password", std::nullopt, "", false, "WalletPassWordViewController", nullptr, "(none)"},
        {"pay password", std::nullopt, "0123456789abcdef0123456789abcdef", false, "MyNewWalletViewController",
         nullptr, "0123456789abcdef0123456789abcdef"},
        {"pay password forgotten", std::nullopt, "0123456789abcdef0123456789abcdef", true,
         "WalletPassWordViewController", nullptr, "(none)"},
        // No "password" at all is not the empty text: the key goes and the wallet opens.
        {"reply without password", R"({"state":1})", "", false, "MyNewWalletViewController", nullptr,
         "(none)"},
        {"reply without password, forgotten", R"({"state":1})", "", true, "WalletPassWordViewController",
         nullptr, "(none)"},
        {"refused", R"({"state":0,"message":"身份未认证"})", "", false, "QRMainViewController", "身份未认证",
         "old"},
        {"not a dictionary", "[]", "", false, "QRMainViewController", nullptr, "old"},
    };
    storeFullIdentity();
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        operatorKnowsIdentity(c.payPassword);
        if (c.reply) script(kGetPwd, *c.reply);
        // Every case starts from "old", so storedPay shows whether the reply replaced it, removed
        // it or left it.
        store().set(kUserPayword, "old");
        store().set(kUserforgetPassWordState, c.forgotten ? "YES" : "NO");
        // Clears earlier requests so that requests(kGetPwd)[0] is this case's fetch.
        server_->script().clearRequests();
        tap("首页");
        openCentre();
        tapRow(2);
        // Waits until the answer has been handled, not merely received, before the screen and
        // store are read.
        ASSERT_TRUE(waitForAnswered(kGetPwd, 1));
        auto fetch = requests(kGetPwd)[0];
        EXPECT_TRUE(fetch.accepted()) << fetch.reason;
        EXPECT_EQ(fetch.value("idcard"), kId);
        // The fetch's spinner must be gone whatever the answer was.
        EXPECT_FALSE(kit::ProgressHUD::isVisible());
        EXPECT_EQ(top(), c.top);
        if (c.alert) {
            EXPECT_EQ(alertMessage(), c.alert);
            answer("确定");
        } else {
            EXPECT_FALSE(driver().visibleAlert());
        }
        EXPECT_EQ(stored(kUserPayword), c.storedPay);
        // When the creation screen opens, all three of its mode flags are off.
        if (auto* create = dynamic_cast<WalletPassWordViewController*>(driver().topScreen())) {
            EXPECT_FALSE(create->FirstPass);
            EXPECT_FALSE(create->isVerifyPW);
            EXPECT_FALSE(create->isAuthen);
        }
        backToTabs();
    }
    // The pay password never reaches the log.
    EXPECT_FALSE(kit::Log::capturedContains("0123456789abcdef0123456789abcdef"));
}

TEST_F(PersonalCentreTest, TheWalletRowSendsNothingOfflineAndDropsItsSpinnerWhenTheFetchFails) {
    storeFullIdentity();
    launch();
    openCentre();
    // Going offline after the page is open tests the row's own reachability check.
    kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
    driver().runUntilIdle();
    // Answers the network-lost notice only when the delegate shows one.
    if (driver().visibleAlert()) answer("好的");  // the delegate's network-lost notice
    tapRow(2);
    EXPECT_EQ(kit::ProgressHUD::currentText(), "网络无连接，请检查");
    EXPECT_EQ(kit::ProgressHUD::currentMode(), kit::HUDMode::Error);
    // The error HUD is gone three seconds later, and no fetch was sent.
    driver().advance(3);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_TRUE(requests(kGetPwd).empty());

    kit::Reachability::setOverride(kit::Reachability::Status::ViaWiFi);
    driver().runUntilIdle();
    sandbox::ScriptedReply drop;
    drop.drop = true;
    // The request is held until released and then dropped with no answer, so the spinner can be
    // seen first.
    drop.hold = true;
    server_->script().queue(kGetPwd, drop);
    tapRow(2);
    ASSERT_TRUE(waitForRequests(kGetPwd, 1));
    EXPECT_EQ(kit::ProgressHUD::currentText(), "努力加载中");
    // Starts the capture again, so only the log written by the failure is checked.
    kit::Log::startCapture();
    server_->script().release(kGetPwd);
    ASSERT_TRUE(waitFor([] { return !kit::ProgressHUD::isVisible(); }));
    EXPECT_EQ(top(), "QRMainViewController");
    // The failure passes without a word, in the log too.
    EXPECT_FALSE(driver().visibleAlert());
    EXPECT_FALSE(kit::Log::capturedContains("error="));
    kit::Log::stopCapture();
}

// The fixture pins the operator's clock at 1700000000, so "today" is the 15th of month 11 in every
// case.
TEST_F(PersonalCentreTest, TheSignInAnswerRecordsTheDayAndOpensTheCalendar) {
    // The operator's clock: 1700000000 s, and 8 s more, is 15 November in Shanghai.
    struct Case {
        const char* name;
        const char* reply;  // nullptr: the demo operator
        std::optional<std::string> month, day;
        std::vector<std::string> days;
        bool alreadyToday;
        const char* hud;
        std::vector<std::string> daysAfter;
    } cases[] = {
        {"already today", nullptr, "11", "15", {"15"}, true, nullptr, {"15"}},
        {"new month", nullptr, "10", "31", {"30", "31"}, false, "签到成功", {"15"}},
        {"same month", nullptr, "11", "14", {"14"}, false, "签到成功", {"14", "15"}},
        {"first ever", nullptr, std::nullopt, std::nullopt, {}, false, "签到成功", {"15"}},
        {"refused", R"({"state":0})", "11", "14", {"14"}, false, "签到失败", {"14"}},
        {"not a dictionary", "oops", "11", "14", {"14"}, false, "网络连接失败", {"14"}},
        {"no time", R"({"state":1})", "11", "14", {"14"}, false, "签到失败", {"14"}},
        {"absurd time", R"({"state":1,"time":1e300})", "11", "14", {"14"}, false, "签到失败", {"14"}},
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store().remove(kUserMonth);
        store().remove(kUserTime);
        store().remove(kUserArray);
        if (c.month) store().set(kUserMonth, *c.month);
        if (c.day) store().set(kUserTime, *c.day);
        if (!c.days.empty()) {
            kit::Value::Array days(c.days.begin(), c.days.end());
            store().set(kUserArray, kit::Value(days));
        }
        if (c.reply) script(kGetTime, c.reply);
        server_->script().clearRequests();
        tap("首页");
        auto& page = openCentre();
        // Reset first so that a new day can be seen setting it to true.
        page.setSurePut(false);
        page.GetTimeCodeWithverifyString(WebApi::verifyKeyString());
        ASSERT_TRUE(waitForAnswered(kGetTime, 1));
        // The time request goes out unsigned.
        EXPECT_EQ(requests(kGetTime)[0].verdict, sandbox::Verdict::Unsigned);
        auto* calendar = dynamic_cast<SigninViewController*>(driver().topScreen());
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(calendar->I_am_very_angry, c.alreadyToday);
        EXPECT_EQ(page.SurePut(), !c.alreadyToday);
        // An empty text stands for no HUD being expected.
        EXPECT_EQ(kit::ProgressHUD::currentText(), c.hud ? c.hud : "");
        std::vector<std::string> days;
        for (const auto& day : store().array(kUserArray).value_or(kit::Value::Array{}))
            days.push_back(day.textOr());
        EXPECT_EQ(days, c.daysAfter);
        // Only a successful sign-in writes today's month and day.
        if (std::string(c.hud ? c.hud : "") == "签到成功") {
            EXPECT_EQ(stored(kUserMonth), "11");
            EXPECT_EQ(stored(kUserTime), "15");
        }
        driver().advance(2);
        backToTabs();
    }
}

// Built with no app running, so the current device's width and the bundled arrow picture set every
// frame.
TEST(ListCells, TheMenuCellAndItsTwinPlaceIconAndArrowByTheArrowPicture) {
    const double W = kit::Device::current().width;
    const kit::Size arrow = kit::Image::named("common_arrow_content")->size();
    ThirdTableViewCell menu(kit::TableViewCellStyle::Default, "idStr0");
    QQTableViewCell twin(kit::TableViewCellStyle::Default, "about");
    // The menu cell is no kind of its twin: it has no count label.
    EXPECT_FALSE(dynamic_cast<QQTableViewCell*>(static_cast<kit::TableViewCell*>(&menu)));
    // Only the arrow's height differs.
    EXPECT_EQ(menu.arrowView()->frame(),
              kit::Rect(W - 30, 29 - arrow.height / 1.15, arrow.width + 5, arrow.height + 5));
    EXPECT_EQ(twin.arrowView()->frame(),
              kit::Rect(W - 30, 29 - arrow.height, arrow.width + 5, arrow.height + 5));
    // The icon frame is also sized from the arrow picture, and it is the same in both cells.
    const kit::Rect icon(W / 10, 29 - arrow.height, arrow.width + 6, arrow.height + 6);
    EXPECT_EQ(menu.cellImage()->frame(), icon);
    EXPECT_EQ(twin.cellImage()->frame(), icon);
    // The stored name and the icon's image follow the value set.
    menu.setImageName("3003");
    EXPECT_EQ(menu.imageName(), "3003");
    EXPECT_EQ(menu.cellImage()->image()->name(), "3003");
    EXPECT_EQ(twin.countLabel()->superview(), twin.contentView().get());
    EXPECT_EQ(twin.countLabel()->text(), "");
    // The menu cell's own text label, which the page leaves empty, keeps its look and frame.
    EXPECT_EQ(menu.textLabel()->font(), kit::Font::systemFont(17));
    EXPECT_EQ(menu.textLabel()->textColor(), kit::Color::darkGray());
    EXPECT_EQ(menu.textLabel()->highlightedTextColor(), kit::Color::darkGray());
    // The menu cell's text label keeps its own font, colours and frame even though it stays empty.
    EXPECT_EQ(menu.textLabel()->frame(), kit::Rect(W / 3, 50, 50, 50));
    EXPECT_EQ(menu.nameLabel()->superview(), menu.contentView().get());
    const std::size_t ownViews = 3;  // arrow, icon, name
    // Exactly three subviews, so the text label is not among the content view's children.
    EXPECT_EQ(menu.contentView()->subviews().size(), ownViews);
}

TEST_F(PersonalCentreTest, TheIdentityPopupOverThePageGoesAwayOnATap) {
    // openCentre() launches here, because no window exists yet.
    auto& page = openCentre();
    auto popup = std::make_shared<PelkSecondDetailViewController>();
    // The page is the popup's dismiss delegate, so the tap is what asks the page to take the popup
    // away.
    popup->setDelegate(std::dynamic_pointer_cast<DismissDelegate>(page.shared_from_this()));
    page.presentViewController(popup, false);
    driver().runUntilIdle();
    ASSERT_EQ(page.presentedViewController(), popup);
    ASSERT_TRUE(driver().tapAt({100, 300})) << driver().lastError();
    // Lets one second pass so that the dismissal completes before the check.
    driver().advance(1);
    EXPECT_FALSE(page.presentedViewController());
}
