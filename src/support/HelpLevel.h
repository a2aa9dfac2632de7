#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/ui/Geometry.h"

namespace kit {
class ImageView;
class TableView;
class TableViewCell;
class TableViewDataSource;
class TableViewDelegate;
class View;
}  // namespace kit

// One entry of the FAQ resource as the older FAQ screens read it: a group's name and detail line,
// or one of its questions with the answer.
struct HelpLevel {
    std::string LevelOneName;
    std::string LevelOneDetail;
    std::string LevelTwoName;
    std::string Answer;
};

// What the older FAQ screens share.
namespace HelpChain {

inline constexpr const char* kEntryTitle = "客服";
inline constexpr const char* kTitle = "常见问题";

// A grouped list on white.
std::shared_ptr<kit::TableView> makeTable(kit::Rect frame, std::weak_ptr<kit::TableViewDataSource> dataSource,
                                          std::weak_ptr<kit::TableViewDelegate> delegate);

// Rows run edge to edge: no separator inset.
void prepareCell(kit::TableViewCell& cell);

// The close control in the top right corner ("abc_ic_clear_normal" in a 60 by 40 touch area at
// x = 260 on every screen width); `image` receives its picture. A tap runs `action`.
std::shared_ptr<kit::View> makeCloseControl(std::function<void()> action,
                                            std::shared_ptr<kit::ImageView>& image);

}  // namespace HelpChain
