// The web view from a page's reply to its first frame: a 50-row account-history page of the
// sandbox operator, parsed, laid out and drawn at 2x on a 375x667 screen. Target: under 20 ms.
#include <benchmark/benchmark.h>

#include "kit/foundation/RunLoop.h"
#include "kit/render/RenderSurface.h"
#include "kit/ui/WebView.h"
#include "kit/ui/Window.h"
#include "sandbox/operator/OperatorLog.h"
#include "sandbox/operator/WebPages.h"

using namespace kit;

namespace {

constexpr const char* kId = "11010519491231002X";

std::string historyPage(int rows) {
    sandbox::OperatorModel model;
    for (int i = 0; i < rows; ++i) {
        model.history.push_back({kId, sandbox::HistoryKind::Purchase, 1459400000 + i * 3600LL,
                                 "购买" + std::to_string(10 + i) + "币", 10 + i});
    }
    sandbox::OperatorLog log;
    return sandbox::WebPages::serve(std::string("Public/getbuylist/idcard/") + kId, model, log)->body;
}

void BM_AccountHistoryReplyToFirstFrame(benchmark::State& state) {
    RunLoop::main().useVirtualClock();
    const std::string html = historyPage(static_cast<int>(state.range(0)));
    auto window = View::make<Window>(Rect{0, 0, 375, 667});
    auto web = View::make<WebView>(Rect{0, 64, 375, 561});
    web->setScalesPageToFit(true);
    window->addSubview(web);
    RenderSurface surface({375, 667}, 2);
    for (auto _ : state) {
        web->loadHTMLString(html, std::string("http://127.0.0.1/Public/getbuylist/idcard/") + kId);
        RunLoop::main().runUntilIdle();  // the page is shown on the loop's next turn, as a reply is
        surface.draw(*window);
        benchmark::DoNotOptimize(surface.pixels());
    }
    state.counters["page bytes"] = static_cast<double>(html.size());
}
BENCHMARK(BM_AccountHistoryReplyToFirstFrame)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
