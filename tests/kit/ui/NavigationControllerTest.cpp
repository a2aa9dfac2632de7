/*
 * Checks a NavigationController's stack operations against a journal of lifecycle callbacks
 * written by RecordingController screens. Each test starts from a 375 x 667 window whose root is a
 * navigation stack holding screen R. Entries show which screens load and the order of their
 * appearance callbacks; a trailing asterisk marks the entries of an animated transition. After
 * each push or pop, the tests check the stack's order, the parent links, and which view is in the
 * window.
 */
#include <gtest/gtest.h>

#include "kit/foundation/Log.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/RecordingController.h"
#include "kit/ui/Window.h"

using kit::testsupport::RecordingController;
using Journal = std::vector<std::string>;

namespace {

class NavigationControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<kit::Window>(kit::Rect(0, 0, 375, 667));
        root = screen("R");
        nav = kit::NavigationController::make(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Clearing the journal after makeKeyAndVisible drops R's own load and appearance entries,
        // so each test sees only what it causes.
        journal->clear();
    }
    // Every screen made here writes to the same journal, so one vector records the order of
    // callbacks across all screens.
    std::shared_ptr<RecordingController> screen(const std::string& name) {
        return std::make_shared<RecordingController>(name, journal);
    }
    // Raw pointers let the stack be compared by identity with root.get() and the others.
    std::vector<const kit::ViewController*> stack() const {
        std::vector<const kit::ViewController*> s;
        for (auto& c : nav->viewControllers()) s.push_back(c.get());
        return s;
    }

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<RecordingController> root;
    std::shared_ptr<kit::NavigationController> nav;
};

TEST_F(NavigationControllerTest, PushShowsTheNewTopAndPopRunsTheAppearanceAgain) {
    auto a = screen("A");
    nav->push(a, true);
    // A is loaded only when pushed, and R's disappearance interleaves with A's appearance: will,
    // will, did, did.
    EXPECT_EQ(*journal,
              (Journal{"A load", "R willDisappear*", "A willAppear*", "R didDisappear*", "A didAppear*"}));
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_EQ(a->navigationController(), nav);
    EXPECT_TRUE(nav->lastTransitionAnimated());
    EXPECT_EQ(a->view()->window(), window.get());
    EXPECT_EQ(root->view()->window(), nullptr);
    // The pushed screen's view fills the navigation view, and R's view has left the window.
    EXPECT_EQ(a->view()->frame(), nav->view()->bounds());

    journal->clear();
    auto popped = nav->pop(false);
    EXPECT_EQ(popped, a);
    EXPECT_EQ(*journal, (Journal{"A willDisappear", "R willAppear", "A didDisappear", "R didAppear"}));
    EXPECT_FALSE(nav->lastTransitionAnimated());
    EXPECT_EQ(a->navigationController(), nullptr);
    EXPECT_EQ(a->parentViewController(), nullptr);
    EXPECT_EQ(root->view()->window(), window.get());

    // The root stays.
    journal->clear();
    // Popping with only the root left returns null and sends no callbacks.
    EXPECT_EQ(nav->pop(true), nullptr);
    EXPECT_TRUE(journal->empty());
    EXPECT_EQ(stack(), (std::vector<const kit::ViewController*>{root.get()}));
}

TEST_F(NavigationControllerTest, PopToRootAndPopToAScreenTakeEverythingAboveIt) {
    auto a = screen("A"), b = screen("B"), c = screen("C");
    nav->push(a, false);
    nav->push(b, false);
    nav->push(c, false);
    journal->clear();

    // popTo returns the removed screens bottom to top, B before C.
    auto popped = nav->popTo(a.get(), true);
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped[0], b);
    EXPECT_EQ(popped[1], c);
    // Only the screen on show and the one coming back get callbacks.
    EXPECT_EQ(*journal, (Journal{"C willDisappear*", "A willAppear*", "C didDisappear*", "A didAppear*"}));
    EXPECT_EQ(stack(), (std::vector<const kit::ViewController*>{root.get(), a.get()}));

    kit::Log::startCapture();
    // C was popped above, so popTo does not find it, returns an empty list and writes the log
    // line.
    EXPECT_TRUE(nav->popTo(c.get(), false).empty());
    EXPECT_TRUE(kit::Log::capturedContains("not on the navigation stack"));
    kit::Log::stopCapture();
    EXPECT_TRUE(nav->popTo(a.get(), false).empty());  // already on top

    nav->push(b, false);
    // popToRoot returns the two screens above R.
    auto all = nav->popToRoot(false);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_TRUE(nav->popToRoot(false).empty());
}

TEST_F(NavigationControllerTest, PushIsRefusedForAScreenAlreadyShownAndDoesNothingWithoutAStack) {
    auto a = screen("A");
    nav->push(a, false);
    kit::Log::startCapture();
    // Pushing a screen already on the stack, whether A on top or R at the bottom, is refused with
    // a log line, and the stack keeps its two entries.
    nav->push(a, false);
    nav->push(root, false);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(kit::Log::capturedContains("cannot push"));
    kit::Log::stopCapture();

    // A screen that is the window's root on its own has no stack to push on.
    auto lone = screen("L");
    window->setRootViewController(lone);
    EXPECT_EQ(lone->navigationController(), nullptr);
    // Without a navigation controller the pointer is null and the push is skipped, so the window's
    // root is unchanged.
    if (auto stack = lone->navigationController()) stack->push(screen("X"), false);
    EXPECT_EQ(window->rootViewController(), lone);
}

TEST_F(NavigationControllerTest, AStackOffTheWindowChangesWithoutCallbacksAndShowsOnlyItsTopLater) {
    auto offRoot = screen("O");
    auto other = kit::NavigationController::make(offRoot);
    other->push(screen("P"), false);
    auto q = screen("Q");
    other->push(q, true);
    EXPECT_TRUE(journal->empty());  // nothing loaded or shown yet

    window->setRootViewController(other);
    // Once in the window, R leaves without an asterisk, and only Q, the top, is loaded and shown;
    // O and P get no entries.
    EXPECT_EQ(*journal,
              (Journal{"R willDisappear", "R didDisappear", "Q load", "Q willAppear", "Q didAppear"}));
    EXPECT_EQ(other->topViewController(), q);

    journal->clear();
    // Replacing the stack with its root loads O and moves appearance from Q to O, and Q loses its
    // navigation controller.
    other->setViewControllers({offRoot}, false);
    EXPECT_EQ(*journal,
              (Journal{"O load", "Q willDisappear", "O willAppear", "Q didDisappear", "O didAppear"}));
    EXPECT_EQ(other->viewControllers().size(), 1u);
    EXPECT_EQ(q->navigationController(), nullptr);
}

TEST_F(NavigationControllerTest, BarHiddenFlagIsKept) {
    EXPECT_FALSE(nav->isNavigationBarHidden());
    // The animated flag of the bar change is what lastTransitionAnimated reports.
    nav->setNavigationBarHidden(true, true);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(nav->lastTransitionAnimated());
}

}  // namespace
