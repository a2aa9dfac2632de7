/*
 * Shows the older FAQ entry list with two fixed rows taken from kRows, each row with a title and
 * an icon. Selecting the first row pushes the FAQ group screen, and any other row opens the
 * customer service chat on the same navigation stack. The table is made lazily by HelptableView,
 * with this screen as both its data source and its delegate, and viewDidLoad adds it below the
 * bar.
 */
#include "support/HelpMainViewController.h"

#include "kit/foundation/Weak.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "support/CustomerServiceChat.h"
#include "support/HelpLevel.h"
#include "support/HelpViewController.h"

namespace {

struct Row {
    const char* title;
    const char* image;
};
constexpr Row kRows[] = {{"常见问题", "wenti25"}, {"移动客服", "kefu25"}};

}  // namespace

void HelpMainViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(HelpChain::kEntryTitle, true, false, false,
                       kit::weakBlock(this, [](HelpMainViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    view()->addSubview(HelptableView());
}

const std::shared_ptr<kit::TableView>& HelpMainViewController::HelptableView() {
    if (!HelptableView_) {
        const kit::Size v = view()->bounds().size;
        // The table starts 64 points from the top and is 90 points shorter than the view, so it
        // ends 26 points above the bottom edge.
        HelptableView_ = HelpChain::makeTable(kit::Rect(0, 64, v.width, v.height - 90), kit::weakOf(this),
                                              kit::weakOf(this));
    }
    return HelptableView_;
}

int HelpMainViewController::numberOfSectionsInTableView(kit::TableView&) {
    return 1;
}

int HelpMainViewController::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(std::size(kRows));
}

std::optional<double> HelpMainViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) {
    return 55;
}

std::optional<double> HelpMainViewController::heightForHeaderInSection(kit::TableView&, int) {
    // A one-point section header.
    return 1;
}

std::shared_ptr<kit::TableViewCell> HelpMainViewController::cellForRowAtIndexPath(kit::TableView&,
                                                                                  kit::IndexPath path) {
    // Row 0 takes the first entry; any other row takes the second, so the index never goes past
    // the two entries.
    const Row& row = kRows[path.row == 0 ? 0 : 1];
    // A new cell is made on every call, and no cell is reused.
    auto cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, "HelpMainCell");
    cell->textLabel()->setText(row.title);
    cell->imageView()->setImage(kit::Image::named(row.image));
    cell->setAccessoryType(kit::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void HelpMainViewController::willDisplayCell(kit::TableView&, kit::TableViewCell& cell, kit::IndexPath) {
    HelpChain::prepareCell(cell);
}

void HelpMainViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    auto nav = navigationController();
    if (!nav) return;
    // Row 0 opens the FAQ groups. Any other row opens the chat, which needs the navigation
    // controller checked above.
    if (path.row == 0)
        nav->push(std::make_shared<HelpViewController>(), true);
    else
        openCustomerServiceChat(*nav);
}
