/*
 * Shows the "关于" page as a plain list of four rows, and pushes the matching screen onto the
 * navigation stack when a row is tapped. Rows are served from titlesArray_ and imageArray_, which
 * are both filled in viewDidLoad. A separate path asks the store for the app's entry:
 * sendCheckUpdatePostRequest posts the request, requestFinished or requestFailed handles the
 * reply, and showUpdateVersionAlert opens an alert. alertView then opens the store page if the
 * user picks "更新". Store addresses are built from the configuration entries "appStoreHost" and
 * "appStoreId".
 */
#include "support/FourthViewController.h"

#include <cstdlib>

#include "identity/PhotoHelpViewController.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Application.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"
#include "net/YTJsonDataKit.h"
#include "support/AboutUsViewController.h"
#include "support/FeedbackViewController.h"
#include "support/UpdateDetailsViewController.h"
#include "ui/QQTableViewCell.h"

namespace {

constexpr const char* kTitle = "关于";
constexpr const char* kTitles[] = {"意见反馈", "系统通知", "拍照说明", "关于Ovidra"};
// Must match the number of kTitles. Row counts, image names and the titlesArray_.at lookup all
// rely on it.
constexpr int kRows = 4;
constexpr int kUpdateAlertTag = 10000;

std::string storeAddress(const std::string& path) {
    return "http://" + kit::Config::shared().text("appStoreHost").value_or("") + path +
           kit::HttpRequest::percentEncode(kit::Config::shared().text("appStoreId").value_or(""));
}

}  // namespace

std::string FourthViewController::storePageAddress() {
    return storeAddress("/app/id");
}

void FourthViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    titlesArray_.assign(std::begin(kTitles), std::end(kTitles));
    addNavBarWithTitle(kTitle, false, false, false, {});
    const kit::Size v = view()->bounds().size;
    // The table starts 20 points left of the screen and is 20 points wider, so its left edge lies
    // off screen and its right edge meets the screen's.
    homeTableView_ = std::make_shared<kit::TableView>(
        kit::Rect(-20, systemVersion() >= 7 ? 64 : 44, v.width + 20, v.height), kit::TableViewStyle::Plain);
    homeTableView_->setBackgroundColor(kit::Color::clear());
    homeTableView_->setDelegate(std::weak_ptr<kit::TableViewDelegate>(kit::weakOf(this)));
    homeTableView_->setDataSource(std::weak_ptr<kit::TableViewDataSource>(kit::weakOf(this)));
    homeTableView_->setSeparatorStyle(kit::TableViewSeparatorStyle::SingleLine);
    homeTableView_->setSeparatorColor(kit::Color::white(0.7, 0.4));
    homeTableView_->setTableFooterView(std::make_shared<kit::View>(kit::Rect(0, 0, 0, 0)));
    view()->addSubview(homeTableView_);
    initImageArray();
}

void FourthViewController::initImageArray() {
    imageArray_.clear();
    // Image names are "1501" to "1504", one for each of rows 0 to 3.
    for (int k = 1; k <= kRows; ++k) imageArray_.push_back(kit::format("150%d", k));
}

int FourthViewController::numberOfSectionsInTableView(kit::TableView&) {
    return 1;
}

int FourthViewController::numberOfRowsInSection(kit::TableView&, int) {
    return kRows;
}

std::optional<double> FourthViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) {
    // Rows are 40 points tall on system version 7 and later, and 60 points below that.
    return systemVersion() >= 7 ? 40 : 60;
}

std::shared_ptr<kit::TableViewCell> FourthViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                kit::IndexPath path) {
    const auto row = static_cast<std::size_t>(path.row);
    // Asks the table for a cell it already has at this path. A missing cell, or one that is not a
    // QQTableViewCell, is replaced by a new cell whose identifier and tag carry the row (for
    // example "idStr2" and tag 2).
    auto cell = std::dynamic_pointer_cast<QQTableViewCell>(table.cellForRowAtIndexPath(path));
    if (!cell) {
        cell = std::make_shared<QQTableViewCell>(kit::TableViewCellStyle::Default,
                                                 kit::format("idStr%ld", static_cast<long>(path.row)));
        cell->setTag(path.row);
    }
    // Restyled on every call, whether the cell is new or reused.
    auto& name = *cell->nameLabel();
    name.setFont(kit::Font::systemFont(14));
    name.setTextColor(kit::Color::darkGray());
    name.setHighlightedTextColor(kit::Color::darkGray());
    // at() throws for a row past the titles, so the row count must stay in step with kTitles.
    name.setText(titlesArray_.at(row));
    // The label's x is a tenth of the device width plus 40: 72 on a 320-point screen.
    name.setFrame(kit::Rect(kit::Device::current().width / 10 + 40, -5, 100, 50));
    if (row < imageArray_.size()) cell->setImageName(imageArray_[row]);
    return cell;
}

void FourthViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    std::shared_ptr<kit::ViewController> next;
    // Rows map in order to the four kTitles. Any other row returns without pushing anything.
    switch (path.row) {
        case 0:
            next = std::make_shared<FeedbackViewController>();
            break;
        case 1:
            next = std::make_shared<UpdateDetailsViewController>();
            break;
        case 2:
            next = std::make_shared<PhotoHelpViewController>();
            break;
        case 3:
            next = std::make_shared<AboutUsViewController>();
            break;
        default:
            return;
    }
    if (auto nav = navigationController()) nav->push(next, true);
}

void FourthViewController::sendCheckUpdatePostRequest() {
    // The reply comes back through requestFinished or requestFailed, because the page is set as
    // the request's delegate. The page is held weakly.
    auto request = kit::HttpRequest::create(storeAddress("/lookup?id="));
    request->setRequestMethod("POST");
    request->setDelegate(std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)));
    request->setTimeOutSeconds(10);
    request->startAsynchronous();
}

void FourthViewController::requestFinished(kit::HttpRequest& request) {
    // Dismisses the progress notice tied to this page, whether or not the reply is usable.
    kit::ProgressHUD::dismiss(this);
    const auto reply = YTJsonDataKit::jsonWithData(request.responseData());
    // A reply that is not a dictionary, or whose "results" is empty, ends the check silently.
    if (!reply || !reply->isDict()) return;
    const std::string build = kit::Bundle::main().build();
    const kit::Value& results = (*reply)["results"];
    if (results.count() == 0) return;
    const kit::Value& entry = results.at(0);
    const kit::Value& version = entry["version"];
    kit::Log::write(kit::format("%@,%f", entry["releaseNotes"].description(), std::atof(build.c_str())));
    // The version and build are compared as text, so "1.2" and "1.2.0" count as different and lead
    // to the update alert.
    if (version.description() == build) {
        kit::BlockAlert::show("温馨提示", "已经是最新版本", "确定");
        return;
    }
    // Waits 0.1 s before showing the alert; the entry is captured by value. The weak block skips
    // the alert if the page has been released.
    kit::MainQueue::after(0.1, kit::weakBlock(this, [entry](FourthViewController& self) {
                              self.showUpdateVersionAlert(entry);
                          }));
}

void FourthViewController::requestFailed(kit::HttpRequest& request) {
    WebApi::logFailure(request);
    kit::BlockAlert::show("温馨提示", "请求失败，请稍后重试", "确定");
}

void FourthViewController::showUpdateVersionAlert(const kit::Value& entry) {
    kit::AlertView::show(kit::format("发现新版本V%@", entry["version"].description()), entry["releaseNotes"].textOr(),
                         {"关闭", "更新"}, kit::weakOf(this), kUpdateAlertTag);
}

void FourthViewController::alertView(kit::AlertView& alertView, int buttonIndex) {
    // Button 1 is "更新", the second title given in showUpdateVersionAlert. The tag keeps alerts
    // other than the update alert out.
    if (alertView.tag() == kUpdateAlertTag && buttonIndex == 1) kit::Application::shared().openURL(storePageAddress());
}
