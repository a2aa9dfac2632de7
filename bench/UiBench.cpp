// Layout and drawing costs of a phone screen, of pictures landed where they lie, and of scrolling
// a long table.
#include <benchmark/benchmark.h>

#include "kit/foundation/RunLoop.h"
#include "kit/render/RenderSurface.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

#include <memory>
#include <vector>

using namespace kit;

namespace {

// A 375x667 screen of about 40 views: a bar with title and back button, a banner, a grid of
// eight image-and-title buttons, a few rows of labels and a tab bar.
std::shared_ptr<Window> makeScreen() {
    auto window = View::make<Window>(Rect{0, 0, 375, 667});
    window->setBackgroundColor(Color::whiteColor());
    auto bar = View::make(Rect{0, 0, 375, 64});
    bar->setBackgroundColor(Color::rgb(66, 71, 78));
    window->addSubview(bar);
    auto title = View::make<Label>(Rect{60, 20, 255, 44});
    title->setText("我的钱包");
    title->setFont(Font::named("Helvetica-Bold", 17));
    title->setTextColor(Color::whiteColor());
    title->setTextAlignment(TextAlignment::Center);
    bar->addSubview(title);
    auto back = View::make<Button>(Rect{0, 20, 50, 44});
    back->setImage(Image::named("navigationBar_back_btn"));
    bar->addSubview(back);
    auto banner = View::make<ImageView>(Rect{0, 64, 375, 150});
    banner->setImage(Image::solid(Color::rgb(30, 140, 230), {375, 150}));
    window->addSubview(banner);
    const char* names[] = {"扫一扫", "充值", "上网", "附近", "应用", "游戏", "客服", "更多"};
    for (int i = 0; i < 8; ++i) {
        auto b = View::make<Button>(Rect{(i % 4) * 93.75, 220 + (i / 4) * 90.0, 93.75, 90});
        b->setTitle(names[i]);
        b->setTitleColor(Color::darkGray());
        b->setImage(Image::named(i % 2 ? "bt_shouye_nor" : "bt_wode_nor"));
        window->addSubview(b);
    }
    for (int i = 0; i < 8; ++i) {
        auto row = View::make(Rect{0, 400 + i * 28.0, 375, 28});
        row->setBorderWidth(0.5);
        row->setBorderColor(Color::white(0.85));
        auto l = View::make<Label>(Rect{15, 0, 200, 28});
        l->setText("消费记录 " + std::to_string(i + 1));
        l->setFont(Font::systemFont(14));
        row->addSubview(l);
        auto r = View::make<Label>(Rect{215, 0, 145, 28});
        r->setText("12.50 元");
        r->setTextAlignment(TextAlignment::Right);
        r->setFont(Font::systemFont(14));
        row->addSubview(r);
        window->addSubview(row);
    }
    auto tabs = View::make(Rect{0, 618, 375, 49});
    tabs->setBackgroundColor(Color::white(0.97));
    window->addSubview(tabs);
    return window;
}

void BM_LayoutAndDrawScreenAt2x(benchmark::State& state) {
    RunLoop::main().useVirtualClock();
    auto window = makeScreen();
    RenderSurface surface({375, 667}, 2);
    for (auto _ : state) {
        window->setNeedsLayout();
        for (auto& v : window->subviews()) v->setNeedsLayout();
        surface.draw(*window);
    }
}
BENCHMARK(BM_LayoutAndDrawScreenAt2x)->Unit(benchmark::kMillisecond);

// A row of four stars as the personal centre's star-level row shows them, on a 375x667 screen at 2x.
struct StarRow {
    std::shared_ptr<Window> window = View::make<Window>(Rect{0, 0, 375, 667});
    std::vector<std::shared_ptr<ImageView>> stars;
    StarRow() {
        window->setBackgroundColor(Color::whiteColor());
        auto star = Image::named("personalcenter_rate_starfull");
        for (int i = 0; i < 4; ++i) {
            stars.push_back(View::make<ImageView>(Rect{154.3 + i * 20, 214.0, 23, 23}));
            stars.back()->setImage(star);
            window->addSubview(stars.back());
        }
    }
    // Moves the row a quarter point at a time through eight places: each place lands anew.
    void move(int step) {
        for (std::size_t i = 0; i < stars.size(); ++i)
            stars[i]->setFrame({154.3 + static_cast<double>(i) * 20 + (step % 8) * 0.25, 214.0, 23, 23});
    }
};

// A screen's second frame lands the pictures its first drew where they lie: the row is moved to a
// new place, then drawn twice (the first frame draws the stars, the second lands them).
void BM_PicturesLandedAnew(benchmark::State& state) {
    RunLoop::main().useVirtualClock();
    StarRow row;
    RenderSurface surface({375, 667}, 2);
    int step = 0;
    for (auto _ : state) {
        row.move(++step);
        surface.draw(*row.window);
        surface.draw(*row.window);
    }
}
BENCHMARK(BM_PicturesLandedAnew)->Unit(benchmark::kMicrosecond);

// Its floor: the same two frames of the row where it was landed before.
void BM_PicturesLandedBefore(benchmark::State& state) {
    RunLoop::main().useVirtualClock();
    StarRow row;
    RenderSurface surface({375, 667}, 2);
    for (int i = 0; i < 3; ++i) surface.draw(*row.window);
    for (auto _ : state) {
        row.move(0);
        surface.draw(*row.window);
        surface.draw(*row.window);
    }
}
BENCHMARK(BM_PicturesLandedBefore)->Unit(benchmark::kMicrosecond);

struct Rows : TableViewDataSource {
    int numberOfRowsInSection(TableView&, int) override { return 1000; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
        auto cell = t.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("网吧 " + std::to_string(p.row));
        return cell;
    }
};

// One frame of scrolling: move the offset, lay out the rows in view, hit-test a point.
void BM_TableScrollFrame(benchmark::State& state) {
    RunLoop::main().useVirtualClock();
    auto window = View::make<Window>(Rect{0, 0, 375, 667});
    auto table = View::make<TableView>(Rect{0, 64, 375, 603});
    auto rows = std::make_shared<Rows>();
    table->setDataSource(rows);
    window->addSubview(table);
    window->layoutIfNeeded();
    double offset = 0, step = 7;
    for (auto _ : state) {
        offset += step;
        if (offset > 44000 - 603 || offset < 0) step = -step;
        table->setContentOffset({0, offset});
        window->layoutIfNeeded();
        benchmark::DoNotOptimize(window->hitTest({100, 300}));
    }
    state.counters["liveCells"] = static_cast<double>(table->cellsCreated());
}
BENCHMARK(BM_TableScrollFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
