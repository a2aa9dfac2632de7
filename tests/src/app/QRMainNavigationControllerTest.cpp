// The spare navigation stack: it loads and holds screens as any stack does.
#include <gtest/gtest.h>

#include "app/QRMainNavigationController.h"
#include "kit/ui/Window.h"

// Putting the stack in a window that is made key and visible loads its view, which isViewLoaded
// then checks. The push and pop pass false, so topViewController changes at once without running
// the run loop.
TEST(QRMainNavigationController, LoadsAsAPlainStack) {
    auto root = std::make_shared<kit::ViewController>();
    auto stack = QRMainNavigationController::make(root);
    auto window = std::make_shared<kit::Window>(kit::Rect(0, 0, 320, 480));
    window->setRootViewController(stack);
    window->makeKeyAndVisible();
    EXPECT_EQ(stack->className(), "QRMainNavigationController");
    EXPECT_TRUE(stack->isViewLoaded());
    auto next = std::make_shared<kit::ViewController>();
    stack->push(next, false);
    EXPECT_EQ(stack->topViewController(), next);
    EXPECT_EQ(next->navigationController().get(), stack.get());
    stack->pop(false);
    EXPECT_EQ(stack->topViewController(), root);
}
