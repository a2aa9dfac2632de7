// The venue screens' photo reads, on the screens' own queues: a photo host that hangs holds up
// nothing but its own photos, and a photo that cannot be read at all is the placeholder.
#include <gtest/gtest.h>

#include <atomic>

#include "base/QQViewController.h"
#include "directory/NetBarDetailViewCell.h"
#include "directory/NetBarDetailViewController.h"
#include "directory/NetBarTableView.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/ThreadAllowance.h"
#include "kit/net/HttpSession.h"
#include "kit/net/ImageLoader.h"
#include "kit/net/Reachability.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "sandbox/operator/OperatorServer.h"
#include "support/OperatorSandbox.h"
#include "support/SilentHost.h"

#include "src/app/ScreenHostApp.h"

namespace {

constexpr const char* kIndex = "Appapi/GetStoreInfo/index";
constexpr const char* kPlaceholder = "pic_wangbabeijing_nor";

class Home : public QQViewController {
public:
    std::string className() const override { return "Home"; }
    void viewDidLoad() override { addNavBarWithTitle("首页", false, false, false, {}); }
};

class VenuePhotoReadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Config::shared().loadFromArgs(0, nullptr);
        kit::Reachability::setOverride(kit::Reachability::Status::ViaWiFi);
        server_ = testsupport::startOperator();
        ASSERT_TRUE(server_);
        ASSERT_TRUE(photoHost_.ok());
        sim_ = std::make_unique<kit::testing::Simulator>(kit::testing::Simulator::Options{"375x667", {}, {}});
        host_ = std::make_shared<testhost::ScreenHostApp>([] { return std::make_shared<Home>(); });
        ASSERT_TRUE(sim_->launch(host_));
    }
    void TearDown() override {
        kit::ThreadAllowance::limitPools(std::nullopt);
        sim_.reset();
        if (server_) server_->stop();
        server_.reset();
        kit::RunLoop::main().runUntil([] { return kit::HttpSession::shared().requestsInFlight() == 0; }, 5);
        kit::Reachability::setOverride(std::nullopt);
        kit::Config::shared().loadFromArgs(0, nullptr);
    }
    kit::testing::Driver& d() { return sim_->driver(); }

    // Opens a venue list whose `count` venues have their door photos on the host that hangs.
    std::shared_ptr<NetBarTableView> openList(int count) {
        kit::Value::Array venues;
        for (int i = 1; i <= count; ++i)
            venues.push_back(
                kit::Value::Dict{{"cybercafeCode", "NB" + std::to_string(100000 + i)},
                                 {"storeName", "网吧" + std::to_string(i)},
                                 {"lowRate", "5"},
                                 {"highRate", "8"},
                                 {"coordinateAddress", "中关村大街" + std::to_string(i) + "号"},
                                 {"doorplate", photoHost_.url("/door/" + std::to_string(i) + ".png")}});
        server_->script().queue(
            kIndex,
            sandbox::ScriptedReply::json(kit::Json::write(kit::Value::Dict{{"state", 1}, {"list", venues}})));
        auto list = std::make_shared<NetBarTableView>();
        list->setCity("299");
        host_->nav->push(list, false);
        EXPECT_TRUE(d().waitFor([&] { return static_cast<int>(list->productList().size()) == count; }));
        d().runUntilIdle();
        return list;
    }
    static int withPhoto(const NetBarListController& list) {
        int count = 0;
        for (const auto& record : list.productList()) count += record->image != nullptr;
        return count;
    }

    testsupport::SilentHost photoHost_;
    std::unique_ptr<sandbox::OperatorServer> server_;
    std::unique_ptr<kit::testing::Simulator> sim_;
    std::shared_ptr<testhost::ScreenHostApp> host_;
};

// Twenty rows shown, twenty door photos asked of a host that never answers: the list's queue reads
// a few at a time, other background work goes on meanwhile, and a list that goes (replaced by the
// next query's) lets go of its reads and never sends the rest.
TEST_F(VenuePhotoReadsTest, AHostThatNeverAnswersHoldsUpOnlyItsOwnPhotos) {
    auto list = openList(20);
    for (int row = 0; row < 20; ++row) list->downloadImg({0, row});
    const int atOnce = static_cast<int>(kit::OperationQueue::kMaxConcurrentOperations);
    ASSERT_TRUE(d().waitFor([&] { return photoHost_.connections() >= atOnce; }));

    std::atomic<bool> ran{false};
    kit::BackgroundQueue::async([&] { ran = true; });
    ASSERT_TRUE(d().waitFor([&] { return ran.load(); }));
    d().runUntilIdle();
    EXPECT_EQ(withPhoto(*list), 0) << "it ran while every read still hung";
    EXPECT_EQ(photoHost_.connections(), atOnce);

    std::weak_ptr<NetBarTableView> gone = list;
    host_->nav->pop(false);
    list.reset();
    d().runUntilIdle();
    ASSERT_TRUE(gone.expired());
    EXPECT_TRUE(kit::BackgroundQueue::waitUntilIdle(kit::ImageLoader::kDownloadTimeOutSeconds / 3));
    EXPECT_EQ(photoHost_.openConnections(), 0) << "its reads let go";
    EXPECT_EQ(photoHost_.connections(), atOnce) << "the reads that waited never went out";
}

// With no thread to read on, the list's rows and the detail's photos show the placeholder, and the
// screens go on.
TEST_F(VenuePhotoReadsTest, WithoutAThreadToReadOnAPhotoIsThePlaceholder) {
    kit::ThreadAllowance::limitPools(0);
    auto list = openList(3);
    ASSERT_TRUE(d().waitFor([&] { return withPhoto(*list) == 3; }));
    for (const auto& record : list->productList()) EXPECT_EQ(record->image, kit::Image::named(kPlaceholder));
    EXPECT_EQ(photoHost_.connections(), 0);

    const std::string code = server_->withModel([](sandbox::OperatorModel& model) {
        return model.venues.empty() ? "" : model.venues.front().cybercafeCode;
    });
    auto detail = std::make_shared<NetBarDetailViewController>();
    detail->setCafeCode(code);
    host_->nav->push(detail, false);
    ASSERT_TRUE(d().waitFor([&] { return detail->photosMissing() == 0; }));
    d().runUntilIdle();
    EXPECT_EQ(d().topScreenClass(), "NetBarDetailViewController");
    auto cell = std::dynamic_pointer_cast<NetBarDetailViewCell>(
        detail->DetailtableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->faceImage->image(), kit::Image::named(kPlaceholder));
}

}  // namespace
