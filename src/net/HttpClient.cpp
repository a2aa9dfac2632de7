/*
 * Hands out one shared client whose status query asks the application delegate, reading 0 when the
 * delegate offers no status.
 */
#include "net/HttpClient.h"

#include <memory>

#include "kit/ui/Application.h"

HttpClient& HttpClient::sharedInstance() {
    static HttpClient instance;  // made once, also under concurrent first calls
    return instance;
}

NetStatus HttpClient::getCurrentNetStatus() const {
    auto source = kit::Application::shared().delegateAs<NetStatusSource>();
    return source ? source->netStatus() : 0;
}
