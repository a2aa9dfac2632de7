// One change to the settings store: the whole store is written through to disk (temp file, fsync,
// rename, fsync of the folder) before set() returns. Measured with a small store and with one
// that holds a verification photo, as a verified user's store does.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "kit/foundation/Settings.h"

namespace {
void SettingsSetOneKey(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "ovidra-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        kit::Settings store(folder + "/data");
        store.set("kUserTelPhone", "13800000000");
        store.set("kUserName", "张三");
        store.set("kUserIdCard", "110101199003071234");
        store.set("kUserGesturePassword", "01258");
        if (const auto photoBytes = state.range(0)) {
            store.set("kUserPhotoData", kit::Value(kit::Data(static_cast<std::size_t>(photoBytes), 0xa5)));
        }
        long long counter = 0;
        for (auto _ : state) store.set("kUserPassWrong", std::to_string(++counter % 5));
        if (!store.synchronize()) state.SkipWithError("the store could not be saved");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(SettingsSetOneKey)->Arg(0)->Arg(60 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
