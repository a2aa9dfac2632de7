// Reading a venue-list reply: the largest reply a screen parses while the user scrolls.
#include <benchmark/benchmark.h>

#include <string>

#include "kit/foundation/Json.h"

namespace {
// About 5 KB: the envelope and 50 venue entries of the shape the list pages receive.
std::string venueListReply() {
    std::string body = R"({"state":1,"message":"获取成功","count":50,"list":[)";
    for (int i = 0; i < 50; ++i) {
        if (i) body += ',';
        body += R"({"id":")" + std::to_string(1000 + i) + R"(","name":"星空网咖)" + std::to_string(i) +
                R"(","addr":"东城区光明路)" + std::to_string(i) + R"(号","lng":116.40)" +
                std::to_string(i % 10) + R"(,"lat":39.9)" + std::to_string(i % 10) + R"(,"dist":)" +
                std::to_string(i * 37) + "}";
    }
    body += "]}";
    return body;
}

void JsonReadVenueList(benchmark::State& state) {
    const std::string body = venueListReply();
    const kit::Data bytes(body.begin(), body.end());
    for (auto _ : state) {
        auto value = kit::Json::read(bytes);
        benchmark::DoNotOptimize(value);
        if (!value || (*value)["list"].count() != 50) state.SkipWithError("the reply did not parse");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["reply_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(JsonReadVenueList);
}  // namespace

BENCHMARK_MAIN();
