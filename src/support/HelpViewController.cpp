/*
 * Lists every FAQ group of HelpList in one section, with the group name as the title and its
 * detail line underneath, and pushes a HelpNextViewController for the group tapped. viewDidLoad
 * reads the groups into two parallel vectors, then adds the lazily built table and the close
 * control, which pops to the navigation root. The row number is passed on as the group index, so
 * this screen and the questions screen both rely on HelpList::groups giving the same order.
 */
#include "support/HelpViewController.h"

#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "support/HelpLevel.h"
#include "support/HelpList.h"
#include "support/HelpNextViewController.h"

void HelpViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(HelpChain::kTitle, true, false, false,
                       kit::weakBlock(this, [](HelpViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    Getlistdata();
    view()->addSubview(HelptableView());
    view()->addSubview(GabackView());
}

void HelpViewController::Getlistdata() {
    // One entry is appended per group, with no checks, so both vectors always grow together.
    for (const auto& group : HelpList::groups()) {
        HelpLevel level;
        level.LevelOneName = HelpList::text(group, HelpList::kLevelOneName);
        level.LevelOneDetail = HelpList::text(group, HelpList::kDetail);
        arrayOneName_.push_back(level.LevelOneName);
        arrayDetail_.push_back(level.LevelOneDetail);
    }
}

void HelpViewController::GobacktoRootClicked() {
    if (auto nav = navigationController()) nav->popToRoot(true);
}

const std::shared_ptr<kit::TableView>& HelpViewController::HelptableView() {
    if (!HelptableView_) {
        const kit::Size v = view()->bounds().size;
        // The table sits below the 64-point top, spans the full width and is 90 points shorter
        // than the view.
        HelptableView_ = HelpChain::makeTable(kit::Rect(0, 64, v.width, v.height - 90), kit::weakOf(this),
                                              kit::weakOf(this));
    }
    return HelptableView_;
}

const std::shared_ptr<kit::View>& HelpViewController::GabackView() {
    if (!GabackView_)
        GabackView_ = HelpChain::makeCloseControl(
            kit::weakCall(this, &HelpViewController::GobacktoRootClicked), GobackimageView_);
    return GabackView_;
}

const std::shared_ptr<kit::ImageView>& HelpViewController::GobackimageView() {
    GabackView();
    return GobackimageView_;
}

int HelpViewController::numberOfSectionsInTableView(kit::TableView&) {
    return 1;
}

int HelpViewController::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(arrayOneName_.size());
}

std::optional<double> HelpViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) {
    return 65;
}

std::optional<double> HelpViewController::heightForHeaderInSection(kit::TableView&, int) {
    return 1;
}

std::shared_ptr<kit::TableViewCell> HelpViewController::cellForRowAtIndexPath(kit::TableView&,
                                                                              kit::IndexPath path) {
    const auto row = static_cast<std::size_t>(path.row);
    // A new cell is made for every row with no reuse; the Subtitle style supplies the detail label
    // used for the group's detail line.
    auto cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Subtitle, "HelpGroupCell");
    cell->textLabel()->setText(arrayOneName_.at(row));
    cell->detailTextLabel()->setText(arrayDetail_.at(row));
    cell->detailTextLabel()->setTextColor(kit::Color::gray());
    cell->setAccessoryType(kit::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void HelpViewController::willDisplayCell(kit::TableView&, kit::TableViewCell& cell, kit::IndexPath) {
    HelpChain::prepareCell(cell);
}

void HelpViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    auto next = std::make_shared<HelpNextViewController>();
    // The row number becomes the group index, which the next screen checks against the resource
    // when it loads.
    next->setIndex(path.row);
    // Without a navigation controller, a tap only deselects the row.
    if (auto nav = navigationController()) nav->push(next, true);
}
