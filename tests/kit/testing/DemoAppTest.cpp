/*
 * Drives the demo app end to end through kit::testing::Simulator and its Driver. The Driver finds
 * views by their visible text, taps them and types into them, and reports the top screen's class,
 * the visible alert and the HUD text. It also moves a virtual clock forward, so the save delay
 * passes without real waiting. The fixture launches a fresh DemoDelegate for each test.
 * sim.settings() reads what the app stored and seeds notes before a screen loads them; the last
 * test shows that a relaunch keeps those settings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/foundation/ImageCodec.h"
#include "kit/testing/Simulator.h"

#include "DemoApp.h"

namespace {

class DemoAppTest : public ::testing::Test {
protected:
    // ASSERT inside SetUp ends the test at once if the launch fails.
    void SetUp() override { ASSERT_TRUE(sim.launch(std::make_shared<demo::DemoDelegate>())); }
    kit::testing::Simulator sim;
    // Declared after sim, so it is bound only once the simulator exists; swapping the two members
    // would bind it first.
    kit::testing::Driver& d = sim.driver();
};

TEST_F(DemoAppTest, PushTypeSaveAndComeBackWithTheHudOnTheVirtualClock) {
    EXPECT_EQ(d.topScreenClass(), "ListViewController");
    ASSERT_TRUE(d.tap("香蕉")) << d.lastError();
    EXPECT_EQ(d.topScreenClass(), "DetailViewController");
    EXPECT_FALSE(d.sees("Cherry"));  // the list is off screen now

    // An empty note is refused with a block alert; the alert covers the screen beneath.
    ASSERT_TRUE(d.tap("保存")) << d.lastError();
    // A block alert with a single title, so its button list holds only "确定".
    auto alert = d.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "温馨提示");
    EXPECT_EQ(alert->message, "备注不能为空");
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"确定"}));
    // The delete button is still in the view tree but lies under the alert, so the tap fails and
    // names the cause.
    EXPECT_FALSE(d.tap("删除"));
    EXPECT_NE(d.lastError().find("covered"), std::string::npos) << d.lastError();
    ASSERT_TRUE(d.tap("确定")) << d.lastError();  // the alert's own button, tapped on screen
    EXPECT_FALSE(d.visibleAlert());

    ASSERT_TRUE(d.tap("写点备注")) << d.lastError();
    ASSERT_TRUE(d.type("熟了吗")) << d.lastError();
    ASSERT_TRUE(d.tap("保存"));
    EXPECT_EQ(d.hudText(), "保存中");
    // Half of the save's one-second delay: the timer has not fired, so the detail screen stays on
    // top.
    d.advance(0.5);
    EXPECT_EQ(d.topScreenClass(), "DetailViewController");
    d.advance(0.5);
    EXPECT_EQ(d.hudText(), "已保存");
    EXPECT_EQ(d.topScreenClass(), "ListViewController");
    EXPECT_EQ(sim.settings().text("note.香蕉").value_or(""), "熟了吗");
    // Matches the 1.5-second life of the success HUD.
    d.advance(1.5);
    EXPECT_EQ(d.hudText(), "");
}

TEST_F(DemoAppTest, DelegateAlertAnswersByButtonTitleAndBackReturnsToTheList) {
    // Seeded before the tap so that the detail screen's viewDidLoad loads "red" into the field.
    sim.settings().set("note.Cherry", "red");
    ASSERT_TRUE(d.tap("Cherry"));
    EXPECT_TRUE(d.sees("red"));
    ASSERT_TRUE(d.tap("删除"));
    ASSERT_TRUE(d.visibleAlert());
    EXPECT_EQ(d.visibleAlert()->buttons, (std::vector<std::string>{"取消", "确定"}));
    // Fails because no button carries this title. "确定" then answers as index 1, the delete.
    EXPECT_FALSE(d.answerAlert("好的"));
    ASSERT_TRUE(d.answerAlert("确定")) << d.lastError();
    EXPECT_FALSE(sim.settings().has("note.Cherry"));
    EXPECT_FALSE(d.sees("red"));

    ASSERT_TRUE(d.tap("返回"));
    EXPECT_EQ(d.topScreenClass(), "ListViewController");
    EXPECT_FALSE(d.back());  // nothing below the root
}

TEST_F(DemoAppTest, ShotWritesAPictureOfWhatIsOnScreen) {
    ASSERT_TRUE(d.tap("苹果"));
    ASSERT_TRUE(d.tap("删除"));
    // The picture is written inside the simulator's own data folder.
    auto path = std::filesystem::path(sim.dataFolder()) / "detail.png";
    ASSERT_TRUE(d.shot(path.string())) << d.lastError();
    // When that environment variable names a folder, the shot is also copied there to be kept.
    if (const char* keep = std::getenv("OVIDRA_KEEP_SHOTS"))
        std::filesystem::copy_file(path, std::filesystem::path(keep) / "detail.png",
                                   std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(path, std::ios::binary);
    kit::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bitmap = kit::ImageCodec::decode(bytes);
    ASSERT_TRUE(bitmap);
    // With the default device the picture comes out 750 by 1334.
    EXPECT_EQ(bitmap->width, 750);
    EXPECT_EQ(bitmap->height, 1334);
}

TEST(DemoAppRelaunch, SecondRunReadsWhatTheFirstStored) {
    // A "320x568" device, which the width check further down relies on.
    kit::testing::Simulator sim(kit::testing::Simulator::Options{"320x568", {}, {}});
    sim.launch(std::make_shared<demo::DemoDelegate>());
    // Written after the first launch, so the relaunched app can only see it by reading stored
    // settings.
    sim.settings().set("note.Durian", "smelly");
    sim.relaunch(std::make_shared<demo::DemoDelegate>());
    auto& d = sim.driver();
    EXPECT_EQ(d.window()->bounds().width(), 320);
    ASSERT_TRUE(d.tap("Durian"));
    EXPECT_TRUE(d.sees("smelly"));
}

}  // namespace
