/*
 * Shows the questions of one FAQ group in a single-section table and opens a
 * HelpAnswerViewController for the question tapped. setIndex must choose the group before the view
 * loads, because viewDidLoad passes index_ to Getlistdata. Getlistdata fills arrayTwoName_ and
 * arrayAnswer_ side by side before the table is added and asks for its rows. The table and the
 * close control are built lazily by their getters with HelpChain helpers, and the close control
 * pops back to the navigation root.
 */
#include "support/HelpNextViewController.h"

#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Value.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "support/HelpAnswerViewController.h"
#include "support/HelpLevel.h"
#include "support/HelpList.h"

void HelpNextViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(HelpChain::kTitle, true, false, false,
                       kit::weakBlock(this, [](HelpNextViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    // The data comes first because the table reads the size of arrayTwoName_ as soon as it is
    // added.
    Getlistdata(index_);
    view()->addSubview(HelpNexttableView());
    view()->addSubview(GabackView());
}

void HelpNextViewController::Getlistdata(int group) {
    const auto groups = HelpList::groups();
    // The group list passes only its own rows; a resource changed in between shows no questions.
    if (group < 0 || group >= static_cast<int>(groups.size())) {
        kit::Log::write(kit::format("HelpList: no group %d", group));
        return;
    }
    const kit::Value& questions = groups[static_cast<std::size_t>(group)][HelpList::kLevelTwo];
    // One HelpLevel is reused for every entry, and only its two level-two fields are written.
    HelpLevel level;
    for (std::size_t i = 0; i < questions.count(); ++i) {
        const kit::Value& entry = questions.at(i);
        // A non-dictionary entry is skipped for both arrays at once, so entry i of the names and
        // entry i of the answers always belong to the same question.
        if (!entry.isDict()) continue;
        level.LevelTwoName = HelpList::text(entry, HelpList::kLeveTwoName);
        level.Answer = HelpList::text(entry, HelpList::kAnswer);
        // Entries are appended without clearing, so each call adds the group's questions again.
        arrayTwoName_.push_back(level.LevelTwoName);
        arrayAnswer_.push_back(level.Answer);
    }
    kit::Value::Array names(arrayTwoName_.begin(), arrayTwoName_.end());
    kit::Log::write(kit::format("arrayTwoName = %@", kit::Value(std::move(names))));
}

void HelpNextViewController::GobacktoRootClicked() {
    if (auto nav = navigationController()) nav->popToRoot(true);
}

const std::shared_ptr<kit::TableView>& HelpNextViewController::HelpNexttableView() {
    if (!HelpNexttableView_) {
        const kit::Size v = view()->bounds().size;
        // The table sits below the 64-point top, spans the full width and is 40 points shorter
        // than the view.
        HelpNexttableView_ = HelpChain::makeTable(kit::Rect(0, 64, v.width, v.height - 40), kit::weakOf(this),
                                                  kit::weakOf(this));
    }
    return HelpNexttableView_;
}

const std::shared_ptr<kit::View>& HelpNextViewController::GabackView() {
    if (!GabackView_)
        GabackView_ = HelpChain::makeCloseControl(
            kit::weakCall(this, &HelpNextViewController::GobacktoRootClicked), GobackimageView_);
    return GabackView_;
}

const std::shared_ptr<kit::ImageView>& HelpNextViewController::GobackimageView() {
    // Builds the close control first, since that is where GobackimageView_ is handed to
    // makeCloseControl.
    GabackView();
    return GobackimageView_;
}

int HelpNextViewController::numberOfSectionsInTableView(kit::TableView&) {
    return 1;
}

int HelpNextViewController::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(arrayTwoName_.size());
}

std::optional<double> HelpNextViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) {
    return 58;
}

std::optional<double> HelpNextViewController::heightForHeaderInSection(kit::TableView&, int) {
    return 1;
}

std::shared_ptr<kit::TableViewCell> HelpNextViewController::cellForRowAtIndexPath(kit::TableView&,
                                                                                  kit::IndexPath path) {
    // A new cell is made every time and no cell is reused; the question wraps onto as many lines
    // as it needs within the fixed 58-point row.
    auto cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Subtitle, "HelpQuestionCell");
    cell->textLabel()->setText(arrayTwoName_.at(static_cast<std::size_t>(path.row)));
    cell->textLabel()->setNumberOfLines(0);
    cell->setAccessoryType(kit::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void HelpNextViewController::willDisplayCell(kit::TableView&, kit::TableViewCell& cell, kit::IndexPath) {
    HelpChain::prepareCell(cell);
}

void HelpNextViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    const auto row = static_cast<std::size_t>(path.row);
    auto answer = std::make_shared<HelpAnswerViewController>();
    // The row indexes both arrays, which Getlistdata keeps the same length.
    answer->setQuestion(arrayTwoName_.at(row));
    answer->setAnswer(arrayAnswer_.at(row));
    if (auto nav = navigationController()) nav->push(answer, true);
}
