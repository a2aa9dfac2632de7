/*
 * Declares the questions screen for one FAQ group. It is the data source and delegate of its own
 * table and keeps the group's question texts and answers in two parallel vectors.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/TableView.h"

// "常见问题": the questions of one FAQ group; a question opens its answer.
class HelpNextViewController : public QQViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate {
public:
    HelpNextViewController() = default;
    std::string className() const override { return "HelpNextViewController"; }

    void viewDidLoad() override;
    // Reads the questions and answers of group `group` (counting from 0 in the resource).
    void Getlistdata(int group);
    void GobacktoRootClicked();

    // index_ is read only once, by viewDidLoad, so a later change does not reload the list.
    int index() const { return index_; }
    void setIndex(int index) { index_ = index; }

    // Built on the first call and cached after that.
    const std::shared_ptr<kit::TableView>& HelpNexttableView();
    // These give mutable access. The row count follows arrayTwoName_, and selecting row i reads
    // arrayAnswer_ at i, so both vectors must keep the same length.
    std::vector<std::string>& arrayTwoName() { return arrayTwoName_; }
    std::vector<std::string>& arrayAnswer() { return arrayAnswer_; }
    const std::shared_ptr<kit::View>& GabackView();
    const std::shared_ptr<kit::ImageView>& GobackimageView();

    int numberOfSectionsInTableView(kit::TableView& table) override;
    int numberOfRowsInSection(kit::TableView& table, int section) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    std::optional<double> heightForHeaderInSection(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                              kit::IndexPath path) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    void willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, kit::IndexPath path) override;

private:
    // Group index into HelpList::groups, 0 for the first group; the groups screen sets it from the
    // row that was tapped.
    int index_ = 0;
    std::shared_ptr<kit::TableView> HelpNexttableView_;
    std::vector<std::string> arrayTwoName_;
    std::vector<std::string> arrayAnswer_;
    std::shared_ptr<kit::View> GabackView_;
    std::shared_ptr<kit::ImageView> GobackimageView_;
};
