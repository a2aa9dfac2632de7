#include "support/CustomerServiceChat.h"

#include <memory>

#include "kit/ui/NavigationController.h"
#include "support/ChatViewController.h"
#include "support/EMIMHelper.h"

namespace {
// The platform title the chat is given; the screen shows a bar of its own ("移动客服").
constexpr const char* kChatPlatformTitle = "演示客服";
}  // namespace

void openCustomerServiceChat(kit::NavigationController& navigation) {
    auto& helper = EMIMHelper::defaultHelper();
    helper.loginMessagingSDK();
    auto chat = std::make_shared<ChatViewController>(helper.cname(), false);
    chat->setTitle(kChatPlatformTitle);
    navigation.push(chat, true);
}
