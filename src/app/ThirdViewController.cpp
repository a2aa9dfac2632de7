/*
 * Builds and runs the personal centre page: a header with the stored photo, name and masked phone,
 * and a menu table whose rows lead to the identity, star, wallet, phone, gesture-password,
 * identity-change and mailbox screens. Everything the page shows is read from the shared settings
 * store, and a self-rescheduling refresh chain reads it again through weak calls. A tap either
 * pushes a screen through the navigation controller or raises a two-button alert; alertView later
 * dispatches on that alert's tag. Row indexes tie titlesArray_, imageArray_ and the switch in
 * didSelectRowAtIndexPath together, so their orders must stay matched.
 */
#include "app/ThirdViewController.h"

#include "app/AppDelegate.h"
#include "app/ThirdTableViewCell.h"
#include "base/SettingsKeys.h"
#include "identity/AmendEmailViewController.h"
#include "identity/EmailViewController.h"
#include "identity/GesturePasswordController.h"
#include "identity/IdentityReset.h"
#include "identity/MyIDCardViewController.h"
#include "identity/NotifyViewController.h"
#include "identity/PhoneSelfViewController.h"
#include "identity/UserModel.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/Font.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

constexpr const char* kDefaultPhoto = "personalcenter_photo_default";
constexpr const char* kStarImage = "personalcenter_rate_starfull";
constexpr const char* kNoName = "未实名认证";
constexpr const char* kNoPhone = "未手机号认证";
constexpr const char* kLoading = "努力加载中";
const kit::Color kHeaderTextColor = kit::Color::rgb(25, 145, 255);

constexpr const char* kNoIdentityCard = "您尚未进行身份认证，无电子身份证，是否进行身份认证？";
constexpr const char* kChangePhone = "变更新手机号，将会清除原手机号信息";
constexpr const char* kNoPhoneToChange = "您尚未进行过手机认证，无需变更，是否进行手机认证？";
constexpr const char* kChangeIdentity = "变更新身份，将会清除原身份的信息。";
constexpr const char* kNoIdentityToChange = "您尚未进行过身份认证，无需变更，是否进行身份认证？";
constexpr const char* kMailboxNeedsIdentity = "该功能需要进行实名认证，是否进行身份认证？";
constexpr const char* kMailPending = "邮箱已经在激活状态中，邮件24小时内有效，是否要重新修改？";
constexpr const char* kNeedsIdentity = "该功能需进行实名认证，是否继续？";
constexpr const char* kNeedsPhone = "您尚未进行手机认证，是否继续？";
constexpr const char* kIdentityFirst = "此功能进行身份认证，是否继续？";
constexpr const char* kUnderReview = "正在进行认证审核，请勿重复认证";

// Only presence is tested; the stored value itself is not read.
bool present(const char* key) {
    return kit::Settings::standard().has(key);
}

// ID number, phone, name and photo are all stored.
bool hasFullIdentity() {
    return present(kUserIdCard) && present(kUserTelPhone) && present(kUserName) && present(kUserPhotoData);
}

std::string starMessage() {
    return "1、进行过手机认证的用户为一星用户，可直接使用wifi上网；" + std::string(34, ' ') +
           "2、进行过实名认证的用户为二星用户，可直接使用网吧上网，宾馆入住,网站登录。" +
           std::string(64, ' ');
}

// The characters of a UTF-8 text, each as its own byte run.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    // A byte whose top two bits are 10 joins the character before it. "1" followed by a three-byte
    // character gives two entries, of 1 and 3 bytes. An empty text gives no entries.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        out.push_back(text.substr(i, next - i));
        i = next;
    }
    return out;
}

}  // namespace

ThirdViewController::ThirdViewController() = default;

ThirdViewController::~ThirdViewController() = default;

// The number is counted in characters, not bytes. "12345678901" keeps "123", gets "****" at index
// 3, drops indexes 3 to 6 and keeps "8901", giving "123****8901". A text of three or fewer
// characters comes back unmasked.
std::string ThirdViewController::maskedPhone(const std::string& phone) {
    const auto chars = characters(phone);
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i == 3) out += "****";
        // A number shorter than seven characters loses what there is of the four in the middle.
        if (i < 3 || i >= 7) out += chars[i];
    }
    return out;
}

void ThirdViewController::dimissCurrentVC(kit::ViewController& popup) {
    popup.dismissViewController(true);
}

void ThirdViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle("我的", false, false, false, {});
    // The header's views must exist before setUserInfoViewWithUserModel writes into them.
    addUserInfoView();
    setUserInfoViewWithUserModel();
    CheckEmailStatusUrlWithVeruyString(WebApi::verifyKeyString(), "GUID", kValidateTag);
    initImageArray();
    chooseTitles();
}

void ThirdViewController::initImageArray() {
    imageArray_.clear();
    // Gives names "3001" to "3007", one icon per menu row, in row order.
    for (int i = 1; i <= 7; ++i) imageArray_.push_back(kit::format("300%d", i));
}

void ThirdViewController::chooseTitles() {
    // The menu follows the mailbox state the tab screen's check stored. Before any check has
    // stored one the menu is empty; the check sent while this page opens fills it on the next
    // visit.
    const auto state = kit::Settings::standard().text(kUserEmilState);
    std::string mailboxRow;
    if (state == "1") {
        mailboxRow = "修改安全邮箱";
    } else if (state == "2") {
        mailboxRow = "绑定安全邮箱";
    } else if (state == "0") {
        mailboxRow = "正在认证中...";
    } else {
        titlesArray_.clear();
        return;
    }
    // Seven titles, in the order didSelectRowAtIndexPath switches on; the mailbox row is always
    // last, at index 6.
    titlesArray_ = {"我的身份", "我的星级", "我的钱包", "手机变更", "设置密码", "身份变更", mailboxRow};
}

void ThirdViewController::addUserInfoView() {
    const auto screen = kit::Device::current();
    const double W = screen.width, H = screen.height;
    auto& page = *view();

    // On a screen 568 points high, the header is 568 / 58 + 100 ≈ 109.8 points tall and starts at
    // y 63.
    auto header = std::make_shared<kit::View>(kit::Rect(0, 63, W, H / 58 + 100));
    header->setBackgroundColor(kit::Color::clear());
    // Because the tap reaches photoClick through a weak block, the recognizer does not keep the
    // page alive.
    header->addGestureRecognizer(kit::TapGestureRecognizer::make(kit::weakBlock<kit::TapGestureRecognizer&>(
        this, [](ThirdViewController& self, kit::TapGestureRecognizer&) { self.photoClick(); })));
    page.addSubview(header);

    // Each clear button is laid over a photo or label so that it gets its own action. weakCall
    // keeps the button from holding the page.
    auto clearButton = [this](kit::Rect frame, void (ThirdViewController::*action)()) {
        auto button = std::make_shared<kit::Button>(frame, kit::ButtonType::Custom);
        button->setBackgroundColor(kit::Color::clear());
        button->addAction(kit::ControlEvent::TouchUpInside, kit::weakCall(this, action));
        return button;
    };
    auto headerLabel = [](kit::Rect frame) {
        auto label = std::make_shared<kit::Label>(frame);
        label->setFont(kit::Font::systemFont(14));
        label->setTextColor(kHeaderTextColor);
        return label;
    };

    userPhotoView_ = std::make_shared<kit::ImageView>(kit::Rect(10, 10, 80, 80));
    // The default picture shows until the refresh finds a stored photo that decodes.
    userPhotoView_->setImage(kit::Image::named(kDefaultPhoto));
    userPhotoView_->setCornerRadius(5);
    userPhotoView_->setClipsToBounds(true);
    header->addSubview(userPhotoView_);
    // The button shares the photo's frame, so a tap on the photo goes to imageButtonClick.
    imageButton_ = clearButton({10, 10, 80, 80}, &ThirdViewController::imageButtonClick);
    header->addSubview(imageButton_);

    nameLabel_ = headerLabel({100, 20, 100, 30});
    header->addSubview(nameLabel_);
    nameButton_ = clearButton({100, 20, 100, 30}, &ThirdViewController::nameButtonClick);
    header->addSubview(nameButton_);

    phoneLabel_ = headerLabel({100, 60, 100, 30});
    header->addSubview(phoneLabel_);
    phoneButton_ = clearButton({100, 60, 100, 30}, &ThirdViewController::phoneButtonClick);
    header->addSubview(phoneButton_);

    // This is a faint line at the header's foot, spanning the full width.
    auto line = std::make_shared<kit::View>(kit::Rect(0, 99, W, 0.5));
    line->setBackgroundColor(kit::Color::white(0.1, 0.1));
    header->addSubview(line);

    auto code = std::make_shared<kit::ImageView>(kit::Rect(W - 80, 105, 25, 25));
    code->setImage(kit::Image::named("personalcenter_code"));
    page.addSubview(code);
    codeButton_ = clearButton({W - 84, 100, 35, 35}, &ThirdViewController::codeButtonClick);
    page.addSubview(codeButton_);

    pointerPhotoView_ = std::make_shared<kit::ImageView>(kit::Rect(W - 50, 105, 25, 25));
    pointerPhotoView_->setImage(kit::Image::named("common_arrow_content"));
    page.addSubview(pointerPhotoView_);
    pointerPhotoButton_ = clearButton({W - 30, 120, 25, 25}, &ThirdViewController::pointerPhotoClick);
    page.addSubview(pointerPhotoButton_);

    separatorView_ = std::make_shared<kit::View>();
    separatorView_->setBackgroundColor(kit::Color::clear());
    page.addSubview(separatorView_);
    secSeparatorView_ = std::make_shared<kit::View>();
    secSeparatorView_->setBackgroundColor(kit::Color::clear());
    page.addSubview(secSeparatorView_);

    // A second refill chain beside the one the first fill starts.
    kit::MainQueue::after(kSecondChainSeconds,
                          kit::weakCall(this, &ThirdViewController::setUserInfoViewWithUserModel));
}

// The stored photo as last decoded, for as long as the store holds the same bytes: the header's
// refresh and every visit of the page would otherwise decode it again, and a new picture makes
// the frame that shows it scale it afresh. Without a stored photo nothing is kept.
std::shared_ptr<kit::Image> ThirdViewController::storedPhoto(const std::optional<kit::Data>& photo) {
    struct Kept {
        kit::Data bytes;
        std::shared_ptr<kit::Image> image;
    };
    static Kept* kept = new Kept();  // never destroyed: no picture is let go at exit
    // A missing photo clears what is kept, so a later photo is decoded afresh even if its bytes
    // match an earlier one. The kept picture is one for the whole program, shared by every page of
    // this class.
    if (!photo) {
        *kept = Kept();
        return nullptr;
    }
    // Decoding happens only when nothing is kept or the bytes differ. Bytes that fail to decode
    // return nothing and leave the previous picture kept.
    if (!kept->image || kept->bytes != *photo) {
        auto image = kit::Image::fromData(*photo);
        if (!image) return nullptr;
        kept->bytes = *photo;
        kept->image = std::move(image);
    }
    return kept->image;
}

void ThirdViewController::setUserInfoViewWithUserModel() {
    auto& store = kit::Settings::standard();
    // This compares pointers. While the bytes are unchanged the cache returns the same image
    // object, so the view is set only on a real change. A missing or undecodable photo leaves
    // whatever the view already shows.
    if (auto image = storedPhoto(store.data(kUserPhotoData)); image && userPhotoView_->image() != image)
        userPhotoView_->setImage(image);
    const auto name = store.text(kUserName);
    // An empty stored name counts as missing.
    nameLabel_->setText(name && !name->empty() ? *name : kNoName);
    const auto phone = store.text(kUserTelPhone);
    // An empty stored phone counts as missing; otherwise only the masked form is shown.
    phoneLabel_->setText(phone && !phone->empty() ? maskedPhone(*phone) : kNoPhone);
    // The chain runs as long as the page lives.
    kit::MainQueue::after(kHeaderRefreshSeconds,
                          kit::weakCall(this, &ThirdViewController::setUserInfoViewWithUserModel));
}

// --- Menu ------------------------------------------------------------------------------------------

void ThirdViewController::test() {
    // The table is built once. Later calls only reload it, so the menu picks up new titles, stars
    // and the row-4 text.
    if (!homeTableView_) {
        const auto screen = kit::Device::current();
        const double W = screen.width, H = screen.height;
        homeTableView_ = std::make_shared<kit::TableView>(
            kit::Rect(-20, systemVersion() < 7 ? 144 : 164, W + 20, H), kit::TableViewStyle::Plain);
        homeTableView_->setBackgroundColor(kit::Color::clear());
        homeTableView_->setSeparatorStyle(kit::TableViewSeparatorStyle::SingleLine);
        homeTableView_->setSeparatorColor(kit::Color::white(0.8, 0.4));
        // No separators below the last row.
        homeTableView_->setTableFooterView(std::make_shared<kit::View>());
        homeTableView_->setDataSource(std::weak_ptr<kit::TableViewDataSource>(kit::weakOf(this)));
        homeTableView_->setDelegate(std::weak_ptr<kit::TableViewDelegate>(kit::weakOf(this)));
        view()->addSubview(homeTableView_);
    }
    homeTableView_->reloadData();
}

int ThirdViewController::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(titlesArray_.size());
}

std::optional<double> ThirdViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) {
    // Rows are 60 points tall before system 7 and 40 from 7 on.
    return systemVersion() < 7 ? 60 : 40;
}

std::shared_ptr<kit::TableViewCell> ThirdViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                               kit::IndexPath path) {
    const double W = kit::Device::current().width;
    const int r = path.row;
    // Taller than the table by 50 points: on the small phone that is what brings the last row,
    // which starts half under the tab bar, into view.
    table.setContentSize({0, kit::Device::current().height + 50});
    // A cell the table already holds for this path is reused. A fresh one is tagged with its row.
    auto cell = std::dynamic_pointer_cast<ThirdTableViewCell>(table.cellForRowAtIndexPath(path));
    if (!cell) {
        cell = std::make_shared<ThirdTableViewCell>(kit::TableViewCellStyle::Default,
                                                    kit::format("idStr%ld", r));
        cell->setTag(r);
    }
    // The label's look and frame are set on every call, reused cells included. A frame at y −5
    // with height 50 centres the text at 20, the middle of a 40-point row.
    cell->nameLabel()->setFont(kit::Font::systemFont(14));
    cell->nameLabel()->setTextColor(kit::Color::darkGray());
    cell->nameLabel()->setFrame({W / 10 + 40, -5, 200, 50});
    // The row index is in range for both arrays: the row count is titlesArray_'s size, which is 0
    // or 7, and imageArray_ always holds 7.
    cell->nameLabel()->setText(titlesArray_[static_cast<std::size_t>(r)]);
    cell->setImageName(imageArray_[static_cast<std::size_t>(r)]);
    if (r == 1) placeStars(*cell);
    // Row 4's title depends on whether a gesture password is stored.
    if (r == 4) cell->nameLabel()->setText(present(kUserGesturePassword) ? "修改密码" : "设置密码");
    return cell;
}

void ThirdViewController::placeStars(kit::TableViewCell& cell) {
    // Configured again on every reload: the stars follow the store instead of piling up.
    for (const auto& star : stars_) star->removeFromSuperview();
    stars_.clear();
    // After the stars are laid, this holds the last one added, or nothing when no star is shown.
    imagelittlestar4_.reset();
    // On a screen 320 points wide, x ≈ 182.9, so the stars start at about 262.9 (+80) and 242.9
    // (+60).
    const double x = kit::Device::current().width / 1.75;
    auto addStar = [&](double dx) {
        auto star = std::make_shared<kit::ImageView>(kit::Rect(x + dx, 10, 23, 23));
        star->setImage(kit::Image::named(kStarImage));
        cell.contentView()->addSubview(star);
        stars_.push_back(star);
        imagelittlestar4_ = star;
    };
    if (!present(kUserTelPhone)) return;
    addStar(80);  // a verified phone: one star
    // A verified identity: two, the second laid again over the phone's.
    if (present(kUserName) && present(kUserIdCard) && present(kUserPhotoData)) {
        addStar(60);
        addStar(80);
    }
}

void ThirdViewController::didMoveToParentViewController(kit::ViewController* parent) {
    kit::ViewController::didMoveToParentViewController(parent);
    // Leaving the parent releases the pictures kept for the gesture lock; the next tap on row 4
    // takes them again.
    if (!parent) lockPictures_.reset();
}

void ThirdViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    // The selection is cleared at once, so the row does not stay highlighted when a screen is
    // pushed back off.
    table.deselectRowAtIndexPath(path, true);
    switch (path.row) {
        case 0:
            if (hasFullIdentity()) {
                push(std::make_shared<MyIDCardViewController>());
            } else {
                prompt(kIdentityPromptTag, kNoIdentityCard);
            }
            break;
        case 1:
            kit::BlockAlert::show(webtext::kTitle, starMessage(), webtext::kOK);
            break;
        case 2:
            walletRow();
            break;
        case 3:
            // The same phone tag carries both messages, so confirming either leads to the phone
            // screen.
            prompt(kPhonePromptTag, present(kUserTelPhone) ? kChangePhone : kNoPhoneToChange);
            break;
        case 4: {
            // The pictures are kept once and held while the page stays in its parent, so repeated
            // taps reuse them.
            if (!lockPictures_) lockPictures_ = GesturePasswordController::keepPictures();
            auto lock = std::make_shared<GesturePasswordController>();
            lock->isNotStart = hasFullIdentity();
            push(lock);
            break;
        }
        case 5:
            prompt(kIdentityPromptTag, hasFullIdentity() ? kChangeIdentity : kNoIdentityToChange);
            break;
        case 6:
            mailboxRow();
            break;
        default:
            break;
    }
}

void ThirdViewController::walletRow() {
    if (!hasFullIdentity()) {
        prompt(kIdentityPromptTag, kNoIdentityCard);
        return;
    }
    // The order is identity first, then connectivity, and only then the spinner and the request.
    // requestFinished or requestFailed dismisses that spinner.
    if (WebApi::isOffline()) {
        kit::ProgressHUD::showError(webtext::kOffline, 3, this);
        return;
    }
    kit::ProgressHUD::show(kLoading, this);
    // The stored ID number goes as an optional text, so an absent value is passed on as absent.
    GetPassWordWithIdCard(kit::Settings::standard().text(kUserIdCard));
}

void ThirdViewController::mailboxRow() {
    if (!hasFullIdentity()) {
        prompt(kIdentityPromptTag, kMailboxNeedsIdentity);
        return;
    }
    // A state other than "1", "2" or "0" leaves the tap without effect.
    const auto state = kit::Settings::standard().text(kUserEmilState);
    if (state == "1") {
        push(std::make_shared<AmendEmailViewController>());
    } else if (state == "2") {
        push(std::make_shared<EmailViewController>());
    } else if (state == "0") {
        prompt(kPendingMailPromptTag, kMailPending, "提示");
    }
}

// --- Header actions --------------------------------------------------------------------------------

void ThirdViewController::imageButtonClick() {
    if (present(kUserPhotoData)) {
        push(std::make_shared<MyIDCardViewController>());
    } else {
        prompt(kIdentityPromptTag, kNeedsIdentity);
    }
}

void ThirdViewController::codeButtonClick() {
    // The QR-code button behaves exactly like a tap on the photo.
    imageButtonClick();
}

void ThirdViewController::pointerPhotoClick() {
    // Without a stored photo, the arrow does nothing.
    if (present(kUserPhotoData)) push(std::make_shared<MyIDCardViewController>());
}

void ThirdViewController::nameButtonClick() {
    if (!present(kUserName)) prompt(kIdentityPromptTag, kNeedsIdentity);
}

void ThirdViewController::phoneButtonClick() {
    if (!present(kUserTelPhone)) prompt(kPhonePromptTag, kNeedsPhone);
}

void ThirdViewController::photoClick() {
    // The prompt appears only when none of the four identity items is stored.
    if (!present(kUserIdCard) && !present(kUserName) && !present(kUserTelPhone) && !present(kUserPhotoData)) {
        prompt(kIdentityPromptTag, kIdentityFirst);
    }
}

// --- Prompts ---------------------------------------------------------------------------------------

void ThirdViewController::prompt(int tag, const std::string& message, const std::string& title) {
    // Button 1 is the confirmation that alertView acts on, and the tag tells it which prompt was
    // answered.
    kit::AlertView::show(title, message, {"取消", "确定"},
                         std::weak_ptr<kit::AlertViewDelegate>(kit::weakOf(this)), tag);
}

void ThirdViewController::push(const std::shared_ptr<kit::ViewController>& screen) {
    // Without a navigation controller, nothing is pushed.
    if (auto nav = navigationController()) nav->push(screen, true);
}

void ThirdViewController::alertView(kit::AlertView& alertView, int buttonIndex) {
    // Cancel (index 0) or any other button leaves everything as it was.
    if (buttonIndex != 1) return;
    switch (alertView.tag()) {
        case kPhonePromptTag: {
            // Photo, name and ID number are cleared from the user model before the phone screen
            // opens.
            auto& user = UserModel::sharedInstance();
            user.setPhotoData(std::nullopt);
            user.setName(std::nullopt);
            user.setIdCard(std::nullopt);
            push(std::make_shared<PhoneSelfViewController>());
            break;
        }
        case kBindMailPromptTag:
            push(std::make_shared<EmailViewController>());
            break;
        case kPendingMailPromptTag:
            // A stored mailbox leads to the amend screen; without one, to binding.
            if (present(kUserTelEmail)) {
                push(std::make_shared<AmendEmailViewController>());
            } else {
                push(std::make_shared<EmailViewController>());
            }
            break;
        case kIdentityPromptTag: {
            auto app = AppDelegate::current();
            // While AppDelegate reports a certification in progress, the prompt only says so:
            // nothing is pushed and no reset runs.
            if (app && app->Iscert()) {
                kit::BlockAlert::show(webtext::kTitle, kUnderReview, webtext::kOK);
                return;
            }
            // The screen is pushed before IdentityReset runs.
            push(std::make_shared<NotifyViewController>());
            IdentityReset::run(IdentityReset::Kind::IdentityChange);
            // The photo and table refresh is queued on the main queue, so it runs after this alert
            // callback returns, and only if the page still exists.
            kit::MainQueue::async(kit::weakBlock(this, [](ThirdViewController& self) {
                self.userPhotoView_->setImage(kit::Image::named(kDefaultPhoto));
                if (self.homeTableView_) self.homeTableView_->reloadData();
            }));
            break;
        }
        default:
            break;
    }
}
