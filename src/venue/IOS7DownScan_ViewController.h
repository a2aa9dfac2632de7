#pragma once

#include <memory>
#include <string>

#include "kit/net/HttpRequest.h"
#include "kit/services/camera/BarcodeReaderViewController.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/ViewController.h"

namespace kit {
class Timer;
}

// A second venue-code scanner on ZBar's camera reader: the same kind of overlay as the main
// scanner, the captured picture read again as a still image, and a venue code consumed at once;
// the outcome is shown on the check-in result screen.
class IOS7DownScan_ViewController : public kit::ViewController,
                                    public kit::BarcodeReaderDelegate,
                                    public kit::HttpRequestDelegate {
public:
    ~IOS7DownScan_ViewController() override;
    std::string className() const override { return "IOS7DownScan_ViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void scanBtnAction();
    static kit::Rect getScanCrop(kit::Rect rect, kit::Rect readerViewBounds);
    void addNavBar();
    void animation1();

    void imagePickerControllerDidFinishPickingMediaWithInfo(kit::BarcodeReaderViewController& reader,
                                                            const kit::BarcodeReaderInfo& info) override;
    void imagePickerControllerDidCancel(kit::BarcodeReaderViewController& reader) override;

    void sendPostRequestWithIDCard(const std::optional<std::string>& idcard, const std::string& result,
                                   const std::optional<std::string>& mac);
    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;

    void backButtonClick();
    // Wired to no control: switches the reader's flash with the sender's selected state.
    void btnClicked(kit::Button& sender);

    const std::shared_ptr<kit::ImageView>& line() const { return line_; }
    void setLine(std::shared_ptr<kit::ImageView> line) { line_ = std::move(line); }
    const std::shared_ptr<kit::BarcodeReaderViewController>& reader() const { return reader_; }
    int num() const { return num_; }

    // The text of a reading as this app takes it: ZBar's text, re-read as UTF-8 from its
    // Shift-JIS bytes where it has them (texts that were UTF-8 bytes taken for Shift-JIS).
    static std::string readingText(const std::string& data);

private:
    void presentReader();
    void forgetReader();
    // "扫描失败" with "确定", which brings the reader back.
    void offerTheReaderAgain();

    int num_ = 0;
    bool upOrdown_ = false;
    std::shared_ptr<kit::Timer> timer_;
    std::shared_ptr<kit::View> bgView_;
    std::shared_ptr<kit::BarcodeReaderViewController> reader_;
    double offsetH_ = 0;
    std::shared_ptr<kit::ImageView> line_;
};
