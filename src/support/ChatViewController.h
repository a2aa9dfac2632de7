#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the customer-service chat until its own work lands: it has the real name and the
// two values it is made with, and shows nothing else.
class ChatViewController : public kit::ViewController {
public:
    ChatViewController(std::string chatter, bool isGroup) : chatter_(std::move(chatter)), isGroup_(isGroup) {}
    std::string className() const override { return "ChatViewController"; }

    const std::string& chatter() const { return chatter_; }
    bool isGroup() const { return isGroup_; }

private:
    std::string chatter_;
    bool isGroup_;
};
