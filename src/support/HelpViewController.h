/*
 * Declares the FAQ group screen. It is the data source and delegate of its own table and keeps
 * group names and detail lines in two parallel vectors. It also holds a lazily built table and
 * close control and a weakly held QRMainVCDelegate.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "base/QRMainVCDelegate.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/TableView.h"

// "常见问题": the FAQ groups of the resource "HelpList", each with its detail line in grey; a group
// opens its questions.
class HelpViewController : public QQViewController,
                           public kit::TableViewDataSource,
                           public kit::TableViewDelegate {
public:
    HelpViewController() = default;
    std::string className() const override { return "HelpViewController"; }

    void viewDidLoad() override;
    // Reads the groups' names and detail lines from the resource.
    void Getlistdata();
    void GobacktoRootClicked();

    // Created on the first call and cached, with the controller as both delegate and data source.
    const std::shared_ptr<kit::TableView>& HelptableView();
    // These give mutable access. cellForRowAtIndexPath reads both vectors at the same row, while
    // only arrayOneName_ sets the row count, so arrayDetail_ must be at least as long.
    std::vector<std::string>& arrayOneName() { return arrayOneName_; }
    std::vector<std::string>& arrayDetail() { return arrayDetail_; }
    const std::shared_ptr<kit::View>& GabackView();
    // Calls GabackView first, so GobackimageView_ has already been passed through the close
    // control's construction.
    const std::shared_ptr<kit::ImageView>& GobackimageView();

    // Kept for the tab screen; nothing sets it.
    void setTabDelegate(std::weak_ptr<QRMainVCDelegate> tabDelegate) {
        tabDelegate_ = std::move(tabDelegate);
    }
    // Returns null when the delegate was never set or has been destroyed; the controller does not
    // keep it alive.
    std::shared_ptr<QRMainVCDelegate> tabDelegate() const { return tabDelegate_.lock(); }

    int numberOfSectionsInTableView(kit::TableView& table) override;
    int numberOfRowsInSection(kit::TableView& table, int section) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    std::optional<double> heightForHeaderInSection(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                              kit::IndexPath path) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    void willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, kit::IndexPath path) override;

private:
    // Filled only by Getlistdata and the lazy getters.
    std::shared_ptr<kit::TableView> HelptableView_;
    std::vector<std::string> arrayOneName_;
    std::vector<std::string> arrayDetail_;
    std::shared_ptr<kit::View> GabackView_;
    std::shared_ptr<kit::ImageView> GobackimageView_;
    std::weak_ptr<QRMainVCDelegate> tabDelegate_;
};
