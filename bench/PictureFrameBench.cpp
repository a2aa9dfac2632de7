// Frames with pictures in them, each beside its floor (the same frame drawn with the same
// libraries by a program that does the least it can), measured in one run, alternating, as CPU
// time; prints the medians and their ratio. Absolute times on a shared machine swing, the ratio
// much less.
//
//   bench_PictureFrameBench [frames]     (default 300 of each)
//
// 1. One scroll frame of the venue list (480 venues, door photos 360x270 shown 90x68 points) at
//    2x. Floor: the same table whose photos were scaled to the shown size once, beforehand.
//    Target: 4 ms a frame.
// 2. The home tab at 2x, as the app shows it after start-up (against the sandbox operator).
//    Floor: a blank frame with one line of text. Target: 1.5 ms a frame.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Measure.h"
#include "SandboxedApp.h"
#include "directory/NetBarTableViewCell.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/net/HttpSession.h"
#include "kit/net/Reachability.h"
#include "kit/render/RenderSurface.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/ImageDrawing.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"
#include "sandbox/operator/OperatorServer.h"
#include "sandbox/operator/PictureMaker.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs `app` and `floor` alternately `frames` times each and prints the medians (ms) and ratio.
void compare(const char* what, int frames, double targetMs, const std::function<void()>& app,
             const std::function<void()>& floor) {
    for (int i = 0; i < 10; ++i) {  // warm caches on both sides
        app();
        floor();
    }
    std::vector<double> a, f;
    for (int i = 0; i < frames; ++i) {
        const double t0 = bench::processCpuMs();
        app();
        const double t1 = bench::processCpuMs();
        floor();
        const double t2 = bench::processCpuMs();
        a.push_back(t1 - t0);
        f.push_back(t2 - t1);
    }
    const double ma = median(a), mf = median(f);
    std::printf("%s\n  app   %.3f ms a frame (median of %d, target %.1f ms)\n  floor %.3f ms\n  ratio %.2f\n",
                what, ma, frames, targetMs, mf, mf > 0 ? ma / mf : 0.0);
}

// --- 1. The venue list ----------------------------------------------------------------------------

// The rows as the venue list builds them once every door photo has arrived.
class VenueRows : public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    explicit VenueRows(std::vector<std::shared_ptr<kit::Image>> photos) : photos_(std::move(photos)) {}
    int numberOfRowsInSection(kit::TableView&, int) override { return 480; }
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override {
        return NetBarTableViewCell::kRowHeight;
    }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                              kit::IndexPath p) override {
        auto cell =
            std::dynamic_pointer_cast<NetBarTableViewCell>(table.dequeueReusableCellWithIdentifier("Cell"));
        if (!cell) cell = std::make_shared<NetBarTableViewCell>(kit::TableViewCellStyle::Subtitle, "Cell");
        NetBarRecord record;
        record.lowRate = kit::Value("5");
        record.highRate = kit::Value("8");
        cell->nameLabel()->setText("星河网咖" + std::to_string(p.row + 1));
        cell->cellImage()->setImage(photos_[p.row % photos_.size()]);
        cell->placeLabel()->setText("北京市海淀区中关村大街" + std::to_string(p.row + 1) + "号");
        cell->priceLabel()->setAttributedText(NetBarTableViewCell::priceText(record));
        auto button = cell->NetBarButton();
        button->setHidden(false);
        button->setTitle(std::to_string(350 + p.row) + "m");
        return cell;
    }

private:
    std::vector<std::shared_ptr<kit::Image>> photos_;
};

struct VenueList {
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::TableView> table;
    std::shared_ptr<VenueRows> rows;
    double offset = 0, step = 9;

    explicit VenueList(std::vector<std::shared_ptr<kit::Image>> photos) {
        window = kit::View::make<kit::Window>(kit::Rect{0, 0, 375, 667});
        window->setBackgroundColor(kit::Color::whiteColor());
        table = kit::View::make<kit::TableView>(kit::Rect{0, 99, 375, 567});
        rows = std::make_shared<VenueRows>(std::move(photos));
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        window->layoutIfNeeded();
    }
    void frame(kit::RenderSurface& surface) {
        offset += step;
        if (offset > 480 * NetBarTableViewCell::kRowHeight - 567 || offset < 0) step = -step;
        table->setContentOffset({0, offset});
        surface.draw(*window);
    }
};

void venueList(int frames) {
    // Ten venues' door photos as the list receives them: 360x270 pictures at 2 pixels a point.
    std::vector<std::shared_ptr<kit::Image>> received, scaledOnce;
    for (int k = 0; k < 10; ++k) {
        const auto png = sandbox::PictureMaker::venuePhoto("NB" + std::to_string(100000 + k), 0);
        auto photo = kit::Image::fromData(kit::Data(png.begin(), png.end()), 2);
        received.push_back(photo);
        // The floor's copy: drawn at the shown size (90x68 points at 2x) once.
        auto small = kit::ImageDrawing::render(*photo, {180, 136});
        scaledOnce.push_back(kit::Image::fromBitmap(small->bitmap(), 2));
    }
    VenueList app(received), floor(scaledOnce);
    kit::RenderSurface appSurface({375, 667}, 2), floorSurface({375, 667}, 2);
    compare(
        "venue list, one scroll frame at 2x (480 venues)", frames, 4, [&] { app.frame(appSurface); },
        [&] { floor.frame(floorSurface); });
}

// --- 2. The home tab ------------------------------------------------------------------------------

void homeTab(int frames) {
    auto server = benchapp::startOperator("home tab");
    if (!server) return;
    {
        kit::testing::Simulator sim({"375x667", {}, {}});
        benchapp::launchReturningUser(sim);
        kit::Window& home = *sim.window();
        auto blank = benchapp::blankFrame();
        kit::RenderSurface appSurface({375, 667}, 2), floorSurface({375, 667}, 2);
        compare(
            "home tab, one frame at 2x", frames, 1.5, [&] { appSurface.draw(home); },
            [&] { floorSurface.draw(*blank); });
    }
    server->stop();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    kit::RunLoop::main().useVirtualClock();
    venueList(frames);
    homeTab(frames);
    return 0;
}
