#include "support/CustomerServiceChat.h"

#include <memory>

#include "kit/foundation/Config.h"
#include "kit/ui/NavigationController.h"
#include "support/ChatViewController.h"

namespace {
constexpr const char* kChatTitle = "演示客服";
}

void openCustomerServiceChat(kit::NavigationController& navigation) {
    const std::string serviceAccount = kit::Config::shared().text("messagingServiceAccount").value_or("");
    auto chat = std::make_shared<ChatViewController>(serviceAccount, false);
    chat->setTitle(kChatTitle);
    navigation.push(chat, true);
}
