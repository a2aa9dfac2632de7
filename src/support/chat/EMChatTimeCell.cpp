/*
 * Sets up a clear cell that cannot be selected, whose built-in label shows centred grey 14-point
 * text.
 */
#include "support/chat/EMChatTimeCell.h"

EMChatTimeCell::EMChatTimeCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier)
    : kit::TableViewCell(style, reuseIdentifier) {
    setBackgroundColor(kit::Color::clear());
    textLabel()->setBackgroundColor(kit::Color::clear());
    textLabel()->setTextAlignment(kit::TextAlignment::Center);
    textLabel()->setFont(kit::Font::systemFont(14));
    textLabel()->setTextColor(kit::Color::gray());
    setSelectionStyle(kit::TableViewCellSelectionStyle::None);
}
