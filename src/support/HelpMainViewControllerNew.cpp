/*
 * Builds a two-part help screen: a column of buttons on the left, made once in createButtons, and
 * a list on the right. The list shows the chosen group's questions as section headers, and each
 * answer is a row that folds open under its question. A touch on a button goes to click, which
 * marks that button as selected by its tag and then either opens the chat or rebuilds _dataSource
 * with createDataSource and replaces the table with createTableView. The table reads _dataSource
 * through the data source and delegate methods. A tap on a header is handled by zhanKai, which
 * gets the section back from the header's tag, flips that question's isShow and reloads only that
 * section.
 */
#include "support/HelpMainViewControllerNew.h"

#include <algorithm>

#include "kit/foundation/Weak.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "support/CustomerServiceChat.h"
#include "support/HelpList.h"
#include "ui/MyButton.h"

namespace {

constexpr const char* kTitle = "客服";
constexpr const char* kChatButtonTitle = "在线客服";
// Top offset shared by the button column and the list; both start this many points down the view.
constexpr double kTop = 64;
constexpr double kFontSize = 14;
// Button tags count from 1 in column order: the chat button has tag 1 and the button of group 0
// has tag 2, so a group button's group index is its tag minus 2.
constexpr int kChatTag = 1;
constexpr int kFirstGroupTag = 2;
// click scans tags 1 through this one when it resets the column, which covers the chat button and
// up to six group buttons.
constexpr int kLastButtonTag = 7;
// Section headers carry their section plus this base, which keeps them apart from the button tags
// 1 to 7 and lets zhanKai recover the section.
constexpr int kHeaderTagBase = 10;
// Reuse identifier shared by every answer cell.
constexpr const char* kAnswerCellId = "id";

// Button pictures by position in the column (the chat button first), not by group.
struct ButtonImages {
    const char* normal;
    const char* selected;
};
// Six picture pairs: the chat button and the first five group buttons get pictures, and any
// further button shows only its title.
constexpr ButtonImages kButtonImages[] = {
    {"ask_normal", "ask_pressed"},         {"auth_normal", "auth_pressed"},
    {"pwd_normal", "pwd_pressed"},         {"game_normal", "game_pressed"},
    {"netbar_normal", "netbar_pressed"},   {"money_normal", "money_pressed"},
};

}  // namespace

// Group 0 is loaded and shown at once, which matches the second button that createButtons already
// marks as selected.
void HelpMainViewControllerNew::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(kTitle, true, false, false, kit::weakBlock(this, [](HelpMainViewControllerNew& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    createButtons();
    createDataSource(0);
    createTableView();
}

void HelpMainViewControllerNew::viewWillAppear(bool animated) {
    QQViewController::viewWillAppear(animated);
    // Every return to the screen shows the first group again, all folded.
    if (auto first = std::dynamic_pointer_cast<kit::Button>(view()->viewWithTag(kFirstGroupTag))) click(*first);
}

// The list takes the right three quarters of the view: a view 320 wide gives a list 240 wide
// starting at x 80, next to the 80-wide button column.
double HelpMainViewControllerNew::listWidth() {
    const double w = view()->bounds().width();
    return w - w / 4;
}

// Both header and row heights use this, so what is measured and what is laid out wrap at the same
// width.
double HelpMainViewControllerNew::textHeight(const std::string& text) {
    return kit::Font::systemFont(kFontSize).sizeOfText(text, listWidth()).height;
}

void HelpMainViewControllerNew::createButtons() {
    // The chat button's title comes first, then each group's level-one name in the order
    // HelpList::groups gives them, so button index t stands for group t minus 1.
    std::vector<std::string> titles{kChatButtonTitle};
    for (const auto& group : HelpList::groups()) titles.push_back(HelpList::text(group, HelpList::kLevelOneName));

    const kit::Size v = view()->bounds().size;
    const double n = static_cast<double>(titles.size());
    // Each button gets an equal share of the height below kTop, less 5 points: a 568-high view
    // with six titles gives (568 - 64) / 6 - 5 = 79 points per button.
    const double height = (v.height - kTop) / n - 5;
    for (std::size_t t = 0; t < titles.size(); ++t) {
        // The last of six buttons is taller, so the column reaches the bottom of the view.
        const double extra = t == 5 ? 30 : 0;
        // Buttons are stacked at kTop plus t times the height, and each is 0.1 point wider than
        // the quarter at which the list begins.
        auto button = MyButton::make(kit::Rect(0, kTop + t * height, v.width * 0.25 + 0.1, height + extra));
        button->setBackgroundColor(kit::Color::groupTableViewBackgroundColor());
        button->setTitle(titles[t]);
        button->titleLabel()->setFont(kit::Font::systemFont(kFontSize));
        button->setTitleColor(kit::Color::gray());
        if (t < std::size(kButtonImages)) {
            button->setImage(kit::Image::named(kButtonImages[t].normal));
            button->setImage(kit::Image::named(kButtonImages[t].selected), kit::kControlStateSelected);
        }
        // Index 1 is the button of group 0; it starts selected and white because viewDidLoad loads
        // that group.
        if (t == 1) {
            button->setBackgroundColor(kit::Color::whiteColor());
            button->setSelected(true);
        }
        // On touch-down: the chat opens even when the finger then leaves the button.
        button->addAction(kit::ControlEvent::TouchDown,
                          kit::weakBlock(this, [weakButton = std::weak_ptr<MyButton>(button)](
                                                   HelpMainViewControllerNew& self) {
                              // The button is captured weakly, so the action stored on it does not
                              // keep it alive; once the button is gone the touch does nothing.
                              if (auto b = weakButton.lock()) self.click(*b);
                          }));
        // Index 0, the chat button, gets kChatTag, and index 1 gets kFirstGroupTag.
        button->setTag(static_cast<int>(t) + 1);
        view()->addSubview(button);
    }
}

void HelpMainViewControllerNew::click(kit::Button& button) {
    for (int tag = 1; tag <= kLastButtonTag; ++tag) {
        auto other = std::dynamic_pointer_cast<kit::Button>(view()->viewWithTag(tag));
        // A tag that names no button, or a view that is not a button, is skipped.
        if (!other) continue;
        // Only the touched button turns white and selected; every other button found goes back to
        // the grey background.
        const bool chosen = other.get() == &button;
        other->setBackgroundColor(chosen ? kit::Color::whiteColor() : kit::Color::groupTableViewBackgroundColor());
        other->setSelected(chosen);
    }
    // The chat button changes only the highlight and the navigation; the list and its fold states
    // stay as they were.
    if (button.tag() == kChatTag) {
        if (auto nav = navigationController()) openCustomerServiceChat(*nav);
        return;
    }
    // Tag 3 loads group 1, and so on. Because the table is rebuilt, every answer starts folded and
    // the list starts from its top.
    createDataSource(button.tag() - 2);
    createTableView();
}

void HelpMainViewControllerNew::createDataSource(int group) {
    // The list is cleared before the range check, so an index outside the resource's groups leaves
    // an empty list.
    _dataSource.clear();
    const auto groups = HelpList::groups();
    if (group < 0 || group >= static_cast<int>(groups.size())) return;
    const kit::Value& questions = groups[static_cast<std::size_t>(group)][HelpList::kLevelTwo];
    // Each entry of the group's level-two list becomes one folded question with its answer text.
    for (std::size_t i = 0; i < questions.count(); ++i) {
        const kit::Value& entry = questions.at(i);
        _dataSource.push_back(
            {HelpList::text(entry, HelpList::kLeveTwoName), HelpList::text(entry, HelpList::kAnswer), false});
    }
}

void HelpMainViewControllerNew::createTableView() {
    // One list at a time: the chosen group replaces the one shown, from its top, all folded.
    if (_tableView) _tableView->removeFromSuperview();
    const kit::Size v = view()->bounds().size;
    // The table sits to the right of the column, below kTop, as wide as listWidth and filling the
    // rest of the height.
    _tableView = std::make_shared<kit::TableView>(kit::Rect(v.width / 4, kTop, listWidth(), v.height - kTop),
                                                  kit::TableViewStyle::Plain);
    // Both roles are handed to the table as weak pointers to this controller, so the table does
    // not own it.
    _tableView->setDelegate(std::weak_ptr<kit::TableViewDelegate>(kit::weakOf(this)));
    _tableView->setDataSource(std::weak_ptr<kit::TableViewDataSource>(kit::weakOf(this)));
    _tableView->setSeparatorStyle(kit::TableViewSeparatorStyle::None);
    _tableView->setClipsToBounds(true);
    view()->addSubview(_tableView);
}

void HelpMainViewControllerNew::zhanKai(kit::TapGestureRecognizer& tap) {
    // The tapped header's tag minus kHeaderTagBase is its section; a tag outside the current data
    // is ignored.
    const int s = tap.view()->tag() - kHeaderTagBase;
    if (s < 0 || s >= static_cast<int>(_dataSource.size())) return;
    Model& model = _dataSource[static_cast<std::size_t>(s)];
    model.isShow = !model.isShow;
    // Only this section is rebuilt, which redraws its header with the other arrow and adds or
    // removes its single answer row.
    _tableView->reloadSections({s}, kit::TableViewRowAnimation::Fade);
    // When a question opens, the table is asked to scroll to its new answer row.
    if (model.isShow) _tableView->scrollToRowAtIndexPath({s, 0}, kit::TableViewScrollPosition::None, true);
}

int HelpMainViewControllerNew::numberOfSectionsInTableView(kit::TableView&) {
    return static_cast<int>(_dataSource.size());
}

int HelpMainViewControllerNew::numberOfRowsInSection(kit::TableView&, int section) {
    // A section has one row while unfolded and none while folded; at throws std::out_of_range for
    // a section outside _dataSource.
    return _dataSource.at(static_cast<std::size_t>(section)).isShow ? 1 : 0;
}

std::optional<double> HelpMainViewControllerNew::heightForHeaderInSection(kit::TableView&, int section) {
    // Adds 10 points above and below the wrapped question, the same height as the header view
    // built for this section.
    return textHeight(_dataSource.at(static_cast<std::size_t>(section)).title) + 20;
}

std::shared_ptr<kit::View> HelpMainViewControllerNew::viewForHeaderInSection(kit::TableView&, int section) {
    const Model& model = _dataSource.at(static_cast<std::size_t>(section));
    const double w = listWidth();
    const double h = textHeight(model.title);
    auto header = std::make_shared<kit::View>(kit::Rect(0, 0, w, h + 20));
    header->setBackgroundColor(kit::Color::whiteColor());

    // The label starts 10 points in and stops 40 short of the right edge, which leaves room for
    // the arrow at w minus 28.
    auto label = std::make_shared<kit::Label>(kit::Rect(10, 0, w - 50, h + 20));
    label->setBackgroundColor(kit::Color::whiteColor());
    label->setTextAlignment(kit::TextAlignment::Left);
    label->setTextColor(kit::Color::gray());
    label->setFont(kit::Font::systemFont(kFontSize));
    label->setNumberOfLines(0);
    label->setText(model.title);
    header->addSubview(label);

    auto arrow = std::make_shared<kit::ImageView>(kit::Rect(w - 28, (h + 20 - 9) / 2, 12, 7));
    // An unfolded question shows "top" and a folded one shows "down".
    arrow->setImage(kit::Image::named(model.isShow ? "top" : "down"));
    header->addSubview(arrow);
    // The grey line on the header's bottom point is drawn only while the question is folded; an
    // open question's line comes from its answer cell instead.
    if (!model.isShow) {
        auto line = std::make_shared<kit::View>(kit::Rect(0, h + 19, w, 1));
        line->setBackgroundColor(kit::Color::groupTableViewBackgroundColor());
        header->addSubview(line);
    }

    header->setUserInteractionEnabled(true);
    header->addGestureRecognizer(kit::TapGestureRecognizer::make(
        kit::weakBlock<kit::TapGestureRecognizer&>(this, [](HelpMainViewControllerNew& self, kit::TapGestureRecognizer& tap) {
            self.zhanKai(tap);
        })));
    // zhanKai reads the section back from this tag on the tapped view.
    header->setTag(section + kHeaderTagBase);
    return header;
}

std::optional<double> HelpMainViewControllerNew::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
    // The row is exactly the measured height of the answer; the bottom line in
    // cellForRowAtIndexPath is placed on that height.
    return textHeight(_dataSource.at(static_cast<std::size_t>(path.section)).content);
}

std::shared_ptr<kit::TableViewCell> HelpMainViewControllerNew::cellForRowAtIndexPath(kit::TableView& table,
                                                                                     kit::IndexPath path) {
    auto cell = table.dequeueReusableCellWithIdentifier(kAnswerCellId);
    if (!cell) cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, kAnswerCellId);
    // A reused cell still carries the line of its last answer; its text label stays, so the new
    // answer shows on it.
    const auto views = cell->contentView()->subviews();
    for (const auto& view : views)
        if (view != cell->textLabel()) view->removeFromSuperview();

    const std::string& answer = _dataSource.at(static_cast<std::size_t>(path.section)).content;
    const double a = textHeight(answer);
    cell->textLabel()->setText(answer);
    cell->textLabel()->setFont(kit::Font::systemFont(12));
    cell->textLabel()->setNumberOfLines(0);
    cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    // The line lies on the row's last point and runs from 20 points left of the content across the
    // list's full width.
    auto line = std::make_shared<kit::View>(kit::Rect(-20, a - 1, listWidth() + 20, 1));
    line->setBackgroundColor(kit::Color::groupTableViewBackgroundColor());
    cell->contentView()->addSubview(line);
    return cell;
}
