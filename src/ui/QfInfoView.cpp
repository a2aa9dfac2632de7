/*
 * Keeps the text and draws it each time the view redraws; setContent marks the view for redrawing,
 * so a change shows on the next pass.
 */
#include "ui/QfInfoView.h"

#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"

QfInfoView::QfInfoView(kit::Rect frame, std::string text) : kit::View(frame), content_(std::move(text)) {}

void QfInfoView::draw(kit::GraphicsContext& context, const kit::Rect& dirty) {
    kit::View::draw(context, dirty);
    // The text is laid out in the dirty rectangle that the redraw passes in.
    context.drawText(content_, dirty, kit::Font::systemFont(16), kit::TextAlignment::Left,
                     kit::LineBreakMode::WordWrap);
}
