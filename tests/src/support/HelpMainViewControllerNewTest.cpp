// The help screen: its column of buttons built from the FAQ resource, the chosen group's questions
// folding open to their answers, and "在线客服" opening the chat.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "SupportFixture.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Config.h"
#include "kit/render/Renderer.h"
#include "kit/ui/Image.h"
#include "support/ChatViewController.h"
#include "support/EMIMHelper.h"
#include "support/HelpList.h"
#include "support/HelpMainViewControllerNew.h"
#include "support/ScreenShot.h"

namespace {

class HelpScreenTest : public support_test::SupportFixture {
protected:
    void TearDown() override {
        kit::Bundle::main().setResourceDir({});
        kit::Image::clearCache();
        SupportFixture::TearDown();
    }

    std::shared_ptr<HelpMainViewControllerNew> openFromHome() {
        launch();
        tap("客服");
        auto help = std::dynamic_pointer_cast<HelpMainViewControllerNew>(rootStack()->topViewController());
        EXPECT_TRUE(help) << driver().topScreenClass();
        return help;
    }
    std::shared_ptr<kit::Button> button(HelpMainViewControllerNew& help, int tag) {
        return std::dynamic_pointer_cast<kit::Button>(help.view()->viewWithTag(tag));
    }
    // The question headers of the list on show, top first.
    std::vector<std::string> questionsShown(HelpMainViewControllerNew& help) {
        std::vector<std::string> out;
        for (int s = 0; s < help.tableView()->numberOfSections(); ++s)
            out.push_back(help.dataSource()[static_cast<std::size_t>(s)].title);
        return out;
    }
    // Taps the header of question `s`.
    void unfold(HelpMainViewControllerNew& help, int s) {
        layout();
        auto* header = help.tableView()->viewWithTag(s + 10).get();
        ASSERT_NE(header, nullptr) << "no header for question " << s;
        ASSERT_TRUE(driver().tap(header)) << driver().lastError();
        driver().advance(1);  // a second tap on the spot is a tap of its own, not a double tap
        layout();
    }
    static std::vector<std::string> questionsOf(int group) {
        std::vector<std::string> out;
        const auto groups = HelpList::groups();
        const kit::Value& list = groups.at(static_cast<std::size_t>(group))[HelpList::kLevelTwo];
        for (std::size_t i = 0; i < list.count(); ++i) out.push_back(HelpList::text(list.at(i), HelpList::kLeveTwoName));
        return out;
    }
};

}  // namespace

TEST_F(HelpScreenTest, HomeTabOpensItOnTheFirstGroupWithTheColumnFillingTheView) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        auto help = openFromHome();
        ASSERT_TRUE(help);
        EXPECT_EQ(help->titleLabel()->text(), "客服");

        const auto groups = HelpList::groups();
        ASSERT_EQ(groups.size(), 5u);  // six buttons, the most the column has pictures for
        const double H = help->view()->bounds().height();
        const double W = help->view()->bounds().width();
        for (int tag = 1; tag <= 6; ++tag) {
            auto b = button(*help, tag);
            ASSERT_TRUE(b) << tag;
            EXPECT_EQ(b->title(), tag == 1 ? "在线客服" : HelpList::text(groups[tag - 2], HelpList::kLevelOneName));
            EXPECT_DOUBLE_EQ(b->frame().width(), W * 0.25 + 0.1);
            // The first group is chosen (white); the chat button stays grey until touched.
            EXPECT_EQ(b->isSelected(), tag == 2) << tag;
            EXPECT_EQ(b->backgroundColor(), tag == 2 ? kit::Color::whiteColor()
                                                     : kit::Color::groupTableViewBackgroundColor());
        }
        EXPECT_DOUBLE_EQ(button(*help, 1)->frame().y(), 64);
        EXPECT_NEAR(button(*help, 6)->frame().maxY(), H, 1e-9);
        EXPECT_EQ(questionsShown(*help), questionsOf(0));
        EXPECT_EQ(help->tableView()->frame(), kit::Rect(W / 4, 64, W - W / 4, H - 64));
        for (int s = 0; s < help->tableView()->numberOfSections(); ++s)
            EXPECT_EQ(help->tableView()->numberOfRowsInSection(s), 0) << "folded";
        expectShotDraws(std::string("help_") + device);
    }
}

TEST_F(HelpScreenTest, QuestionsFoldOpenToTheirOwnAnswers) {
    auto help = openFromHome();
    ASSERT_TRUE(help);
    auto& table = *help->tableView();

    unfold(*help, 0);
    ASSERT_EQ(table.numberOfRowsInSection(0), 1);
    const std::string first = help->dataSource()[0].content;
    EXPECT_TRUE(driver().sees(first));
    // The row is as high as the answer measured in 14 points, though it is drawn in 12.
    EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath({0, 0}).height(), help->textHeight(first));
    auto used = table.cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(used);
    EXPECT_EQ(used->textLabel()->font(), kit::Font::systemFont(12));
    expectShotDraws("help_unfolded");

    // Folding gives the cell back to the pool; the next answer comes on that very cell and must
    // show its own text, not the last one's.
    unfold(*help, 0);
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    EXPECT_FALSE(driver().sees(first));
    unfold(*help, 2);
    const std::string third = help->dataSource()[2].content;
    auto cell = table.cellForRowAtIndexPath({2, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell, used) << "the answer cell is reused";
    EXPECT_EQ(cell->textLabel()->text(), third);
    EXPECT_TRUE(driver().sees(third));
    int lines = 0;
    for (const auto& view : cell->contentView()->subviews())
        if (view != cell->textLabel()) ++lines;
    EXPECT_EQ(lines, 1) << "one dividing line, not one per use";
}

// A question folds open and closed over a moment: its answer fades in and out while the questions
// below slide, and then the list stands still.
TEST_F(HelpScreenTest, AQuestionFoldsOpenAndClosedOverAMoment) {
    for (const char* device : {"375x667", "320x480"}) {
        useDevice(device);
        auto help = openFromHome();
        ASSERT_TRUE(help);
        const std::string answer = help->dataSource()[0].content;
        auto picture = [&] {
            layout();
            return kit::Renderer::renderToBitmap(*sim_->window(), 1).rgba;
        };
        for (bool opening : {true, false}) {
            SCOPED_TRACE(std::string(device) + (opening ? " opening" : " closing"));
            layout();
            auto* header = help->tableView()->viewWithTag(10).get();
            ASSERT_TRUE(header);
            ASSERT_TRUE(driver().tap(header)) << driver().lastError();
            driver().advance(0.05);
            const auto earlyTree = driver().viewTree();
            const auto early = picture();
            testsupport::keepForLooking(
                *sim_->window(),
                std::string("help-fold-") + (opening ? "open" : "close") + "-early-" + device);
            // Half-way, the answer is there but faint, coming or going.
            auto* shown = driver().findText(answer);
            ASSERT_TRUE(shown);
            EXPECT_LT(shown->superview()->superview()->alpha(), 1);
            driver().advance(0.65);
            EXPECT_NE(earlyTree, driver().viewTree());
            const auto end = picture();
            EXPECT_NE(early, end);
            driver().advance(1);
            EXPECT_EQ(end, picture());
            EXPECT_EQ(driver().sees(answer), opening);
        }
    }
}

// A fold tap reloads its own question: the other questions keep their headers and open answers.
TEST_F(HelpScreenTest, AFoldTapReloadsItsOwnQuestionOnly) {
    auto help = openFromHome();
    ASSERT_TRUE(help);
    auto& table = *help->tableView();
    unfold(*help, 0);
    const auto answer = table.cellForRowAtIndexPath({0, 0});
    const auto otherHeader = table.viewWithTag(11);
    const auto ownHeader = table.viewWithTag(12);
    ASSERT_TRUE(answer && otherHeader && ownHeader);
    unfold(*help, 2);
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0}), answer);
    EXPECT_EQ(table.viewWithTag(11), otherHeader);
    EXPECT_NE(table.viewWithTag(12), ownHeader) << "the tapped question's header shows its new arrow";
    EXPECT_EQ(table.numberOfRowsInSection(2), 1);
}

TEST_F(HelpScreenTest, UnfoldingTheLastQuestionScrollsItsAnswerIntoView) {
    useDevice("320x480");
    auto help = openFromHome();
    ASSERT_TRUE(help);
    auto& table = *help->tableView();
    const int last = table.numberOfSections() - 1;
    table.setContentOffset({0, std::max(0.0, table.contentSize().height - table.bounds().height())});
    unfold(*help, last);
    const kit::Rect row = table.rectForRowAtIndexPath({last, 0});
    EXPECT_GE(table.contentOffset().y + table.bounds().height(), row.maxY() - 1e-6);
    const double before = table.contentOffset().y;
    unfold(*help, last);  // folding does not scroll
    EXPECT_LE(table.contentOffset().y, before);
}

// Every answer open and the list scrolled into the first one: its question stays at the top over
// the answer, and a tap on it there folds it.
TEST_F(HelpScreenTest, TheQuestionOfTheAnswerOnShowStaysAtTheTop) {
    useDevice("320x480");
    auto help = openFromHome();
    ASSERT_TRUE(help);
    auto& table = *help->tableView();
    for (int s = 0; s < table.numberOfSections(); ++s) {
        table.setContentOffset(
            {0, std::min(table.rectForHeaderInSection(s).y(), table.maximumContentOffset().y)});
        unfold(*help, s);
    }
    table.setContentOffset({0, 0});
    const kit::Rect answer = table.rectForRowAtIndexPath({0, 0});
    ASSERT_TRUE(driver().scroll(kit::testing::Driver::Direction::Down, answer.y() + 10))
        << driver().lastError();
    layout();
    auto* question = table.viewWithTag(10).get();
    ASSERT_TRUE(question) << "the question scrolled away above its answer";
    const double offset = table.contentOffset().y;
    ASSERT_GT(offset, answer.y());
    ASSERT_LT(offset, answer.maxY() - question->frame().height());
    EXPECT_EQ(question->frame().y(), offset);
    EXPECT_TRUE(driver().sees(help->dataSource()[0].content));
    expectShotDraws("help_question_on_top");

    unfold(*help, 0);
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
}

TEST_F(HelpScreenTest, ChoosingAGroupReplacesTheList) {
    auto help = openFromHome();
    ASSERT_TRUE(help);
    unfold(*help, 0);
    tap(button(*help, 4)->title());
    layout();
    EXPECT_EQ(questionsShown(*help), questionsOf(2));
    EXPECT_EQ(childrenOf(help->view(), "TableView").size(), 1u);
    EXPECT_TRUE(button(*help, 4)->isSelected());
    EXPECT_FALSE(button(*help, 2)->isSelected());
    EXPECT_EQ(button(*help, 2)->backgroundColor(), kit::Color::groupTableViewBackgroundColor());
    for (int s = 0; s < help->tableView()->numberOfSections(); ++s)
        EXPECT_EQ(help->tableView()->numberOfRowsInSection(s), 0) << "a new group starts folded";
}

TEST_F(HelpScreenTest, OnlineServiceOpensTheChatOnTouchDownAndTheReturnShowsTheFirstGroup) {
    auto help = openFromHome();
    ASSERT_TRUE(help);
    tap(button(*help, 5)->title());
    // The finger lands on "在线客服" and slides off before lifting: the chat opens all the same.
    press(*button(*help, 1), 200);
    auto chat = std::dynamic_pointer_cast<ChatViewController>(rootStack()->topViewController());
    ASSERT_TRUE(chat) << driver().topScreenClass();
    EXPECT_EQ(chat->chatter(), EMIMHelper::defaultHelper().cname());
    EXPECT_FALSE(chat->isChatGroup());
    EXPECT_EQ(chat->titleLabel()->text(), "移动客服");
    EXPECT_EQ(chat->title(), "演示客服");

    ASSERT_TRUE(driver().back());
    EXPECT_EQ(rootStack()->topViewController(), help);
    EXPECT_TRUE(button(*help, 2)->isSelected());
    EXPECT_FALSE(button(*help, 1)->isSelected());
    EXPECT_EQ(questionsShown(*help), questionsOf(0));
}

TEST_F(HelpScreenTest, TheColumnFollowsTheResource) {
    // A copy of the resources whose FAQ is replaced: four groups, or none at all.
    struct Case {
        const char* name;
        const char* helpList;  // nullptr: no resource
        int buttons;
    } cases[] = {
        {"four groups",
         R"([{"LevelOneName":"甲","LevelTwo":[{"LeveTwoName":"问一","answer":"答一"}]},
             {"LevelOneName":"乙"},{"LevelOneName":"丙"},{"LevelOneName":"丁"}])",
         5},
        {"no resource", nullptr, 1},
        {"not an array", R"({"LevelOneName":"甲"})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice("375x667");
        const auto copy = std::filesystem::path(sim_->dataFolder()) / "resources";
        std::filesystem::copy(kit::Bundle::main().resourceDir(), copy, std::filesystem::copy_options::recursive);
        std::filesystem::remove(copy / "plist" / "HelpList.json");
        if (c.helpList) std::ofstream(copy / "plist" / "HelpList.json") << c.helpList;
        kit::Bundle::main().setResourceDir(copy.string());

        auto help = open<HelpMainViewControllerNew>();
        const double H = help->view()->bounds().height();
        const auto buttons = childrenOf(help->view(), "MyButton");
        ASSERT_EQ(static_cast<int>(buttons.size()), c.buttons);
        const double h = (H - 64) / c.buttons - 5;
        for (const auto& b : buttons) EXPECT_DOUBLE_EQ(b->frame().height(), h);
        // Five buttons leave a strip of 25 below the last.
        if (c.buttons == 5) {
            EXPECT_NEAR(H - buttons.back()->frame().maxY(), 25, 1e-9);
        }
        EXPECT_EQ(help->tableView()->numberOfSections(), c.buttons == 5 ? 1 : 0);
        kit::Bundle::main().setResourceDir({});
    }
}
