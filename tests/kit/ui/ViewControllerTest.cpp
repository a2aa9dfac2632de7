/*
 * Each RecordingController made by the fixture appends "<name> <event>" strings to one shared
 * journal, and each test compares the journal with the exact sequence of load and appearance
 * events. The tests cover setting a window's root, presenting, dismissing, pushing and adding
 * child screens. SetUp builds a 375x667 window and starts log capture, so refused calls can be
 * checked by their log lines; TearDown stops the capture. The journal is cleared after setup steps
 * so that each expectation covers only the step under test.
 */
#include <gtest/gtest.h>

#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/RecordingController.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

using kit::testsupport::RecordingController;
using Journal = std::vector<std::string>;

namespace {

// Fixture shared by the controller tests; a fresh window and journal are made for every test.
class ViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<kit::Window>(kit::Rect(0, 0, 375, 667));
        kit::Log::startCapture();
    }
    void TearDown() override { kit::Log::stopCapture(); }
    // Every screen writes to the same journal, so the order of events across several screens can
    // be checked in one vector.
    std::shared_ptr<RecordingController> screen(const std::string& name) {
        return std::make_shared<RecordingController>(name, journal);
    }
    // The window's subviews that belong to screens (not overlays).
    int screenViewsInWindow() const {
        // Overlays have no owning controller, so only views that report a viewController are
        // counted.
        int n = 0;
        // The bool converts to 0 or 1, so n counts the matching subviews.
        for (auto& v : window->subviews()) n += v->viewController() != nullptr;
        return n;
    }

    // Created once per fixture and passed to every screen made through screen().
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<kit::Window> window;
};

// Replaces the default view with a 10x20 view tagged 42, and counts how often loadView and
// viewDidLoad run, so lazy loading can be observed.
class CustomViewScreen : public kit::ViewController {
public:
    void loadView() override {
        auto v = std::make_shared<kit::View>(kit::Rect(0, 0, 10, 20));
        v->setTag(42);
        setView(v);
        loads++;
    }
    void viewDidLoad() override { didLoads++; }
    int loads = 0, didLoads = 0;
};

TEST_F(ViewControllerTest, ViewIsLoadedLazilyOnceThroughLoadViewThenViewDidLoad) {
    // isViewLoaded must still be false here; the first view() call is what runs loadView and then
    // viewDidLoad.
    auto custom = std::make_shared<CustomViewScreen>();
    EXPECT_FALSE(custom->isViewLoaded());
    EXPECT_EQ(custom->view()->tag(), 42);
    // A second view() call must not load again, so both counters stay at 1.
    custom->view();
    EXPECT_EQ(custom->loads, 1);
    EXPECT_EQ(custom->didLoads, 1);
    EXPECT_EQ(custom->view()->viewController(), custom.get());

    // The default view is white and fills the device's screen.
    auto device = kit::Device::named("320x480").value();
    // The current device is global, so it is set before the plain controller builds its default
    // view, and it is restored below for the other tests.
    kit::Device::setCurrent(device);
    auto plain = std::make_shared<kit::ViewController>();
    EXPECT_EQ(plain->view()->frame(), kit::Rect(0, 0, 320, 480));
    EXPECT_EQ(plain->view()->backgroundColor(), kit::Color::whiteColor());
    kit::Device::setCurrent(kit::Device::named("375x667").value());
}

TEST_F(ViewControllerTest, RootAppearsWhenWindowBecomesKeyAndReplacingRootDropsPresentedScreens) {
    auto a = screen("A");
    // Setting the root loads the view but does not make it appear until the window is made key.
    window->setRootViewController(a);
    EXPECT_EQ(*journal, (Journal{"A load"}));  // not visible yet
    window->makeKeyAndVisible();
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(kit::Window::keyWindow(), window.get());
    EXPECT_EQ(*journal, (Journal{"A load", "A willAppear", "A didAppear"}));
    EXPECT_EQ(a->view()->frame(), window->bounds());

    auto b = screen("B");
    // B now covers A, so B is the visible top when the root is replaced. The journal is cleared so
    // that B's own presentation events are left out.
    a->presentViewController(b, true);
    journal->clear();

    auto c = screen("C");
    window->setRootViewController(c);
    // Only the visible top, B, disappears; A was already covered and records nothing. C loads and
    // appears, and the A–B presentation link is cut on both sides.
    EXPECT_EQ(*journal,
              (Journal{"B willDisappear", "B didDisappear", "C load", "C willAppear", "C didAppear"}));
    EXPECT_EQ(window->rootViewController(), c);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(screenViewsInWindow(), 1);
    EXPECT_EQ(window->subviews().front(), c->view());
}

TEST_F(ViewControllerTest, PresentAndDismissRunAppearanceInOrderAndCompletionOnce) {
    auto a = screen("A");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    journal->clear();

    auto b = screen("B");
    int completions = 0;
    // The completion pushes "presented" after B's didAppear and bumps the shared counter, so its
    // position and its count are both checked.
    a->presentViewController(b, true, [&] {
        journal->push_back("presented");
        completions++;
    });
    // The presentation runs with animation on and expects entries with a trailing asterisk; the
    // unanimated dismissal below expects them without one.
    EXPECT_EQ(*journal, (Journal{"B load", "A willDisappear*", "B willAppear*", "A didDisappear*",
                                 "B didAppear*", "presented"}));
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), a);
    EXPECT_EQ(b->view()->window(), window.get());
    // While covered, the presenter's view is taken out of the window.
    EXPECT_EQ(a->view()->window(), nullptr);  // the covered screen is off the window
    EXPECT_EQ(b->view()->frame(), window->bounds());

    journal->clear();
    // Here the presented screen dismisses itself.
    b->dismissViewController(false, [&] {
        journal->push_back("dismissed");
        completions++;
    });
    EXPECT_EQ(*journal,
              (Journal{"B willDisappear", "A willAppear", "B didDisappear", "A didAppear", "dismissed"}));
    // One run of each completion: 1 for the presentation plus 1 for the dismissal makes 2.
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(a->view()->window(), window.get());
    EXPECT_EQ(screenViewsInWindow(), 1);

    // The presenter may dismiss as well; a chain goes away at once and the top screen disappears.
    auto c = screen("C");
    auto d = screen("D");
    a->presentViewController(c, false);
    // This builds the chain A → C → D; dismissing from A removes both, but only D, the screen on
    // show, records disappearance, and C records nothing.
    c->presentViewController(d, false);
    journal->clear();
    a->dismissViewController(false);
    EXPECT_EQ(*journal, (Journal{"D willDisappear", "A willAppear", "D didDisappear", "A didAppear"}));
    EXPECT_EQ(c->presentedViewController(), nullptr);
    EXPECT_EQ(screenViewsInWindow(), 1);
}

// Each refused call must skip its completion, leave the presentation links untouched and log a
// reason.
TEST_F(ViewControllerTest, PresentationIsRefusedWithALogLineWhenThePresenterIsNotOnTheWindow) {
    auto a = screen("A");
    window->setRootViewController(a);
    window->makeKeyAndVisible();

    // A screen never put in the window.
    auto loose = screen("Loose");
    bool ran = false;
    // Loose was never put in the window, so the call is refused with the hierarchy message.
    loose->presentViewController(screen("X"), true, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(loose->presentedViewController(), nullptr);
    EXPECT_TRUE(kit::Log::capturedContains("whose view is not in the window hierarchy"));

    // A screen covered by its own presented screen.
    auto b = screen("B");
    a->presentViewController(b, false);
    auto x = screen("X2");
    // A is covered by B and so is off the window; the second presentation is refused and B stays
    // presented.
    a->presentViewController(x, false, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(x->presentingViewController(), nullptr);

    // Nothing to dismiss.
    kit::Log::startCapture();
    // This call dismisses B, so the next call from A has nothing left to dismiss.
    a->dismissViewController(false);
    // With nothing presented, the completion must not run and "nothing to dismiss" is logged.
    a->dismissViewController(false, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(kit::Log::capturedContains("nothing to dismiss"));
}

TEST_F(ViewControllerTest, ChildScreensFollowTheirParentAndShareItsNavigationStack) {
    auto parent = screen("P");
    auto nav = kit::NavigationController::make(parent);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    journal->clear();

    // A child whose view goes into the parent's view on show appears at once.
    auto child = screen("C");
    // The child's view enters the parent's view while the parent is on show, so
    // addChildViewController makes the child appear at once.
    parent->view()->addSubview(child->view());
    parent->addChildViewController(child);
    EXPECT_EQ(*journal, (Journal{"C load", "C willAppear", "C didAppear"}));
    EXPECT_EQ(child->parentViewController(), parent.get());
    // The child has no navigation controller of its own; it reports its parent's.
    EXPECT_EQ(child->navigationController(), nav);

    // Parent pushes something: the child goes with it, and comes back with it.
    journal->clear();
    nav->push(screen("N"), false);
    // The child follows its parent in step: all willDisappear calls come before N's willAppear,
    // and the didDisappear calls before N's didAppear.
    EXPECT_EQ(*journal, (Journal{"N load", "P willDisappear", "C willDisappear", "N willAppear",
                                 "P didDisappear", "C didDisappear", "N didAppear"}));
    journal->clear();
    nav->pop(false);
    EXPECT_EQ(*journal, (Journal{"N willDisappear", "P willAppear", "C willAppear", "N didDisappear",
                                 "P didAppear", "C didAppear"}));

    // Leaving the parent makes a child on show disappear.
    journal->clear();
    // The child was on show, so removing it from the parent runs its disappearance and clears its
    // parent and navigation links.
    child->removeFromParentViewController();
    EXPECT_EQ(*journal, (Journal{"C willDisappear", "C didDisappear"}));
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_EQ(child->navigationController(), nullptr);
    EXPECT_TRUE(parent->childViewControllers().empty());
}

}  // namespace
