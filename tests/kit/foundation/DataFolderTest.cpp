#include "kit/foundation/DataFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "kit/foundation/Settings.h"

namespace fs = std::filesystem;

namespace {
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ovidra-datafolder-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ + "/a/b/data";
    }
    void TearDown() override { fs::remove_all(root_); }

    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    // A first app in a process of its own: `hold` runs there (false: the process fails), then it
    // waits for finishFirst(), runs `then` and ends. Its process id once `hold` has run; 0 when it
    // failed.
    pid_t startFirst(const std::function<bool()>& hold, const std::function<void()>& then = {}) {
        if (::pipe(ready_) != 0 || ::pipe(go_) != 0) return 0;
        const pid_t first = ::fork();
        if (first == 0) {
            if (!hold()) ::_exit(3);
            char byte = 1;
            if (::write(ready_[1], &byte, 1) != 1 || ::read(go_[0], &byte, 1) != 1) ::_exit(4);
            if (then) then();
            ::_exit(0);
        }
        char byte = 0;
        return first > 0 && ::read(ready_[0], &byte, 1) == 1 ? first : 0;
    }
    // Lets the first app go on and waits for its end; whether it ended well.
    bool finishFirst(pid_t first) {
        char byte = 1;
        int status = 0;
        const bool ended = ::write(go_[1], &byte, 1) == 1 && ::waitpid(first, &status, 0) == first;
        for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) ::close(fd);
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string root_;
    std::string folder_;
    int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
};

// A second process on the same folder is refused while the first runs, and the first loses none
// of what it writes meanwhile.
TEST_F(DataFolderTest, ASecondProcessIsRefusedAndTheFirstLosesNothing) {
    std::shared_ptr<kit::DataFolder> held;
    std::unique_ptr<kit::Settings> store;
    const pid_t first = startFirst(
        [&] {
            auto claimed = kit::DataFolder::claim(folder_);
            if (!claimed) return false;
            held = *claimed;
            store = std::make_unique<kit::Settings>(folder_);
            return true;
        },
        [&] {
            for (int i = 0; i < 300; ++i) store->set("first-" + std::to_string(i), i);
        });
    ASSERT_GT(first, 0);

    auto second = kit::DataFolder::claim(folder_);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("in use by another Ovidra (process " + std::to_string(first) + ")"),
              std::string::npos)
        << second.error();

    ASSERT_TRUE(finishFirst(first));
    kit::Settings after(folder_);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(after.text("first-" + std::to_string(i)), std::to_string(i));

    // The first process has ended (a kill would do the same): the folder is free again.
    auto third = kit::DataFolder::claim(folder_);
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ((*third)->path(), folder_);
}

// The app's run returns before its workers and transfers have stopped: a claim held until the end
// of the process keeps a second app out until then, though its DataFolder has gone.
TEST_F(DataFolderTest, AClaimHeldUntilExitOutlivesItsObject) {
    const pid_t first = startFirst([&] {
        kit::DataFolder::holdClaimsUntilExit();
        return static_cast<bool>(kit::DataFolder::claim(folder_));  // the claim's object goes at once
    });
    ASSERT_GT(first, 0);
    EXPECT_FALSE(kit::DataFolder::claim(folder_)) << "a second app started while the first was still ending";
    ASSERT_TRUE(finishFirst(first));
    EXPECT_TRUE(kit::DataFolder::claim(folder_)) << "the claim goes with the process";
}

TEST_F(DataFolderTest, NewFoldersArePrivateAndExistingOnesKeepTheirMode) {
    {
        auto made = kit::DataFolder::claim(folder_ + "/");
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ((*made)->path(), folder_);
    }
    EXPECT_EQ(modeOf(root_ + "/a"), 0700u);
    EXPECT_EQ(modeOf(folder_), 0700u);
    EXPECT_EQ(modeOf(folder_ + "/" + kit::DataFolder::kLockFileName), 0600u);

    ASSERT_EQ(::chmod(folder_.c_str(), 0750), 0);
    ASSERT_TRUE(kit::DataFolder::claim(folder_));
    EXPECT_EQ(modeOf(folder_), 0750u);
}

// A kill between a durable write and its rename leaves the temporary (the chat's visitor password
// among them) for ever unless the next start removes it: the claim removes those of writers that
// are gone, in the folder and below it, and leaves every other file, a live writer's temporary too.
TEST_F(DataFolderTest, AClaimRemovesTheTemporariesOfKilledWritersAnywhereInTheFolder) {
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = ".tmp-" + std::to_string(gone) + "-";
    const std::string live = ".tmp-" + std::to_string(::getpid()) + "-";
    struct Case {
        std::string file;
        bool removed;
    };
    const Case cases[] = {
        {"chat-visitor-password" + dead + "0", true},
        {"vendor-identifier" + dead + "17", true},
        {"chat/me-files/a.jpg" + dead + "3", true},
        {"vendor-identifier" + live + "0", false},
        {"chat-visitor-password", false},
        {"notes.tmp-later", false},
        {"chat/me-files/a.jpg" + dead + "3x", false},
        {dead + "0", false},
    };
    for (const auto& c : cases) {
        fs::create_directories(fs::path(folder_ + "/" + c.file).parent_path());
        std::FILE* f = std::fopen((folder_ + "/" + c.file).c_str(), "w");
        ASSERT_TRUE(f) << c.file;
        std::fclose(f);
    }
    ASSERT_TRUE(kit::DataFolder::claim(folder_));
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder_ + "/" + c.file), !c.removed) << c.file;
}

// Every path the app stores follows from the data folder's, so a relative one would be stored
// relative to the directory this run started in: the claim holds the folder by its absolute path.
TEST_F(DataFolderTest, ARelativeFolderIsHeldByItsAbsolutePath) {
    const fs::path before = fs::current_path();
    fs::current_path(root_);
    const std::string absolute = (fs::current_path() / "a" / "b" / "data").string();
    auto claimed = kit::DataFolder::claim("./a/../a/b/data/");
    std::error_code ec;
    fs::current_path(before, ec);
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ((*claimed)->path(), absolute);
}

TEST_F(DataFolderTest, FoldersOthersCanWriteOrThatAreNoFoldersAreRefused) {
    fs::create_directories(folder_);
    for (mode_t mode : {0770u, 0702u, 0777u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(folder_.c_str(), mode), 0);
        auto claimed = kit::DataFolder::claim(folder_);
        ASSERT_FALSE(claimed);
        EXPECT_NE(claimed.error().find("can be written by other users"), std::string::npos)
            << claimed.error();
        EXPECT_EQ(modeOf(folder_), mode);  // refused, not changed behind the user's back
    }
    const std::string file = root_ + "/plain-file";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fclose(f);
    }
    auto claimed = kit::DataFolder::claim(file);
    ASSERT_FALSE(claimed);
    EXPECT_NE(claimed.error().find("is not a folder"), std::string::npos) << claimed.error();
}
}  // namespace
