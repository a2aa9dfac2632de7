#pragma once

#include <memory>
#include <string>

#include "kit/ui/TextField.h"

// The app's standard text field: no border, text indented by 10 points, a clear button while
// editing, 18-point text, and a faint line along its bottom edge. The line belongs to every
// QQField, also to one made with the plain constructor and styled by its screen.
class QQField : public kit::TextField {
public:
    // Plain: only the bottom line; the screen styles the rest.
    explicit QQField(kit::Rect frame);
    // Styled, with the placeholder.
    QQField(kit::Rect frame, const std::string& placeholder);
    static std::shared_ptr<QQField> make(kit::Rect frame, const std::string& placeholder) {
        return std::make_shared<QQField>(frame, placeholder);
    }
    std::string className() const override { return "QQField"; }

    void draw(kit::GraphicsContext& context, const kit::Rect& dirty) override;
};
