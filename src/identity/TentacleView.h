#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "identity/GesturePasswordButton.h"
#include "kit/ui/View.h"

// The lock's answers to a finished drawing (true colours it as right).
class VerificationDelegate {
public:
    virtual ~VerificationDelegate() = default;
    virtual bool verification(const std::string& pattern) = 0;
};

class ResetDelegate {
public:
    virtual ~ResetDelegate() = default;
    virtual bool resetPassword(const std::string& pattern) = 0;
};

class TouchBeginDelegate {
public:
    virtual ~TouchBeginDelegate() = default;
    virtual void gestureTouchBegin() = 0;
};

// The transparent view over the pad's dots that follows one finger: it takes each dot the finger
// reaches (once per drawing), draws the lines between them and to the finger, and when the finger
// lifts reports the pattern (the dot numbers 0-8 in the order taken) to the lock.
class TentacleView : public kit::View {
public:
    // Style 1 reports to verification:, any other style to resetPassword:.
    static constexpr long kStyleVerify = 1;
    static constexpr long kStyleReset = 2;

    TentacleView();
    explicit TentacleView(kit::Rect frame);
    std::string className() const override { return "TentacleView"; }

    void setButtonArray(std::vector<std::shared_ptr<GesturePasswordButton>> buttons) {
        buttonArray_ = std::move(buttons);
    }
    const std::vector<std::shared_ptr<GesturePasswordButton>>& buttonArray() const { return buttonArray_; }
    void setStyle(long style) { style_ = style; }
    long style() const { return style_; }
    void setRerificationDelegate(std::weak_ptr<VerificationDelegate> d) {
        rerificationDelegate_ = std::move(d);
    }
    void setResetDelegate(std::weak_ptr<ResetDelegate> d) { resetDelegate_ = std::move(d); }
    void setTouchBeginDelegate(std::weak_ptr<TouchBeginDelegate> d) { touchBeginDelegate_ = std::move(d); }
    bool success() const { return success_; }

    // Clears the drawing: no dot taken, every dot back to its plain look.
    void enterArgin();

    void touchesBegan(const kit::Touches& touches) override;
    void touchesMoved(const kit::Touches& touches) override;
    void touchesEnded(const kit::Touches& touches) override;
    void draw(kit::GraphicsContext& context, const kit::Rect& dirty) override;

private:
    // A point of the drawing: a dot's centre, with the dot's number once the dot is taken (the
    // point where a touch began on a dot has none).
    struct PointRecord {
        kit::Point point;
        std::optional<int> num;
    };
    // The pattern of the drawing: the numbers of the dots taken, in order.
    std::string pattern() const;
    int dotAt(kit::Point p) const;  // -1: between the dots

    kit::Point lineEndPoint_;
    std::vector<PointRecord> touchesArray_;
    std::vector<int> touchedArray_;
    bool success_ = true;
    std::vector<std::shared_ptr<GesturePasswordButton>> buttonArray_;
    std::weak_ptr<VerificationDelegate> rerificationDelegate_;
    std::weak_ptr<ResetDelegate> resetDelegate_;
    std::weak_ptr<TouchBeginDelegate> touchBeginDelegate_;
    long style_ = 0;
};
