#pragma once

#include <memory>
#include <string>

#include "base/QQViewController.h"
#include "kit/ui/TableView.h"

// The entry of the older FAQ screens, "客服": "常见问题" opens the FAQ groups, "移动客服" the chat.
// Nothing in the app opens it; the newer help screen serves users.
class HelpMainViewController : public QQViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate {
public:
    HelpMainViewController() = default;
    std::string className() const override { return "HelpMainViewController"; }

    void viewDidLoad() override;
    const std::shared_ptr<kit::TableView>& HelptableView();

    int numberOfSectionsInTableView(kit::TableView& table) override;
    int numberOfRowsInSection(kit::TableView& table, int section) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    std::optional<double> heightForHeaderInSection(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                              kit::IndexPath path) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    void willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, kit::IndexPath path) override;

private:
    std::shared_ptr<kit::TableView> HelptableView_;
};
