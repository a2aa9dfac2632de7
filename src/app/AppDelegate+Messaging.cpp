// The messaging start-up of the customer-service chat. The chat's messaging client is not in
// the app yet: until it is, the start-up only says that it ran, so the launch keeps its order.
#include "app/AppDelegate.h"

#include "kit/foundation/Log.h"

void AppDelegate::messagingApplication(kit::Application& application, const kit::Value& launchOptions) {
    (void)application;
    (void)launchOptions;
    kit::Log::write("客服消息服务启动（尚未接入）");
}
