#pragma once

#include <memory>
#include <string>

namespace kit {
class View;
}
class MessageModel;
class EMChatViewCell;

// Taps in the chat's rows are not handled where they happen: the view that saw the tap sends a
// named event up the responder chain (view, superview, ..., the screen whose view it is, the
// screen's superview, ...) until a responder that handles events takes it: the chat screen.
inline constexpr const char* kRouterEventChatHeadImageTapEventName = "kRouterEventChatHeadImageTapEventName";
inline constexpr const char* kRouterEventChatCellBubbleTapEventName =
    "kRouterEventChatCellBubbleTapEventName";
inline constexpr const char* kRouterEventTextURLTapEventName = "kRouterEventTextURLTapEventName";
inline constexpr const char* kRouterEventImageBubbleTapEventName = "kRouterEventImageBubbleTapEventName";
inline constexpr const char* kResendButtonTapEventName = "kResendButtonTapEventName";

// What an event carries; each event fills the entries its name promises.
struct RouterUserInfo {
    std::shared_ptr<MessageModel> message = nullptr;  // "message": the row's model
    std::string url = {};                             // "url": the tapped link's address
    std::shared_ptr<EMChatViewCell> kShouldResendCell =
        nullptr;  // "kShouldResendCell": the row to send again
};

// A view or screen that takes the events (the chat screen). Anything else passes them on.
class RouterEventHandler {
public:
    virtual ~RouterEventHandler() = default;
    virtual void routerEventWithName(const std::string& eventName, const RouterUserInfo& userInfo) = 0;
};

// Sends the event from `sender` up its responder chain to the first handler, if any.
void routerEventWithName(kit::View& sender, const std::string& eventName, const RouterUserInfo& userInfo);
