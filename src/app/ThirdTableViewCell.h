#pragma once

#include <memory>
#include <string>

#include "ui/QQTableViewCell.h"

// A row of the personal centre's menu: the app's list cell, its arrow standing a little lower.
class ThirdTableViewCell : public QQTableViewCell {
public:
    ThirdTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "ThirdTableViewCell"; }
};
