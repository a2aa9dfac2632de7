#pragma once

#include <memory>
#include <string>

#include "base/QQViewController.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

// "常见问题": one question over a dividing line, its answer in grey below.
class HelpAnswerViewController : public QQViewController {
public:
    HelpAnswerViewController() = default;
    std::string className() const override { return "HelpAnswerViewController"; }

    void viewDidLoad() override;
    void GobacktoRootClicked();

    const std::string& question() const { return question_; }
    void setQuestion(std::string question) { question_ = std::move(question); }
    const std::string& answer() const { return answer_; }
    void setAnswer(std::string answer) { answer_ = std::move(answer); }

    // Made on first use, from the question and answer set before. titleLabel() is the question,
    // not the bar's title (that stays QQViewController::titleLabel()).
    const std::shared_ptr<kit::Label>& titleLabel();
    const std::shared_ptr<kit::View>& cuttitle();
    const std::shared_ptr<kit::Label>& contentLabel();
    const std::shared_ptr<kit::View>& GabackView();
    const std::shared_ptr<kit::ImageView>& GobackimageView();

private:
    std::string question_;
    std::string answer_;
    std::shared_ptr<kit::Label> titleLabel_;
    std::shared_ptr<kit::View> cuttitle_;
    std::shared_ptr<kit::Label> contentLabel_;
    std::shared_ptr<kit::View> GabackView_;
    std::shared_ptr<kit::ImageView> GobackimageView_;
};
