#pragma once

#include <memory>
#include <string>
#include <vector>

#include "directory/NetBarTableViewCell.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

// What the venue list and the venue search results share: a list of venues fetched page by page
// (the first page on load, a fresh first page on a pull-down, the next page on a pull-up), the
// rows with their door photos, and a tap on a row opening the venue's detail.
//
// One page request is out at a time. A pull-down drops a pull-up that is still waiting or under
// way (its answer never arrives); a pull-up while a pull-down is waiting does nothing, because the
// fresh first page replaces the rows anyway. Only the answer to a pull-down replaces the rows, so
// a pull-down that failed leaves the next pull-up appending as usual.
class NetBarListController : public kit::ViewController,
                             public kit::TableViewDataSource,
                             public kit::TableViewDelegate,
                             public kit::HttpRequestDelegate {
public:
    static constexpr int kRequestTag = 100;
    static constexpr double kPullDownDelay = 1.0;
    static constexpr double kPullUpDelay = 0.1;

    ~NetBarListController() override;

    const std::vector<std::shared_ptr<NetBarRecord>>& productList() const { return productList_; }
    // The "list" of the last successful reply.
    const kit::Value& info() const { return info_; }
    // A pull-down's first page is on its way: its answer will replace the rows.
    bool isupdate() const { return pending_ == Load::Refresh; }
    const std::shared_ptr<kit::TableView>& tableView() const { return tableView_; }

    void viewDidLoad() override;
    void setupRefresh();
    void headerRereshing();
    void footerRereshing();

    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;

    // Fetches the row's door photo; the row shows the placeholder until it arrives.
    void downloadImg(kit::IndexPath path);
    // The picture at an address, read whole on the calling thread (work for queue()); nothing
    // when any step fails.
    static std::shared_ptr<kit::Image> imageFromURLString(const std::string& url);
    // The screen's own queue for photo downloads, made on first use.
    kit::OperationQueue& queue();

    int numberOfRowsInSection(kit::TableView&, int) override { return static_cast<int>(productList_.size()); }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override {
        return NetBarTableViewCell::kRowHeight;
    }
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

protected:
    struct Style {
        std::string loadLog;     // written once the view loaded
        double tableTop;         // the table's y
        double tableBottomGap;   // screen height minus this is the table's height, from its top
        bool clearBackground;
        bool hudBeforeRefresh;   // the HUD shows before (or after) the pull controls are made
        const char* pullUpLog;
        const char* failedText;  // the alert of a failed request
        bool reusesCells;
    };
    // The subclass's look and words, and its page request (null when nothing was sent).
    virtual Style style() const = 0;
    virtual std::shared_ptr<kit::HttpRequest> requestPage(const std::string& pageRow) = 0;
    virtual bool showsDistance() const { return false; }
    virtual void didReceiveList(const kit::Value&) {}
    // The distance button of row `row` was tapped.
    virtual void LocationPress(int row) { (void)row; }

private:
    enum class Load { None, First, Refresh, More };
    void load(Load kind, const std::string& pageRow);
    void endRefreshing();
    void finish(kit::HttpRequest& request);

    std::vector<std::shared_ptr<NetBarRecord>> productList_;
    kit::Value info_;
    std::shared_ptr<kit::TableView> tableView_;
    Load pending_ = Load::None;
    std::shared_ptr<kit::HttpRequest> request_;
    unsigned ticket_ = 0;  // the pull whose delayed request may still go out
    std::unique_ptr<kit::OperationQueue> queue_;
};
