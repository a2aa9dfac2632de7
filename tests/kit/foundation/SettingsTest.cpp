#include "kit/foundation/Settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"

using kit::Data;
using kit::Log;
using kit::Settings;
using kit::Value;

namespace fs = std::filesystem;

namespace {
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ovidra-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ + "/data";
        Log::startCapture();
    }
    void TearDown() override {
        Log::stopCapture();
        fs::remove_all(root_);
    }

    std::string file() const { return folder_ + "/settings.json"; }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void write(const std::string& path, std::string_view text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::vector<std::string> damagedFiles() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(folder_)) {
            if (e.path().filename().string().find("settings.json.damaged-") == 0) found.push_back(e.path());
        }
        return found;
    }

    // Name, inode and size of every file in the folder.
    std::set<std::tuple<std::string, ino_t, off_t>> folderState() const {
        std::set<std::tuple<std::string, ino_t, off_t>> state;
        std::error_code ec;
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
            struct stat st;
            if (::stat(it->path().c_str(), &st) == 0)
                state.emplace(it->path().filename(), st.st_ino, st.st_size);
        }
        return state;
    }

    std::string root_;
    std::string folder_;
};
}  // namespace

TEST_F(SettingsTest, ValuesKeepTheirTypesAcrossARestart) {
    Value nested(Value::Array{Value("12"), Value(Value::Dict{{"lat", Value(39.9)}, {"flag", Value(true)}})});
    {
        Settings store(folder_);
        store.set("kUserName", "张三");
        store.set("kUserPassWrong", "5");
        store.set("kUserMineBalance", 5);
        store.set("price", 0.1);
        store.set("kUserPhotoData", Value(Data{'5'}));
        store.set("kUserIdTwoCode", Value(Data{}));
        store.set("kUserArray", nested);
        store.set("empty", "");
    }
    Settings store(folder_);
    EXPECT_EQ(store.get("kUserName"), Value("张三"));
    EXPECT_EQ(store.get("kUserPassWrong"), Value("5"));
    EXPECT_EQ(store.get("kUserMineBalance"), Value(5));
    EXPECT_EQ(store.get("price"), Value(0.1));
    EXPECT_EQ(store.get("kUserPhotoData"), Value(Data{'5'}));
    EXPECT_EQ(store.get("kUserIdTwoCode"), Value(Data{}));
    EXPECT_EQ(store.get("kUserArray"), nested);
    EXPECT_EQ(store.text("empty"), "");  // the empty text is a value, not absence
    EXPECT_TRUE(store.has("empty"));
}

TEST_F(SettingsTest, TypedReadersAnswerOnlyForTheirKind) {
    Settings store(folder_);
    store.set("text", "YES");
    store.set("number", 12);
    store.set("data", Value(Data{1, 2}));
    store.set("list", Value(Value::Array{Value("dd")}));

    EXPECT_EQ(store.text("text"), "YES");
    EXPECT_EQ(store.text("number"), "12");  // numbers read as their decimal text
    EXPECT_EQ(store.text("data"), std::nullopt);
    EXPECT_EQ(store.data("data"), (Data{1, 2}));
    EXPECT_EQ(store.data("text"), std::nullopt);
    EXPECT_EQ(store.array("list"), (Value::Array{Value("dd")}));
    EXPECT_EQ(store.array("text"), std::nullopt);
    EXPECT_EQ(store.get("absent"), std::nullopt);
    EXPECT_EQ(store.text("absent"), std::nullopt);
}

TEST_F(SettingsTest, StoringNothingRemovesAndKeysAreCaseSensitive) {
    Settings store(folder_);
    store.set("kUserMac", "00:11");
    store.set("kusermac", "other");
    EXPECT_EQ(store.text("kUserMac"), "00:11");
    EXPECT_EQ(store.text("kusermac"), "other");
    EXPECT_FALSE(store.has("KUSERMAC"));

    store.set("kUserMac", Value());
    EXPECT_FALSE(store.has("kUserMac"));
    store.set("kusermac", Value::null());
    EXPECT_FALSE(store.has("kusermac"));
    store.set("kUserOrderNo", "1");
    store.remove("kUserOrderNo");
    store.remove("never there");

    Settings reopened(folder_);
    EXPECT_FALSE(reopened.has("kUserMac"));
    EXPECT_FALSE(reopened.has("kusermac"));
    EXPECT_FALSE(reopened.has("kUserOrderNo"));
}

TEST_F(SettingsTest, FileIsPrivateAndNoTemporaryIsLeftBehind) {
    const mode_t previousMask = ::umask(0);  // the modes must not depend on the caller's umask
    Settings store(folder_);
    ::umask(previousMask);
    store.set("kUserIdCard", "110101199003071234");
    struct stat st;
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename(), "settings.json") << "left behind";
    EXPECT_TRUE(kit::Json::read(read(file())));
}

// Two stores writing one folder at once (the app guards against this with its data-folder lock,
// but tools may not): each save goes through a temporary of its own, so a reader never sees a
// torn file, whichever writer's state it finds.
TEST_F(SettingsTest, ConcurrentWritersNeverLeaveATornFile) {
    Settings(folder_).set("start", 1);
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Settings store(folder_);
            for (int i = 0; i < 150; ++i) store.set("w" + std::to_string(w) + "-" + std::to_string(i), i);
            ::_exit(0);
        }
        writers.push_back(child);
    }
    int reads = 0;
    for (bool running = true; running; ++reads) {
        ASSERT_TRUE(kit::Json::read(read(file()))) << "torn after " << reads << " reads";
        running = false;
        for (pid_t w : writers) running = running || ::waitpid(w, nullptr, WNOHANG) == 0;
    }
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename(), "settings.json") << "left behind";
}

// The folder is the user's choice: one that exists keeps its mode.
TEST_F(SettingsTest, AnExistingFolderKeepsItsMode) {
    fs::create_directories(folder_);
    ::chmod(folder_.c_str(), 0750);
    Settings store(folder_);
    store.set("kUserversion", "2.0.1");
    struct stat st;
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

// A save cut short by a kill leaves its temporary file; the next start removes it, but never the
// temporary of a writer that still runs.
TEST_F(SettingsTest, OnlyTemporariesOfGoneWritersAreRemoved) {
    fs::create_directories(folder_);
    pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string abandoned = file() + ".tmp-" + std::to_string(gone) + "-0";
    const std::string live = file() + ".tmp-" + std::to_string(::getpid()) + "-999999";
    write(abandoned, "{\"format\":1,");
    write(live, "{\"format\":1,");
    Settings store(folder_);
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(live));
}

TEST_F(SettingsTest, DamagedFileIsKeptAsideReportedAndTheStoreStartsEmpty) {
    const std::string_view cases[] = {
        "{\"format\":1,\"values\":{\"kUserName\":{\"text\":\"x\"}",          // cut short
        "",                                                                  // empty
        std::string_view("\x00\x01\x02garbage", 10),                         // not text
        "[1,2]",                                                             // wrong shape
        "{\"format\":2,\"values\":{}}",                                      // unknown format
        "{\"format\":1,\"values\":{\"kUserName\":\"secret-name\"}}",         // untyped value
        "{\"format\":1,\"values\":{\"kUserPhotoData\":{\"data\":\"!!\"}}}",  // bad Base64
        "{\"format\":1,\"values\":{\"k\":{\"text\":\"a\",\"data\":\"\"}}}",  // two tags
    };
    for (std::string_view damaged : cases) {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        write(file(), damaged);
        Log::startCapture();

        Settings store(folder_);
        EXPECT_FALSE(store.has("kUserName")) << damaged;
        auto aside = damagedFiles();
        ASSERT_EQ(aside.size(), 1u) << damaged;
        EXPECT_EQ(read(aside[0]), damaged);
        EXPECT_TRUE(Log::capturedContains("kept it as " + aside[0])) << damaged;
        EXPECT_FALSE(Log::capturedContains("secret-name"));

        store.set("kUserOnlyRunOne", "YES");  // a fresh file; the damaged one stays untouched
        EXPECT_EQ(read(aside[0]), damaged);
        EXPECT_EQ(Settings(folder_).text("kUserOnlyRunOne"), "YES");
    }
}

TEST_F(SettingsTest, FailedSaveIsReportedWithoutTheValueAndRetriedBySynchronize) {
    Settings store(folder_);
    store.set("kUserName", "before");
    // The next save cannot write its file (as on a full disk); root is not stopped by modes.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit tiny = previous;
    tiny.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    Log::startCapture();
    store.set("kUserloginPassWord", "hunter2-secret");
    EXPECT_TRUE(Log::capturedContains("could not save"));
    EXPECT_FALSE(Log::capturedContains("hunter2-secret"));
    EXPECT_EQ(store.text("kUserloginPassWord"), "hunter2-secret");  // kept in memory
    EXPECT_FALSE(store.synchronize());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    EXPECT_FALSE(Settings(folder_).has("kUserloginPassWord"));  // the old file is intact
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename(), "settings.json") << "left behind";

    EXPECT_TRUE(store.synchronize());
    Settings reopened(folder_);
    EXPECT_EQ(reopened.text("kUserloginPassWord"), "hunter2-secret");
    EXPECT_EQ(reopened.text("kUserName"), "before");
    for (const auto& line : Log::captured()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(SettingsTest, StandardStoreFollowsTheFolderItIsPointedAt) {
    Settings& standard = Settings::openStandard(folder_);
    EXPECT_EQ(&standard, &Settings::standard());
    standard.set("kUserversion", "2.0.1");
    EXPECT_EQ(Settings(folder_).text("kUserversion"), "2.0.1");

    const std::string second = root_ + "/second";
    Settings::openStandard(second);
    EXPECT_FALSE(Settings::standard().has("kUserversion"));
    EXPECT_EQ(Settings::standard().folderPath(), second);
}

TEST(SettingsDefaultFolder, ComesFromTheEnvironment) {
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v) {
            ::setenv(name, v->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    const auto data = saved("OVIDRA_DATA"), home = saved("HOME");
    ::setenv("OVIDRA_DATA", "/somewhere/data", 1);
    EXPECT_EQ(Settings::defaultFolder(), "/somewhere/data");
    ::unsetenv("OVIDRA_DATA");
    ::setenv("HOME", "/home/tester", 1);
    EXPECT_EQ(Settings::defaultFolder(), "/home/tester/.local/share/ovidra");
    restore("OVIDRA_DATA", data);
    restore("HOME", home);
}

// A writer killed at any moment leaves a file that parses and holds the state after some complete
// change: each round a child process sets counter=i, then mirror=i, over and over until it is
// killed. A large fixed value makes each save long enough for a kill to land inside it. (bench/
// SettingsKillRun does the same a few hundred times at random moments.)
TEST_F(SettingsTest, KilledWriterAlwaysLeavesACompleteEarlierState) {
    constexpr int kKillRounds = 24;
    const Data ballast(16 * 1024, 0x5a);
    long long previous = 0;
    for (int round = 0; round < kKillRounds; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            Settings store(folder_);
            store.set("ballast", Value(ballast));
            // From the last complete pair: a round killed between the two sets left the counter one
            // ahead, and counting on from it would put the counter two ahead of the mirror.
            long long start = store.get("mirror").value_or(Value(0)).intValue();
            for (long long i = start + 1; i < start + 100000; ++i) {
                store.set("counter", i);
                store.set("mirror", i);
                char done = 1;
                if (::write(pipeFds[1], &done, 1) != 1) break;
            }
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        // Round 0 kills the child while it may still be opening the store; the others after a
        // few completed changes: at once, or the moment the folder shows that a save has begun
        // writing, which is where a store without atomic replacement tears its file.
        const int completed = round % 3;
        for (int n = 0; n < completed; ++n) {
            char done;
            ASSERT_EQ(::read(pipeFds[0], &done, 1), 1);
        }
        if (round % 2 == 1) {
            const auto before = folderState();
            for (int spin = 0; spin < 1'000'000 && folderState() == before; ++spin) {
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);

        if (!fs::exists(file())) {
            ASSERT_EQ(previous, 0) << "the file vanished in round " << round;
            continue;
        }
        ASSERT_TRUE(kit::Json::read(read(file()))) << "round " << round;
        Log::startCapture();
        Settings store(folder_);
        EXPECT_TRUE(Log::captured().empty()) << "round " << round;
        EXPECT_TRUE(damagedFiles().empty());

        const long long counter = store.get("counter").value_or(Value()).intValue();
        const long long mirror = store.get("mirror").value_or(Value()).intValue();
        EXPECT_TRUE(counter == mirror || counter == mirror + 1) << counter << " " << mirror;
        EXPECT_GE(mirror, previous + completed) << "a completed change was lost in round " << round;
        EXPECT_EQ(store.data("ballast"), ballast);
        previous = mirror;
    }
    EXPECT_GT(previous, 0);
}

// A launch sets and clears run flags in a burst; the file is written once for all of them, and not
// at all when they end as the file already says.
TEST_F(SettingsTest, ABatchWritesTheFileOnceWhenItEndsAndNotAtAllWhenNothingChanged) {
    auto& store = Settings::openStandard(folder_);
    {
        Settings::WriteBatch batch;
        store.set("kUserOnlyRunOne", "YES");
        {
            Settings::WriteBatch inner;
            store.set("kUserforgetPassWordState", "NO");
        }
        store.set("note", "1");
        EXPECT_EQ(store.fileWrites(), 0);
        EXPECT_FALSE(fs::exists(file()));
        EXPECT_EQ(store.text("note"), "1");
    }
    EXPECT_EQ(store.fileWrites(), 1);
    EXPECT_EQ(Settings(folder_).text("kUserOnlyRunOne"), "YES");
    {
        Settings::WriteBatch batch;
        store.remove("kUserOnlyRunOne");
        store.set("kUserOnlyRunOne", "YES");
        store.remove("never stored");
    }
    EXPECT_EQ(store.fileWrites(), 1);
    store.set("note", "2");  // outside a batch every change is written through
    EXPECT_EQ(store.fileWrites(), 2);
    EXPECT_EQ(Settings(folder_).text("note"), "2");
}
