// The older FAQ screens: the entry, the groups, one group's questions and one answer; back and the
// close control; the chat row; and a FAQ resource that is missing or malformed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SupportFixture.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "support/ChatViewController.h"
#include "support/EMIMHelper.h"
#include "support/HelpAnswerViewController.h"
#include "support/HelpList.h"
#include "support/HelpMainViewController.h"
#include "support/HelpNextViewController.h"
#include "support/HelpViewController.h"

namespace {

// useHelpList points the bundle at a copied resource folder, so TearDown restores the resource
// dir, log capture and image cache even when a test stops early.
class HelpChainTest : public support_test::SupportFixture {
protected:
    void TearDown() override {
        kit::Log::stopCapture();
        kit::Bundle::main().setResourceDir({});
        kit::Image::clearCache();
        SupportFixture::TearDown();
    }

    template <class T>
    std::shared_ptr<T> top() {
        auto screen = std::dynamic_pointer_cast<T>(rootStack()->topViewController());
        EXPECT_TRUE(screen) << driver().topScreenClass();
        return screen;
    }

    // A copy of the resources whose FAQ is `helpList` (nullptr: none at all).
    void useHelpList(const char* helpList) {
        // The copy goes into the simulator's data folder. HelpList.json is removed first, so
        // nullptr leaves the FAQ resource missing entirely.
        const auto copy = std::filesystem::path(sim_->dataFolder()) / "resources";
        std::filesystem::copy(kit::Bundle::main().resourceDir(), copy,
                              std::filesystem::copy_options::recursive);
        std::filesystem::remove(copy / "plist" / "HelpList.json");
        if (helpList) std::ofstream(copy / "plist" / "HelpList.json") << helpList;
        kit::Bundle::main().setResourceDir(copy.string());
    }

    // Walks entry → groups → the questions of group 0 → its first answer.
    std::shared_ptr<HelpAnswerViewController> walkToFirstAnswer() {
        open<HelpMainViewController>();
        tap("常见问题");
        tap(HelpList::text(HelpList::groups().at(0), HelpList::kLevelOneName));
        auto questions = top<HelpNextViewController>();
        if (!questions || questions->arrayTwoName().empty()) return nullptr;
        tap(questions->arrayTwoName().front());
        return top<HelpAnswerViewController>();
    }
};

}  // namespace

// The entry table starts at 64 and is H - 90 high, 577 on 375x667 and 390 on 320x480. The
// questions table is H - 40, 627 or 440.
TEST_F(HelpChainTest, FourLevelsShowTheResourceAtBothSizes) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        auto entry = open<HelpMainViewController>();
        const double W = entry->view()->bounds().width();
        const double H = entry->view()->bounds().height();
        // The calls are qualified as QQViewController so they reach the base class's titleLabel.
        EXPECT_EQ(entry->QQViewController::titleLabel()->text(), "客服");
        EXPECT_EQ(entry->HelptableView()->frame(), kit::Rect(0, 64, W, H - 90));
        EXPECT_EQ(entry->HelptableView()->style(), kit::TableViewStyle::Grouped);
        EXPECT_TRUE(driver().sees("常见问题"));
        EXPECT_TRUE(driver().sees("移动客服"));
        auto firstRow = entry->HelptableView()->cellForRowAtIndexPath({0, 0});
        ASSERT_TRUE(firstRow);
        EXPECT_EQ(firstRow->accessoryType(), kit::TableViewCellAccessoryType::DisclosureIndicator);
        EXPECT_TRUE(firstRow->imageView()->image());
        EXPECT_EQ(firstRow->separatorInsetLeft(), 0);
        expectShotDraws(std::string("help_chain_entry_") + device);

        tap("常见问题");
        auto groups = top<HelpViewController>();
        ASSERT_TRUE(groups);
        EXPECT_EQ(groups->QQViewController::titleLabel()->text(), "常见问题");
        // Every group's name and detail are compared with the resource, entry by entry.
        const auto resource = HelpList::groups();
        ASSERT_EQ(groups->arrayOneName().size(), resource.size());
        for (std::size_t g = 0; g < resource.size(); ++g) {
            EXPECT_EQ(groups->arrayOneName()[g], HelpList::text(resource[g], HelpList::kLevelOneName));
            EXPECT_EQ(groups->arrayDetail()[g], HelpList::text(resource[g], HelpList::kDetail));
        }
        auto groupRow = groups->HelptableView()->cellForRowAtIndexPath({0, 0});
        ASSERT_TRUE(groupRow);
        EXPECT_EQ(groupRow->detailTextLabel()->text(), groups->arrayDetail()[0]);
        EXPECT_EQ(groupRow->detailTextLabel()->textColor(), kit::Color::gray());
        EXPECT_TRUE(driver().sees(groups->arrayDetail()[0]));
        // The close control stays at x = 260 whatever the width, above the list.
        EXPECT_EQ(groups->GabackView()->frame(), kit::Rect(260, 22, 60, 40));
        EXPECT_EQ(groups->GobackimageView()->frame(), kit::Rect(22, 7, 30, 30));
        // The close control is the last subview, so it is drawn above the list.
        EXPECT_EQ(groups->view()->subviews().back(), groups->GabackView());
        expectShotDraws(std::string("help_chain_groups_") + device);

        // Group 1 is opened so that the screen's index must differ from the default 0. This needs
        // at least two groups in the resource.
        tap(groups->arrayOneName()[1]);
        auto questions = top<HelpNextViewController>();
        ASSERT_TRUE(questions);
        EXPECT_EQ(questions->index(), 1);
        EXPECT_EQ(questions->HelpNexttableView()->frame(), kit::Rect(0, 64, W, H - 40));
        const kit::Value& list = resource[1][HelpList::kLevelTwo];
        ASSERT_EQ(questions->arrayTwoName().size(), list.count());
        ASSERT_FALSE(questions->arrayTwoName().empty());
        for (std::size_t q = 0; q < list.count(); ++q) {
            EXPECT_EQ(questions->arrayTwoName()[q], HelpList::text(list.at(q), HelpList::kLeveTwoName));
            EXPECT_EQ(questions->arrayAnswer()[q], HelpList::text(list.at(q), HelpList::kAnswer));
        }
        expectShotDraws(std::string("help_chain_questions_") + device);

        tap(questions->arrayTwoName()[0]);
        auto answer = top<HelpAnswerViewController>();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->question(), questions->arrayTwoName()[0]);
        EXPECT_EQ(answer->answer(), questions->arrayAnswer()[0]);
        EXPECT_TRUE(driver().sees(answer->answer()));
        // The title label is 60 high from y 64, the 1-point separator sits at 64 + 60 = 124, and
        // the content starts at 140.
        EXPECT_EQ(answer->titleLabel()->frame(), kit::Rect(25, 64, W - 50, 60));
        EXPECT_EQ(answer->cuttitle()->frame(), kit::Rect(10, 124, W - 20, 1));
        // The answer keeps the height fitted in the default font, then shows in Helvetica 16.
        auto& content = *answer->contentLabel();
        // A label of the same width with unlimited lines, in the default font, gives the expected
        // height. The content label must match it even though it draws in Helvetica 16.
        kit::Label measure(kit::Rect(0, 0, W - 20, 1000));
        measure.setNumberOfLines(0);
        measure.setText(answer->answer());
        EXPECT_DOUBLE_EQ(content.frame().height(), measure.sizeThatFits({W - 20, 1000}).height);
        EXPECT_EQ(content.frame().y(), 140);
        EXPECT_EQ(content.font(), kit::Font::named("Helvetica", 16));
        expectShotDraws(std::string("help_chain_answer_") + device);
    }
}

// Back goes down one level each time. The close control returns to the root from both the groups
// screen and the answer screen, leaving only the entry on the stack.
TEST_F(HelpChainTest, BackPopsOneLevelAndTheCloseControlReturnsToTheRoot) {
    auto answer = walkToFirstAnswer();
    ASSERT_TRUE(answer);
    tapBack(*answer);
    driver().runUntilIdle();
    auto questions = top<HelpNextViewController>();
    ASSERT_TRUE(questions);
    tapBack(*questions);
    driver().runUntilIdle();
    auto groups = top<HelpViewController>();
    ASSERT_TRUE(groups);
    ASSERT_TRUE(driver().tap(groups->GobackimageView().get())) << driver().lastError();
    driver().runUntilIdle();
    EXPECT_EQ(rootStack()->viewControllers().size(), 1u) << driver().topScreenClass();

    answer = walkToFirstAnswer();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(driver().tap(answer->GabackView().get())) << driver().lastError();
    driver().runUntilIdle();
    EXPECT_EQ(rootStack()->viewControllers().size(), 1u) << driver().topScreenClass();
}

TEST_F(HelpChainTest, MobileServiceOpensTheChat) {
    open<HelpMainViewController>();
    tap("移动客服");
    auto chat = top<ChatViewController>();
    ASSERT_TRUE(chat);
    // The chat is a one-to-one chat with the helper's customer-service name.
    EXPECT_EQ(chat->chatter(), EMIMHelper::defaultHelper().cname());
    EXPECT_FALSE(chat->isChatGroup());
    EXPECT_EQ(chat->titleLabel()->text(), "移动客服");
    EXPECT_EQ(chat->title(), "演示客服");
}

// In the last case, the string "乙" is no group and is dropped. The group without a name shows as
// "", and the group whose LevelTwo is a string gives no questions.
TEST_F(HelpChainTest, AMissingOrMalformedResourceShowsWhatItCanAndSaysWhy) {
    struct Case {
        const char* name;
        const char* helpList;  // nullptr: no resource
        std::vector<std::string> groups;
        std::vector<std::string> details;
        std::vector<std::string> firstGroupQuestions;
        const char* logged;  // what the debug log says, or nullptr
    } cases[] = {
        {"no resource", nullptr, {}, {}, {}, "HelpList: resource not found"},
        {"not JSON", "[{", {}, {}, {}, "HelpList: resource is not an array of groups"},
        {"not an array",
         R"({"LevelOneName":"甲"})",
         {},
         {},
         {},
         "HelpList: resource is not an array of groups"},
        {"entries without their texts",
         R"([{"LevelOneName":"甲","LevelTwo":[{"LeveTwoName":"问一"},{"answer":"答二"},7]},
             "乙", {"Detail":"说明","LevelTwo":"无"}])",
         {"甲", ""},
         {"", "说明"},
         {"问一", ""},  // the entry that is no question at all is left out
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice("320x480");
        // Each case copies the resources again with its own FAQ and captures the log from here on,
        // so only this case's messages are checked.
        useHelpList(c.helpList);
        kit::Log::startCapture();
        open<HelpMainViewController>();
        tap("常见问题");
        auto groups = top<HelpViewController>();
        ASSERT_TRUE(groups);
        EXPECT_EQ(groups->arrayOneName(), c.groups);
        EXPECT_EQ(groups->arrayDetail(), c.details);
        // The table shows exactly the groups that were read, none for a resource that could not be
        // read.
        EXPECT_EQ(groups->HelptableView()->numberOfRowsInSection(0), static_cast<int>(c.groups.size()));
        if (c.logged) {
            EXPECT_TRUE(kit::Log::capturedContains(c.logged));
        }
        if (!c.groups.empty()) {
            tap(c.groups[0]);
            auto questions = top<HelpNextViewController>();
            ASSERT_TRUE(questions);
            EXPECT_EQ(questions->arrayTwoName(), c.firstGroupQuestions);
            EXPECT_EQ(questions->arrayAnswer().size(), c.firstGroupQuestions.size());
            if (c.firstGroupQuestions.size() > 1) {
                // The question without its text still opens, on its own answer.
                layout();
                auto row = questions->HelpNexttableView()->cellForRowAtIndexPath({0, 1});
                ASSERT_TRUE(row);
                ASSERT_TRUE(driver().tap(row.get())) << driver().lastError();
                auto answer = top<HelpAnswerViewController>();
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->question(), "");
                EXPECT_EQ(answer->answer(), "答二");
            }
        }
        // Restores the log and resource dir at the end of each case, so the next case starts from
        // the real resources.
        kit::Log::stopCapture();
        kit::Bundle::main().setResourceDir({});
    }
}

TEST_F(HelpChainTest, AGroupBeyondTheResourceShowsNoQuestions) {
    kit::Log::startCapture();
    // Index 99 lies beyond any group. The screen lists no questions and logs the missing group
    // instead.
    auto questions = std::make_shared<HelpNextViewController>();
    questions->setIndex(99);
    open(questions);
    EXPECT_TRUE(questions->arrayTwoName().empty());
    EXPECT_EQ(questions->HelpNexttableView()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(kit::Log::capturedContains("HelpList: no group 99"));
}
