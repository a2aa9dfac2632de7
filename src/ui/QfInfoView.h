#pragma once

#include <memory>
#include <string>

#include "kit/ui/View.h"

// A block of text drawn in the 16-point system font, wrapped by word, in the context's current
// colour.
class QfInfoView : public kit::View {
public:
    QfInfoView(kit::Rect frame, std::string text);
    static std::shared_ptr<QfInfoView> make(kit::Rect frame, std::string text) {
        return std::make_shared<QfInfoView>(frame, std::move(text));
    }
    std::string className() const override { return "QfInfoView"; }
    std::string visibleText() const override { return content_; }

    const std::string& content() const { return content_; }
    void setContent(std::string text) {
        content_ = std::move(text);
        setNeedsDisplay();
    }

    void draw(kit::GraphicsContext& context, const kit::Rect& dirty) override;

private:
    std::string content_;
};
