/*
 * Shows the app's release notes as a read-only grouped table. `initData` copies a fixed list of
 * headings and lines into `_contacts`, one `KCContactGroup` per release holding one `KCContact`
 * per line, and the controller then serves as the table's data source and delegate by indexing
 * that vector with section and row. `viewDidLoad` fills the data before it creates the table and
 * hooks it up, so the table's first calls already see every group. Section count, row count and
 * header titles all come from `_contacts`, and each cell is plain text that cannot be selected.
 */
#include "support/UpdateDetailsViewController.h"

#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"

namespace {

constexpr const char* kTitle = "系统通知";

struct Release {
    const char* heading;
    std::vector<const char*> lines;
};

// Built once, on the first call, and returned by reference. The vector's order is the display
// order, newest release first, and each heading becomes a section header.
const std::vector<Release>& releases() {
    static const std::vector<Release> notes = {
        {"1、Ovidra1.8.0主要更新(2016-3-31)",
         {"1、添加活体检测功能", "2、优化认证流程，可自主修改绑定手机号码", "3、客服界面优化，轻松得到Ovidra使用帮助"}},
        {"2、Ovidra1.7.0主要更新(2015-12-21)",
         {"1、界面优化", "2、添加移动客服功能", "3、添加网吧快递", "4、添加17173游戏资讯"}},
        {"3、Ovidra1.6.0主要更新(2015-10-28)",
         {"1、添加Ovidra通用账号", "2、添加微信支付功能", "3、优化应用界面", "4、增强用户数据安全性"}},
        {"4、Ovidra1.5主要更新(2015-9-1)", {"1、开通钱包功能", "2、增加签到功能", "3、优化手机认证流程"}},
        {"5、Ovidra1.4主要更新(2015-6-30)", {"1、拍照效果优化", "2、界面优化", "3、添加安全邮箱功能"}},
        {"6、Ovidra1.3主要更新(2015-5-18)", {"1、WiFi上网", "2、添加手机认证", "3、界面整体改版"}},
        {"7、Ovidra1.2主要更新(2015-1-23)", {"1、优化界面提高用户体验性"}},
        {"8、Ovidra1.1主要更新(2014-12-24)", {"1、添加照片拍照提示"}},
    };
    return notes;
}

}  // namespace

void UpdateDetailsViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    // The back button's action gets the controller as `self` and pops only when a navigation
    // controller is present, so it does nothing otherwise.
    addNavBarWithTitle(kTitle, true, false, false, kit::weakBlock(this, [](UpdateDetailsViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    // Runs before the table is made so that the data-source calls triggered by adding the table
    // find the groups already filled.
    initData();
    const kit::Size v = view()->bounds().size;
    // The table starts below the bar: at 64 points on system version 7 or later, else at 44. It is
    // 50 points shorter than the view; for example, a 320×568 view on version 8 gives the frame
    // (0, 64, 320, 518).
    _tableView = std::make_shared<kit::TableView>(kit::Rect(0, systemVersion() >= 7 ? 64 : 44, v.width, v.height - 50),
                                                  kit::TableViewStyle::Grouped);
    // Both links are `weak_ptr`s, so the table does not keep the controller alive.
    _tableView->setDataSource(std::weak_ptr<kit::TableViewDataSource>(kit::weakOf(this)));
    _tableView->setDelegate(std::weak_ptr<kit::TableViewDelegate>(kit::weakOf(this)));
    view()->addSubview(_tableView);
}

void UpdateDetailsViewController::initData() {
    // Cleared first so a second call rebuilds the groups instead of appending duplicate sections.
    _contacts.clear();
    for (const auto& release : releases()) {
        std::vector<KCContact> lines;
        for (const char* line : release.lines) lines.push_back(KCContact::initWithFirstName(line));
        _contacts.push_back(KCContactGroup::initWithName(release.heading, std::move(lines)));
    }
}

int UpdateDetailsViewController::numberOfSectionsInTableView(kit::TableView&) {
    kit::Log::write("计算分组数");
    return static_cast<int>(_contacts.size());
}

int UpdateDetailsViewController::numberOfRowsInSection(kit::TableView&, int section) {
    kit::Log::write(kit::format("计算每组(组%li)行数", static_cast<long>(section)));
    // `at()` throws `std::out_of_range` for a section past the last group instead of reading
    // beyond the vector.
    return static_cast<int>(_contacts.at(static_cast<std::size_t>(section)).contacts().size());
}

std::shared_ptr<kit::TableViewCell> UpdateDetailsViewController::cellForRowAtIndexPath(kit::TableView&,
                                                                                       kit::IndexPath path) {
    kit::Log::write(kit::format("生成单元格(组：%li,行%li)", static_cast<long>(path.section), static_cast<long>(path.row)));
    // The section picks the release and the row picks the line within it; both indices are
    // bounds-checked by `at()`.
    const KCContact& line =
        _contacts.at(static_cast<std::size_t>(path.section)).contacts().at(static_cast<std::size_t>(path.row));
    // A fresh cell is built on every call; no cell is reused.
    auto cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default);
    cell->textLabel()->setText(line.getText());
    cell->textLabel()->setFont(kit::Font::named("Helvetica", 14));
    // Interaction is off, so rows cannot be selected or tapped.
    cell->setUserInteractionEnabled(false);
    return cell;
}

std::string UpdateDetailsViewController::titleForHeaderInSection(kit::TableView&, int section) {
    kit::Log::write(kit::format("生成组（组%li）名称", static_cast<long>(section)));
    return _contacts.at(static_cast<std::size_t>(section)).name();
}

std::optional<double> UpdateDetailsViewController::heightForHeaderInSection(kit::TableView&, int section) {
    // The first header (the newest release) gets 40 points and every later one 30.
    return section == 0 ? 40 : 30;
}

std::optional<double> UpdateDetailsViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) {
    // Every row has the same fixed height of 35 points.
    return 35;
}
