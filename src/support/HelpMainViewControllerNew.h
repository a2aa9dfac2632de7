#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "kit/ui/TableView.h"

namespace kit {
class Button;
class TapGestureRecognizer;
}  // namespace kit

// One question of the selected FAQ group; its answer folds open under it.
struct Model {
    std::string title;    // the question
    std::string content;  // the answer
    bool isShow = false;  // the answer is unfolded
};

// "客服": a column of buttons on the left ("在线客服" opens the chat, the others each choose a
// group of the FAQ) and the chosen group's questions on the right, each folding open to its answer.
class HelpMainViewControllerNew : public QQViewController,
                                  public kit::TableViewDataSource,
                                  public kit::TableViewDelegate {
public:
    HelpMainViewControllerNew() = default;
    std::string className() const override { return "HelpMainViewControllerNew"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void createButtons();
    void click(kit::Button& button);
    // `group` counts from 0 in the resource.
    void createDataSource(int group);
    void createTableView();
    void zhanKai(kit::TapGestureRecognizer& tap);

    const std::shared_ptr<kit::TableView>& tableView() const { return _tableView; }
    const std::vector<Model>& dataSource() const { return _dataSource; }

    int numberOfSectionsInTableView(kit::TableView& table) override;
    int numberOfRowsInSection(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, int section) override;
    std::optional<double> heightForHeaderInSection(kit::TableView& table, int section) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

    // The height of `text` in the 14-point system font, wrapped within the list's width.
    double textHeight(const std::string& text);

private:
    double listWidth();
    std::shared_ptr<kit::TableView> _tableView;
    std::vector<Model> _dataSource;
};
