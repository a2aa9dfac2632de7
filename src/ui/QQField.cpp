#include "ui/QQField.h"

#include "kit/ui/GraphicsContext.h"

QQField::QQField(kit::Rect frame) : kit::TextField(frame) {}

QQField::QQField(kit::Rect frame, const std::string& placeholder) : kit::TextField(frame) {
    setBackgroundColor(kit::Color::clear());
    auto indent = kit::View::make(kit::Rect(0, 0, 10, 40));
    setLeftView(indent);
    setLeftViewMode(kit::TextFieldViewMode::Always);
    setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
    setContentVerticalAlignment(kit::ContentVerticalAlignment::Center);
    setPlaceholder(placeholder);
    setFont(kit::Font::systemFont(18));
}

void QQField::draw(kit::GraphicsContext& context, const kit::Rect& dirty) {
    // Our text field draws its text, placeholder and clear button in draw() (the phone's field
    // keeps them in subviews), so the base drawing stays; the field has no border style to add.
    kit::TextField::draw(context, dirty);
    const kit::Rect f = frame();
    context.save();
    context.setLineCap(kit::LineCap::Square);
    context.setLineWidth(1);
    context.setStrokeColor(kit::Color::white(0.1, 0.2));
    // On the bottom edge itself, so only the line's upper half shows.
    context.strokeLine({0, f.height()}, {f.width(), f.height()});
    context.restore();
}
