#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/Image.h"
#include "kit/ui/TableView.h"

namespace kit {
class Image;
class ImageView;
class Label;
}  // namespace kit

// One net-bar: its door photo, name and price, phone (a tap dials), address (a tap shows the map),
// activities and description behind two folds, and three photos that open full-screen. It asks
// for the venue's detail and its activities at once when it opens.
class NetBarDetailViewController : public QQViewController,
                                   public kit::TableViewDataSource,
                                   public kit::TableViewDelegate,
                                   public kit::HttpRequestDelegate {
public:
    std::string className() const override { return "NetBarDetailViewController"; }

    const std::string& cafeCode() const { return cafeCode_; }
    void setCafeCode(std::string code) { cafeCode_ = std::move(code); }
    bool isbyMapbutton() const { return isbyMapbutton_; }
    void setIsbyMapbutton(bool byMap) { isbyMapbutton_ = byMap; }

    void viewDidLoad() override;

    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;

    int numberOfSectionsInTableView(kit::TableView&) override { return 4; }
    int numberOfRowsInSection(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                              kit::IndexPath path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath path) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return 1; }
    std::optional<double> heightForFooterInSection(kit::TableView&, int section) override {
        return section == 1 ? 1 : 8;
    }
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView&, int) override;
    std::shared_ptr<kit::View> viewForFooterInSection(kit::TableView&, int) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

    // "yyyy-MM-dd" of the seconds since 1970 plus 8 seconds, in the device's time zone.
    static std::string getTimeFormat(const kit::Value& seconds);
    // What "tel:" gets of a phone text: its digits, "+" and "-" only.
    static std::string dialledNumber(const std::string& phone);

    // The door, counter and panorama photos, fetched for the row at `path`: the photo, or the
    // placeholder for good when it cannot be had; the row is then reloaded. An address is read once
    // at a time: a row that asks for it while it is read (the door photo's two rows, a row built
    // again) waits for that read and is reloaded with it.
    void downloaddoorImg(kit::IndexPath path);
    void downloadbarImg(kit::IndexPath path);
    void downloadpanorImg(kit::IndexPath path);
    // The picture at an address, read whole on the calling thread (work for queue()); nothing
    // when any step fails.
    static std::shared_ptr<kit::Image> imageFromURLString(const std::string& url);
    // The screen's own queue for photo downloads, made on first use.
    kit::OperationQueue& queue();

    // For tests: what the screen holds.
    const std::shared_ptr<kit::TableView>& DetailtableView() const { return DetailtableView_; }
    const std::string& Phonestr() const { return Phonestr_; }
    // The door, counter and panorama photos: downloaded, the placeholder after a failed download,
    // or nothing yet.
    const std::shared_ptr<kit::Image>& doorplateimage() const { return doorplateimage_; }
    const std::shared_ptr<kit::Image>& barCounterimage() const { return barCounterimage_; }
    const std::shared_ptr<kit::Image>& panoramaimage() const { return panoramaimage_; }
    // The off-screen labels the activities and the description were last measured with.
    const std::shared_ptr<kit::Label>& modelLabel() const { return modelLabel_; }
    const std::shared_ptr<kit::Label>& DemodelLabel() const { return DemodelLabel_; }
    // Photos neither downloaded nor given up on (tests wait for none).
    int photosMissing() const { return !photos_[0] + !photos_[1] + !photos_[2]; }

protected:
    // Sends one of the screen's two signed calls; nothing when the signer gave no field set (its
    // alert is then on show). Tests make the signer refuse a call through it.
    virtual std::shared_ptr<kit::HttpRequest> sendSigned(const std::string& path, int tag);

private:
    void sendRequests();
    void storeDetail(const kit::Value& reply);
    void storeActivities(const kit::Value& reply);
    void downloadPhoto(int which, kit::IndexPath path);
    void magnifyImage(int tag);
    void openMap();

    std::string cafeCode_;
    bool isbyMapbutton_ = false;
    bool TobyMap_ = false;
    // The twelve venue fields of the detail reply.
    std::string storeName_, lowRate_, highRate_, coordinateAddress_, houseNumber_, barCounter_, latitude_,
        longitude_, descripte_, doorplate_, panorama_, mobilephone_;
    std::optional<kit::Value::Array> Actinfo_;
    bool isActUnfold_ = false;
    bool isDeUnfold_ = false;
    std::string Phonestr_;
    std::shared_ptr<kit::Image> doorplateimage_, barCounterimage_, panoramaimage_;
    // The three photos by number (0 door, 1 counter, 2 panorama), for the code that picks one by
    // its kind.
    struct Photos {
        NetBarDetailViewController& screen;
        std::shared_ptr<kit::Image>& operator[](int which) const {
            return which == 0   ? screen.doorplateimage_
                   : which == 1 ? screen.barCounterimage_
                                : screen.panoramaimage_;
        }
    };
    Photos photos_{*this};
    std::shared_ptr<kit::ImageView> faceImageView_, firstImageView_, secondImageView_, thirdImageView_;
    double Detailhigh_ = 0;
    std::vector<double> cellhighArray_;
    std::shared_ptr<kit::Label> modelLabel_, DemodelLabel_;
    std::shared_ptr<kit::TableView> DetailtableView_;
    std::vector<std::shared_ptr<kit::HttpRequest>> requests_;
    std::unique_ptr<kit::OperationQueue> queue_;
    // The addresses being read, with the rows waiting for each.
    std::map<std::string, std::vector<kit::IndexPath>> reading_;
};
