#pragma once

#include <string>

#include "kit/ui/TableViewCell.h"

// The time row between messages: grey centred text.
class EMChatTimeCell : public kit::TableViewCell {
public:
    EMChatTimeCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier);
    std::string className() const override { return "EMChatTimeCell"; }
};
