#pragma once

namespace kit {
class NavigationController;
}

// "在线客服": starts the log-in of the device's visitor account and pushes the chat with the
// service account at once, without waiting for the log-in. The help screen and the older FAQ
// entry both open the chat this way.
void openCustomerServiceChat(kit::NavigationController& navigation);
