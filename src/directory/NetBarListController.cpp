/*
 * Runs the list shared by the venue screens. On load it builds a hidden table, shows the loading
 * HUD and asks for the first page. Pull-downs and pull-ups schedule delayed page requests, and a
 * ticket lets only the latest pull send. Each answer is checked against the one request held in
 * request_; its "list" becomes records that replace the rows (pull-down) or extend them, and the
 * table is shown. Rows without a door photo fetch it on the photo queue and reload whichever row
 * still holds that record. A tap on a row pushes the detail screen with the venue's code.
 */
#include "directory/NetBarListController.h"

#include "directory/NetBarDetailViewController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Weak.h"
#include "kit/net/ImageLoader.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"

namespace {
constexpr const char* kLoadingText = "正在努力加载";
}

NetBarListController::~NetBarListController() {
    // A list replaced or left before its answer came takes its request and its HUD with it.
    if (request_) request_->clearDelegatesAndCancel();
    kit::ProgressHUD::dismiss(this);
}

void NetBarListController::viewDidLoad() {
    auto look = style();
    kit::Log::write(look.loadLog);
    auto device = kit::Device::current();
    // The table starts at tableTop and is the screen height minus tableBottomGap tall; with top 99
    // and gap 100 on an 800-point screen it is 700 tall from y 99.
    tableView_ = std::make_shared<kit::TableView>(
        kit::Rect(0, look.tableTop, device.width, device.height - look.tableBottomGap));
    tableView_->setTableFooterView(std::make_shared<kit::View>());
    if (look.clearBackground) tableView_->setBackgroundColor(kit::Color::clear());
    // It stays hidden until the first successful answer shows it.
    tableView_->setHidden(true);
    // The table holds the list weakly as data source and delegate, so it does not keep the list
    // alive.
    tableView_->setDataSource(std::weak_ptr<kit::TableViewDataSource>(kit::weakOf(this)));
    tableView_->setDelegate(std::weak_ptr<kit::TableViewDelegate>(kit::weakOf(this)));
    view()->addSubview(tableView_);
    view()->setBackgroundColor(kit::Color::clear());
    if (look.hudBeforeRefresh) kit::ProgressHUD::show(kLoadingText, this);
    // The first answer appends to these rows (only a pull-down's answer replaces them), so they
    // must start empty.
    productList_.clear();
    setupRefresh();
    if (!look.hudBeforeRefresh) kit::ProgressHUD::show(kLoadingText, this);
    // Row offset "0" asks for the first page.
    load(Load::First, "0");
}

void NetBarListController::setupRefresh() {
    tableView_->addHeaderWithAction(kit::weakCall(this, &NetBarListController::headerRereshing));
    tableView_->addFooterWithAction(kit::weakCall(this, &NetBarListController::footerRereshing));
}

void NetBarListController::headerRereshing() {
    kit::Log::write("下拉刷新");
    // The fresh first page replaces whatever a pull-up would have added.
    if (request_) request_->clearDelegatesAndCancel();
    request_.reset();
    tableView_->footerEndRefreshing();
    pending_ = Load::Refresh;
    // Every pull bumps the ticket, so a delayed block from an earlier pull sends nothing. A
    // pull-up takes ticket 3 and a pull-down within 0.1 s takes 4; the pull-up's block then sees
    // 4, not 3.
    unsigned ticket = ++ticket_;
    kit::MainQueue::after(kPullDownDelay, kit::weakBlock(this, [ticket](NetBarListController& self) {
                              if (self.ticket_ == ticket) self.load(Load::Refresh, "0");
                          }));
}

void NetBarListController::footerRereshing() {
    kit::Log::write(style().pullUpLog);
    // While the first page or a pull-down is pending, a pull-up only stops its own spinner.
    if (pending_ == Load::Refresh || pending_ == Load::First) {
        tableView_->footerEndRefreshing();
        return;
    }
    pending_ = Load::More;
    unsigned ticket = ++ticket_;
    kit::MainQueue::after(kPullUpDelay, kit::weakBlock(this, [ticket](NetBarListController& self) {
                              // The next page starts at the number of rows held: with 20 rows it
                              // asks from "20".
                              if (self.ticket_ == ticket)
                                  self.load(Load::More, std::to_string(self.productList_.size()));
                          }));
}

void NetBarListController::load(Load kind, const std::string& pageRow) {
    pending_ = kind;
    request_ = requestPage(pageRow);
    // When the subclass sent nothing, nothing is pending and the HUD goes.
    if (!request_) {
        pending_ = Load::None;
        kit::ProgressHUD::dismiss(this);
    }
}

void NetBarListController::endRefreshing() {
    tableView_->headerEndRefreshing();
    tableView_->footerEndRefreshing();
}

void NetBarListController::requestFinished(kit::HttpRequest& request) {
    // Answers with another tag, or from a request no longer held because a later load replaced it,
    // are ignored.
    if (request.tag() != kRequestTag || &request != request_.get()) return;
    Load kind = pending_;
    pending_ = Load::None;
    // `request` refers to the object request_ owns; keep holds it alive while request_ is cleared
    // and the reply is still read from it.
    auto keep = request_;
    request_.reset();
    kit::ProgressHUD::dismiss(this);
    auto reply = WebApi::replyDictionary(request);
    if (!reply) {
        WebApi::showAlert(webtext::kNotDictionary);
        endRefreshing();
        return;
    }
    if (!WebApi::succeeded(*reply)) {
        WebApi::showAlert(WebApi::message(*reply));
        endRefreshing();
        return;
    }
    // info_ changes only on a successful reply.
    info_ = (*reply)["list"];
    didReceiveList(info_);
    // Only a pull-down replaces the rows; the first load and pull-ups append.
    if (kind == Load::Refresh) productList_.clear();
    // A "list" that is not an array adds no rows, but the table is still reloaded and shown.
    if (const auto* items = info_.array())
        for (const auto& item : *items)
            productList_.push_back(std::make_shared<NetBarRecord>(NetBarRecord::fromReply(item)));
    tableView_->reloadData();
    endRefreshing();
    tableView_->setHidden(false);
    kit::ProgressHUD::dismiss(this);
}

void NetBarListController::requestFailed(kit::HttpRequest& request) {
    if (&request != request_.get()) return;
    pending_ = Load::None;
    // As in requestFinished, this keeps the failed request alive while request_ is cleared. The
    // rows stay as they were.
    auto keep = request_;
    request_.reset();
    WebApi::logFailure(request);
    kit::ProgressHUD::dismiss(this);
    WebApi::showAlert(style().failedText);
    endRefreshing();
}

std::shared_ptr<kit::TableViewCell> NetBarListController::cellForRowAtIndexPath(kit::TableView& table,
                                                                               kit::IndexPath path) {
    std::shared_ptr<NetBarTableViewCell> cell;
    // A dequeued cell of another type casts to null, and a new cell is made.
    if (style().reusesCells) cell = std::dynamic_pointer_cast<NetBarTableViewCell>(table.dequeueReusableCellWithIdentifier("Cell"));
    if (!cell) cell = std::make_shared<NetBarTableViewCell>(kit::TableViewCellStyle::Subtitle);
    cell->setSeparatorInsetLeft(0);
    // The row is in range because the row count is productList_'s size.
    const auto& record = *productList_[path.row];
    cell->nameLabel()->setText(NetBarRecord::textOrEmpty(record.storeName));
    if (record.image) {
        cell->cellImage()->setImage(record.image);
    } else {
        cell->cellImage()->setImage(kit::Image::named(NetBarTableViewCell::kPlaceholderImage));
        downloadImg(path);
    }
    cell->placeLabel()->setText(NetBarRecord::textOrEmpty(record.coordinateAddress));
    cell->priceLabel()->setAttributedText(NetBarTableViewCell::priceText(record));
    if (showsDistance()) {
        auto button = cell->NetBarButton();
        button->setHidden(false);
        button->setTitle(NetBarRecord::text(record.distance) + "m");
        button->setTag(path.row);
        // A reused cell would otherwise keep the earlier row's action as well.
        button->removeActions(kit::ControlEvent::TouchUpInside);
        int row = path.row;
        button->addAction(kit::ControlEvent::TouchUpInside,
                          kit::weakBlock(this, [row](NetBarListController& self) { self.LocationPress(row); }));
    }
    return cell;
}

void NetBarListController::downloadImg(kit::IndexPath path) {
    // Out-of-range rows are ignored.
    if (path.row < 0 || path.row >= static_cast<int>(productList_.size())) return;
    // The record is held weakly: when a pull-down drops it during the download, show does nothing.
    std::weak_ptr<NetBarRecord> weakRecord = productList_[path.row];
    const std::string address = NetBarRecord::text(productList_[path.row]->doorplate);
    auto show = [weakList = kit::weakOf(this), weakRecord](std::shared_ptr<kit::Image> image) {
        auto list = weakList.lock();
        auto record = weakRecord.lock();
        if (!list || !record) return;
        // A failed read leaves the placeholder for good. The image is then set, so the row starts
        // no further download.
        record->image = image ? image : kit::Image::named(NetBarTableViewCell::kPlaceholderImage);
        // The rows may have moved since (a pull-up appended, a pull-down replaced them).
        for (std::size_t row = 0; row < list->productList_.size(); ++row)
            if (list->productList_[row] == record) {
                list->tableView_->reloadRowsAtIndexPaths({{0, static_cast<int>(row)}});
                return;
            }
    };
    // The read runs on the queue's thread; the image goes back to the main queue, where show
    // touches the list and table.
    const bool queued = queue().addOperation([show, address] {
        kit::MainQueue::async([show, image = imageFromURLString(address)] { show(image); });
    });
    // No thread to read it on: the photo could not be had, as when the read fails.
    if (!queued) kit::MainQueue::async([show] { show(nullptr); });
}

void NetBarListController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    if (path.row < 0 || path.row >= static_cast<int>(productList_.size())) return;
    auto detail = std::make_shared<NetBarDetailViewController>();
    detail->setIsbyMapbutton(false);
    detail->setCafeCode(NetBarRecord::textOrEmpty(productList_[path.row]->cybercafeCode));
    // Without a navigation controller nothing is shown.
    if (auto nav = navigationController()) nav->push(detail, true);
}

std::shared_ptr<kit::Image> NetBarListController::imageFromURLString(const std::string& url) {
    auto bitmap = kit::ImageLoader::pictureAt(url);
    // No bitmap gives no image.
    return bitmap ? kit::Image::fromBitmap(std::move(*bitmap)) : nullptr;
}

kit::OperationQueue& NetBarListController::queue() {
    if (!queue_) queue_ = std::make_unique<kit::OperationQueue>();
    return *queue_;
}
