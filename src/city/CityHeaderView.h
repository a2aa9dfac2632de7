#pragma once

#include <memory>
#include <string>

#include "kit/ui/Label.h"
#include "kit/ui/View.h"

// The header of a letter group in the city picker: the group's letter in the 16-point font.
class CityHeaderView : public kit::View {
public:
    CityHeaderView();
    std::string className() const override { return "CityHeaderView"; }

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::shared_ptr<kit::Label>& titleLabel() const { return titleLabel_; }

    void layoutSubviews() override;

private:
    std::string title_;
    std::shared_ptr<kit::Label> titleLabel_;
};
