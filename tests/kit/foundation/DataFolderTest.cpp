#include "kit/foundation/DataFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

    std::string root_;
    std::string folder_;
};

// A second process on the same folder is refused while the first runs, and the first loses none
// of what it writes meanwhile.
TEST_F(DataFolderTest, ASecondProcessIsRefusedAndTheFirstLosesNothing) {
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        auto held = kit::DataFolder::claim(folder_);
        if (!held) ::_exit(3);
        kit::Settings store(folder_);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(4);
        for (int i = 0; i < 300; ++i) store.set("first-" + std::to_string(i), i);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    auto second = kit::DataFolder::claim(folder_);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("in use by another Ovidra (process " + std::to_string(first) + ")"),
              std::string::npos)
        << second.error();

    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        kit::DataFolder::holdClaimsUntilExit();
        if (!kit::DataFolder::claim(folder_)) ::_exit(3);  // the claim's object goes at once
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(4);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_FALSE(kit::DataFolder::claim(folder_)) << "a second app started while the first was still ending";
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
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
