// The chat's page load: 20 messages before a time from an account store of 10,000 messages, the
// newest page (opening the chat) and one from the middle (a pull-down far back).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/services/chat/ChatStore.h"

namespace {
void ChatStoreLoadPage(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "ovidra-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        auto opened = kit::ChatStore::open(folder + "/visitor.db");
        if (!opened) {
            state.SkipWithError("no store");
            return;
        }
        auto& store = *opened;
        std::vector<std::shared_ptr<kit::ChatMessage>> all;
        for (int i = 0; i < 10000; ++i) {
            auto& message = *all.emplace_back(std::make_shared<kit::ChatMessage>());
            message.messageId = "m" + std::to_string(i);
            message.conversationChatter = i % 10 == 9 ? "someone-else" : "customerservice";
            message.from = i % 2 ? "customerservice" : "visitor";
            message.to = i % 2 ? "visitor" : "customerservice";
            message.timestamp = 1700000000000LL + i * 1000LL;
            message.deliveryState = kit::ChatDeliveryState::Delivered;
            kit::ChatMessageBody body;
            body.text = "您好，请问怎么换照片？第 " + std::to_string(i) + " 条";
            message.messageBodies.push_back(body);
        }
        if (!store->save(all)) {
            state.SkipWithError("the store could not be filled");
            return;
        }
        const std::int64_t before = state.range(0) ? 1700000000000LL + 5000 * 1000LL : INT64_MAX;
        for (auto _ : state) {
            auto page = store->messagesBefore("customerservice", before, 20);
            benchmark::DoNotOptimize(page);
            if (page.size() != 20) state.SkipWithError("short page");
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(ChatStoreLoadPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
