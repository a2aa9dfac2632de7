#pragma once

#include "kit/ui/View.h"

// One dot of the gesture pad: a white ring, and while it is part of a drawing a filled centre and
// a halo in the drawing's colour (blue while right, red once the lock said wrong).
class GesturePasswordButton : public kit::View {
public:
    GesturePasswordButton();
    explicit GesturePasswordButton(kit::Rect frame);
    std::string className() const override { return "GesturePasswordButton"; }

    bool selected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    bool success() const { return success_; }
    void setSuccess(bool success) { success_ = success; }

    void draw(kit::GraphicsContext& context, const kit::Rect& dirty) override;

private:
    bool selected_ = false;
    bool success_ = true;
};
