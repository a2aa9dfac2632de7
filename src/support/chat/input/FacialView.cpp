/*
 * Builds a keyboard of emoji keys for the chat input bar and reports taps to a weakly held
 * delegate. The constructor copies each emoticon's emoji into faces_. loadFacialView must run once
 * the bounds are set, because the key sizes come from them. It lays the faces out row by row and
 * adds a send key and a delete key in the last row. Every tap goes through selected or sendAction,
 * and each does nothing once the delegate is gone.
 */
#include "support/chat/input/FacialView.h"

#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "support/ConvertToCommonEmoticonsHelper.h"

namespace {

constexpr const char* kSendTitle = "发送";
constexpr int kColumns = 8, kRows = 5;

}  // namespace

FacialView::FacialView(kit::Rect frame) : kit::View(frame) {
    for (const auto& e : ConvertToCommonEmoticonsHelper::emoticons()) faces_.emplace_back(e.emoji);
}

void FacialView::loadFacialView(int, kit::Size) {
    // Each key is one eighth of the width and one fifth of the height, so bounds of 320x200 give
    // 40x40 keys and put delete at (280,160).
    double a = bounds().width() / kColumns, b = bounds().height() / kRows;
    // The keys are ours: they cannot outlive the grid.
    auto del = std::make_shared<kit::Button>(kit::Rect{7 * a, 4 * b, a, b});
    del->setBackgroundColor(kit::Color::clear());
    del->setImage(kit::Image::named("faceDelete"));
    del->setTag(kDeleteTag);
    del->addAction(kit::ControlEvent::TouchUpInside, [this, key = del.get()] { selected(*key); });
    addSubview(del);

    // The send key spans column 6 widened 10 to the left and is inset 5 top and bottom:
    // (230,165,50,30) in that example.
    auto send = std::make_shared<kit::Button>(kit::Rect{6 * a - 10, 4 * b + 5, a + 10, b - 10});
    send->setTitle(kSendTitle);
    send->setBackgroundColor(kit::Color::rgb(10, 82, 104));
    send->addAction(kit::ControlEvent::TouchUpInside, [this] { sendAction(); });
    addSubview(send);

    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            int i = kColumns * r + c;
            // With 35 faces, indices 32 to 34 fill columns 0 to 2 of the last row, leaving columns
            // 6 and 7 for send and delete.
            if (i >= static_cast<int>(faces_.size())) break;
            auto key = std::make_shared<kit::Button>(kit::Rect{c * a, r * b, a, b});
            key->setBackgroundColor(kit::Color::clear());
            key->setTitle(faces_[static_cast<std::size_t>(i)]);
            key->titleLabel()->setFont(kit::Font::named("AppleColorEmoji", 29));
            key->setTag(i);
            key->addAction(kit::ControlEvent::TouchUpInside, [this, raw = key.get()] { selected(*raw); });
            addSubview(key);
        }
    }
}

void FacialView::selected(const kit::Button& button) {
    auto d = delegate_.lock();
    if (!d) return;
    // Face keys are tagged with their index, so the delete tag 10000 cannot clash while there are
    // fewer faces than that.
    if (button.tag() == kDeleteTag) {
        d->deleteSelected({});
        return;
    }
    auto index = static_cast<std::size_t>(button.tag());
    // Negative or out-of-range tags are dropped instead of indexing past faces_.
    if (button.tag() >= 0 && index < faces_.size()) d->selectedFacialView(faces_[index]);
}

void FacialView::sendAction() {
    if (auto d = delegate_.lock()) d->sendFace();
}
