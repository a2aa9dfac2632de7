#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/Font.h"
#include "kit/ui/TextLayout.h"
#include "kit/ui/TextRun.h"
#include "kit/ui/View.h"

typedef struct _cairo cairo_t;

namespace kit {

// Text on one or more lines, centred vertically in the label's bounds. Takes no touches by default.
// The text is either plain (one font and colour) or a list of runs, each with its own font and
// colour; setting either replaces the other.
class Label : public View {
public:
    Label();
    explicit Label(Rect frame);
    ~Label() override;
    std::string className() const override { return "Label"; }
    std::string visibleText() const override { return text_; }

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    // Runs drawn and measured as one text; text() is their texts joined. Empty when the text is plain.
    const TextRuns& attributedText() const { return runs_; }
    void setAttributedText(TextRuns runs);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c) { textColor_ = c; }
    // The colour of plain text while the table row holding the label is highlighted or selected;
    // none keeps textColor().
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> c) { highlightedTextColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    // 0 = as many as the text needs.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m);

    // One line: the whole text's width; more lines: wrapped within size.width (0 = unbounded).
    // Rounded up to whole points, as the platform's labels do.
    Size sizeThatFits(Size size) const override;
    // The text's rectangle within `bounds` when drawn (vertically centred).
    Rect textRectForBounds(const Rect& bounds) const;
    void draw(GraphicsContext& context, const Rect& dirty) override;
    bool drawsWithinBounds() const override { return true; }
    // The character drawn at `p` (bounds coordinates) as a UTF-16 index into text(), as the
    // platform counts; nothing when no character is drawn there.
    std::optional<std::size_t> characterIndexAtPoint(Point p) const;

private:
    // The text laid out at `width`, for measuring and for drawing at any scale. Laying text out
    // costs more than drawing it, and a label is drawn frame after frame unchanged: the layout is
    // kept until the text, its font or attributes, or the width it was made for change.
    const TextLayout& layoutFor(double width) const;
    void layoutChanged();
    mutable KeptTextLayout layout_;
    // The last size that fits, for the width it was measured in, until the layout changes.
    struct Fitted {
        double width;
        Size size;
    };
    mutable std::optional<Fitted> fitted_;

    std::string text_;
    TextRuns runs_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    std::optional<Color> highlightedTextColor_;
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::TruncatingTail;
};

}  // namespace kit
