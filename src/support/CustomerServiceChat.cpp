#include "support/CustomerServiceChat.h"

#include <memory>

#include "kit/ui/NavigationController.h"
#include "support/ChatViewController.h"
#include "support/EMIMHelper.h"

void openCustomerServiceChat(kit::NavigationController& navigation) {
    auto& helper = EMIMHelper::defaultHelper();
    helper.loginMessagingSDK();
    navigation.push(std::make_shared<ChatViewController>(helper.cname(), false), true);
}
