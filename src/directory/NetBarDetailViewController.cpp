/*
 * Fetches one venue's detail and its activities and shows them in a grouped table. viewDidLoad
 * shows a progress indicator over a hidden table and sends two signed requests told apart by tag.
 * requestFinished routes replies to storeDetail, which fills the fields, measures the description
 * and then gives the table its data source and shows it, or to storeActivities, which keeps the
 * list and each row's height. The table has four sections: face, phone and address; two folds,
 * activities and description, whose first row toggles them; and three photos. Photos load on a
 * background queue, one read per address, and the rows waiting on them are reloaded when the image
 * arrives.
 */
#include "directory/NetBarDetailViewController.h"

#include <algorithm>

#include "directory/MapViewController.h"
#include "directory/NetBarDetailViewCell.h"
#include "kit/foundation/Dates.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/net/ImageLoader.h"
#include "kit/ui/Application.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/TextLayout.h"
#include "net/WebApi.h"
#include "ui/ImageBrowser.h"

namespace {

// Tags for the two requests, read back from each reply in requestFinished.
constexpr int kTagDetail = 100;
constexpr int kTagActivity = 200;
constexpr const char* kPlaceholder = "pic_wangbabeijing_nor";
constexpr const char* kNoDescription = "暂无网吧详情";
constexpr const char* kRequestFailed = "数据加载失败，请检查网络";

// A missing or null field counts as empty text; a number counts as its text.
std::string field(const kit::Value& reply, const char* name) {
    const kit::Value& v = reply[name];
    if (v.isText()) return *v.text();
    if (v.isNumber()) return v.description();
    return {};
}

// Puts `text` into the measuring label (made on first use) laid out from `frame`: left aligned, any
// number of lines, Helvetica of `size`; sizes it to fit and gives its height.
double measuredHeight(std::shared_ptr<kit::Label>& label, const kit::Rect& frame, double size,
                      const std::string& text) {
    // Each caller keeps its own label across calls: DemodelLabel_ for the description and
    // modelLabel_ for the activities.
    if (!label) label = std::make_shared<kit::Label>();
    label->setFrame(frame);
    label->setTextAlignment(kit::TextAlignment::Left);
    label->setNumberOfLines(0);
    label->setFont(kit::Font::named("Helvetica", size));
    label->setText(text);
    label->sizeToFit();
    return label->frame().height();
}

}  // namespace

void NetBarDetailViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle("网吧详情", true, false, false,
                       kit::weakBlock(this, [](NetBarDetailViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    // Read once at load, like the fold states reset next.
    TobyMap_ = isbyMapbutton_;
    isActUnfold_ = isDeUnfold_ = false;
    const auto device = kit::Device::current();
    // The table starts below the bar: at 64 on system 7 or later, at 44 before.
    const double top = systemVersion() >= 7 ? 64 : 44;
    DetailtableView_ = std::make_shared<kit::TableView>(kit::Rect(0, top, device.width, device.height - 40),
                                                        kit::TableViewStyle::Grouped);
    // Stays hidden, with no data source, until storeDetail has the detail.
    DetailtableView_->setHidden(true);
    DetailtableView_->setDelegate(kit::weakOf(this));
    view()->addSubview(DetailtableView_);
    kit::ProgressHUD::show("正在努力加载", this);
    // Every reply or failure dismisses the indicator, so the first one to come back clears it.
    sendRequests();
}

void NetBarDetailViewController::sendRequests() {
    // The detail request goes first, then the activities. Each request that was sent is kept in
    // requests_.
    for (const auto& [path, tag] : {std::pair{"Appapi/GetStoreInfo/storeDetail", kTagDetail},
                                    {"Appapi/GetStoreInfo/getStoreActivity", kTagActivity}}) {
        // A refused call has had its "参数错误！" already; the other one still goes out.
        if (auto request = sendSigned(path, tag)) requests_.push_back(request);
    }
}

std::shared_ptr<kit::HttpRequest> NetBarDetailViewController::sendSigned(const std::string& path, int tag) {
    // The cafe code is the only parameter, under the name internetCafeCode. This controller
    // receives the reply, and the tag marks which reply it is.
    return WebApi::sendSigned(path, {cafeCode_}, {"internetCafeCode"}, kit::weakOf(this), tag);
}

void NetBarDetailViewController::requestFinished(kit::HttpRequest& request) {
    kit::ProgressHUD::dismiss(this);
    const auto reply = WebApi::replyDictionary(request);
    // A reply that is not a dictionary, or that reports failure, gives an alert and changes
    // nothing. If the detail fails, the table stays hidden.
    if (!reply) return WebApi::showAlert(webtext::kNotDictionary);
    if (!WebApi::succeeded(*reply)) return WebApi::showAlert(WebApi::message(*reply));
    if (request.tag() == kTagDetail) storeDetail(*reply);
    if (request.tag() == kTagActivity) storeActivities(*reply);
}

// A failure of either request gives the same network alert.
void NetBarDetailViewController::requestFailed(kit::HttpRequest&) {
    kit::ProgressHUD::dismiss(this);
    WebApi::showAlert(kRequestFailed);
}

void NetBarDetailViewController::storeDetail(const kit::Value& reply) {
    storeName_ = field(reply, "storeName");
    lowRate_ = field(reply, "lowRate");
    highRate_ = field(reply, "highRate");
    coordinateAddress_ = field(reply, "coordinateAddress");
    houseNumber_ = field(reply, "houseNumber");
    barCounter_ = field(reply, "barCounter");
    latitude_ = field(reply, "latitude");
    longitude_ = field(reply, "longitude");
    descripte_ = field(reply, "description");
    doorplate_ = field(reply, "doorplate");
    panorama_ = field(reply, "panorama");
    mobilephone_ = field(reply, "mobilephone");
    // The placeholder text is never measured. heightForRowAtIndexPath gives it the plain 45-point
    // row.
    if (descripte_.empty()) {
        descripte_ = kNoDescription;
    } else {
        // Measured at the screen width less 30. On a 320 screen the label is 290 wide.
        Detailhigh_ =
            measuredHeight(DemodelLabel_, {15, 48, kit::Device::current().width - 30, 100}, 14, descripte_);
    }
    DetailtableView_->setDataSource(kit::weakOf(this));
    DetailtableView_->reloadData();
    DetailtableView_->setHidden(false);
}

void NetBarDetailViewController::storeActivities(const kit::Value& reply) {
    // Cleared first, so a reply with no "list" array leaves no activities and no heights.
    Actinfo_.reset();
    cellhighArray_.clear();
    if (const auto* list = reply["list"].array()) Actinfo_ = *list;
    if (!Actinfo_) return;
    const kit::Rect frame{5, 48, kit::Device::current().width - 10, 100};
    for (const auto& activity : *Actinfo_) {
        cellhighArray_.push_back(
            measuredHeight(modelLabel_, frame, 13, "       " + field(activity, "content")) + 80);
    }
    // The table is not reloaded: the open fold shows the activities the next time it is built.
}

int NetBarDetailViewController::numberOfRowsInSection(kit::TableView&, int section) {
    switch (section) {
        case 0:
            // Face row, phone and address.
            return 3;
        case 1:
            if (!isActUnfold_) return 1;
            // An open activities fold has its header plus one row per activity, or plus one notice
            // row when there are none.
            return Actinfo_ && !Actinfo_->empty() ? 1 + static_cast<int>(Actinfo_->size()) : 2;
        case 2:
            // An open description fold adds the description row under its header.
            return isDeUnfold_ ? 2 : 1;
        default:
            return 1;
    }
}

std::optional<double> NetBarDetailViewController::heightForRowAtIndexPath(kit::TableView&,
                                                                          kit::IndexPath path) {
    if (path.section == 0 && path.row == 0) return 100;
    if (path.section == 3) return 100;
    if (path.section == 1 && path.row >= 1 &&
        static_cast<std::size_t>(path.row - 1) < cellhighArray_.size() && Actinfo_ && !Actinfo_->empty())
        return cellhighArray_[static_cast<std::size_t>(path.row - 1)];
    if (path.section == 2 && path.row == 1) {
        if (descripte_.empty() || descripte_ == kNoDescription) return 45;
        // At least 45. A description measuring 60 gets 60, and one measuring 30 gets 45.
        return std::max(Detailhigh_, 45.0);
    }
    return 45;
}

std::shared_ptr<kit::View> NetBarDetailViewController::viewForHeaderInSection(kit::TableView&, int) {
    // A clear strip 1 point high, used as both header and footer of every section.
    auto v = std::make_shared<kit::View>(kit::Rect(0, 0, 320, 1));
    v->setBackgroundColor(kit::Color::clear());
    return v;
}

std::shared_ptr<kit::View> NetBarDetailViewController::viewForFooterInSection(kit::TableView& table,
                                                                              int section) {
    return viewForHeaderInSection(table, section);
}

std::shared_ptr<kit::TableViewCell> NetBarDetailViewController::cellForRowAtIndexPath(kit::TableView&,
                                                                                      kit::IndexPath path) {
    // Every new cell starts at the platform's default size; its row views are placed from that,
    // whatever the row's height and the screen's width.
    auto cell = std::make_shared<NetBarDetailViewCell>(kit::Size{320, 44});
    cell->setSeparatorInsetLeft(0);
    auto accessory = [&cell](const char* image) {
        cell->setAccessoryView(std::make_shared<kit::ImageView>(kit::Image::named(image)));
    };
    auto text = [&cell](const std::string& value, double size, bool lines) {
        cell->textLabel()->setFont(kit::Font::named("Helvetica", size));
        cell->textLabel()->setNumberOfLines(lines ? 0 : 1);
        cell->textLabel()->setText(value);
    };
    auto photoOrFetch = [this, path](int which) {
        // A loaded photo is used as is. Otherwise its download starts, with this row waiting on
        // it, and the placeholder shows until the row is reloaded.
        if (photos_[which]) return photos_[which];
        // Slot 0 is the doorplate photo, shown both in the face row and as the first of the three
        // photos; slot 1 is the bar counter and slot 2 the panorama.
        const auto download = which == 0   ? &NetBarDetailViewController::downloaddoorImg
                              : which == 1 ? &NetBarDetailViewController::downloadbarImg
                                           : &NetBarDetailViewController::downloadpanorImg;
        (this->*download)(path);
        return kit::Image::named(kPlaceholder);
    };
    auto opens = [this](const std::shared_ptr<kit::Button>& button) {
        // Shows the clear button and makes a tap on it enlarge the photo its tag names.
        button->setHidden(false);
        button->addAction(kit::ControlEvent::TouchUpInside,
                          kit::weakBlock(this, [tag = button->tag()](NetBarDetailViewController& self) {
                              self.magnifyImage(tag);
                          }));
    };
    if (path.section == 0 && path.row == 0) {
        cell->faceImage->setImage(photoOrFetch(0));
        // Kept for magnifyImage; the same goes for the three photo views below.
        faceImageView_ = cell->faceImage;
        opens(cell->faceImageButton);
        // An empty name or price leaves the label as built.
        if (!storeName_.empty()) cell->nameLabel->setText(storeName_);
        if (!lowRate_.empty() && !highRate_.empty()) {
            // "上网价格：" grey, "￥low~high" red, "/小时" grey.
            const auto font = kit::Font::named("Helvetica", 14);
            const auto grey = kit::Color::gray();
            cell->priceLabel->setAttributedText({{"上网价格：", font, grey},
                                                 {"￥" + lowRate_ + "~" + highRate_, font, kit::Color::red()},
                                                 {"/小时", font, grey}});
        }
    } else if (path.section == 0 && path.row == 1) {
        accessory("ic_dianhua_nor");
        if (mobilephone_.empty()) {
            text("暂无电话号码", 14, false);
        } else {
            text(mobilephone_, 14, false);
            // Kept for didSelectRowAtIndexPath, which dials this saved text.
            Phonestr_ = mobilephone_;
        }
    } else if (path.section == 0 && path.row == 2) {
        accessory("ic_dizhi_nor");
        const std::string address = coordinateAddress_ + houseNumber_;
        // Street address and house number joined with nothing between them; the notice shows only
        // when both are empty.
        text(address.empty() ? "暂无地址" : address, 13, true);
    } else if (path.row == 0 && (path.section == 1 || path.section == 2)) {
        const bool open = path.section == 1 ? isActUnfold_ : isDeUnfold_;
        // The arrow image shows whether the fold is open.
        accessory(open ? "ic_xiangqing_top_nor" : "ic_xiangqing_bottom_nor");
        text(path.section == 1 ? "活动" : "网吧详情", 13, false);
    } else if (path.section == 1) {
        if (!Actinfo_ || Actinfo_->empty()) {
            text("暂无活动，敬请期待", 13, false);
        } else {
            // Row 1 shows activity 0, matching the heights in cellhighArray_.
            const kit::Value& activity = Actinfo_->at(static_cast<std::size_t>(path.row - 1));
            cell->acttitleLabel->setText(field(activity, "title"));
            cell->acttimeLabel->setText("有效期" + getTimeFormat(activity["begin_time"]) + "到" +
                                        getTimeFormat(activity["end_time"]));
            cell->actcontentLabel->setText("       " + field(activity, "content"));
            const kit::Rect f = cell->actcontentLabel->frame();
            // Keeps the frame's origin and width, and makes the height whatever the text needs at
            // that width.
            cell->actcontentLabel->setFrame(
                {f.origin.x, f.origin.y, f.size.width,
                 cell->actcontentLabel->sizeThatFits({f.size.width, 1e6}).height});
        }
    } else if (path.section == 2) {
        text(descripte_, 13, true);
    } else if (path.section == 3) {
        cell->firstImage->setImage(photoOrFetch(0));
        cell->secondImage->setImage(photoOrFetch(1));
        cell->thirdImage->setImage(photoOrFetch(2));
        firstImageView_ = cell->firstImage;
        secondImageView_ = cell->secondImage;
        thirdImageView_ = cell->thirdImage;
        opens(cell->firstImageButton);
        opens(cell->secondImageButton);
        opens(cell->thirdImageButton);
    }
    return cell;
}

// These three wrappers pick photo slots 0, 1 and 2 for photoOrFetch.
void NetBarDetailViewController::downloaddoorImg(kit::IndexPath path) {
    downloadPhoto(0, path);
}
void NetBarDetailViewController::downloadbarImg(kit::IndexPath path) {
    downloadPhoto(1, path);
}
void NetBarDetailViewController::downloadpanorImg(kit::IndexPath path) {
    downloadPhoto(2, path);
}

void NetBarDetailViewController::downloadPhoto(int which, kit::IndexPath path) {
    const std::string& address = which == 0 ? doorplate_ : which == 1 ? barCounter_ : panorama_;
    // reading_ maps each address to the rows waiting on it. Only the first request for an address
    // starts a read; later ones only add their row, once each.
    const auto [reading, first] = reading_.try_emplace(address);
    auto& waiting = reading->second;
    if (std::find(waiting.begin(), waiting.end(), path) == waiting.end()) waiting.push_back(path);
    if (!first) return;
    auto show = [weak = kit::weakOf(this), address](std::shared_ptr<kit::Image> image) {
        auto self = weak.lock();
        if (!self) return;
        // Taking the entry out lets a later request for this address start a new read.
        auto read = self->reading_.extract(address);
        // A photo that could not be had keeps the placeholder for good.
        if (!image) image = kit::Image::named(kPlaceholder);
        for (const auto& [photo, itsAddress] :
             {std::pair{0, &self->doorplate_}, {1, &self->barCounter_}, {2, &self->panorama_}}) {
            // Every slot with this address that is still empty gets the image. Two slots with the
            // same address are filled by one read.
            if (*itsAddress == address && !self->photos_[photo]) self->photos_[photo] = image;
        }
        // The waiting rows are rebuilt, and cellForRowAtIndexPath now finds the photo.
        if (!read.empty()) self->DetailtableView_->reloadRowsAtIndexPaths(read.mapped());
    };
    const bool queued = queue().addOperation([show, address] {
        // imageFromURLString runs inside the operation, off the main thread. Only the finished
        // image goes back to the main queue.
        kit::MainQueue::async([show, image = imageFromURLString(address)] { show(image); });
    });
    // No thread to read it on: the photo could not be had, as when the read fails.
    if (!queued) kit::MainQueue::async([show] { show(nullptr); });
}

void NetBarDetailViewController::magnifyImage(int tag) {
    const std::shared_ptr<kit::ImageView>* views[] = {&firstImageView_, &secondImageView_, &thirdImageView_,
                                                      &faceImageView_};
    // Tags 1 to 3 are the photo row's views and 4 is the face. A tag out of range, or a view that
    // was never shown, does nothing.
    if (tag < 1 || tag > 4 || !*views[tag - 1]) return;
    ImageBrowser::showImage(**views[tag - 1]);
}

void NetBarDetailViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    if (path.section == 0 && path.row == 1) {
        // With no number, the phone row does nothing.
        if (mobilephone_.empty()) return;
        const std::string url = "tel:" + dialledNumber(Phonestr_);
        kit::Log::write("phone:" + url);
        kit::Application::shared().openURL(url);
    } else if (path.section == 0 && path.row == 2) {
        // A detail opened from the map pops back to it, rather than pushing a second map.
        if (TobyMap_) {
            if (auto nav = navigationController()) nav->pop(true);
            return;
        }
        // The map opens only when both coordinates came with the detail.
        if (!latitude_.empty() && !longitude_.empty()) openMap();
    } else if (path.row == 0 && (path.section == 1 || path.section == 2)) {
        bool& fold = path.section == 1 ? isActUnfold_ : isDeUnfold_;
        // Flips the fold and reloads just that section, so numberOfRowsInSection gives the new
        // count and the arrow changes.
        fold = !fold;
        table.reloadSections({path.section}, kit::TableViewRowAnimation::Automatic);
    }
}

void NetBarDetailViewController::openMap() {
    auto map = std::make_shared<MapViewController>();
    // Flagged so a tap on the map's callout pops back here.
    map->setIsbydetail(true);
    map->setStoreName(storeName_);
    map->setLatitude(latitude_);
    map->setLongitude(longitude_);
    map->setLowRate(lowRate_);
    map->setHighRate(highRate_);
    map->setDoorplate(doorplate_);
    map->setDoorimage(doorplateimage_);
    if (auto nav = navigationController()) nav->push(map, true);
}

std::string NetBarDetailViewController::getTimeFormat(const kit::Value& seconds) {
    // The server's dates are shifted by eight seconds, not eight hours; shown as they come.
    const double value = seconds.isText() || seconds.isNumber() ? seconds.doubleValue() : 0;
    // Formatted as year-month-day in the device's time zone.
    return kit::Dates::format(value + 8, "yyyy-MM-dd", kit::Device::current().timeZone);
}

std::string NetBarDetailViewController::dialledNumber(const std::string& phone) {
    std::string out;
    for (const char c : phone) {
        // Keeps only digits, plus and minus. For example, "(010) 555-0100" gives "010555-0100".
        if ((c >= '0' && c <= '9') || c == '+' || c == '-') out.push_back(c);
    }
    return out;
}

std::shared_ptr<kit::Image> NetBarDetailViewController::imageFromURLString(const std::string& url) {
    auto bitmap = kit::ImageLoader::pictureAt(url);
    // An empty load gives null, which downloadPhoto's handler turns into the placeholder.
    return bitmap ? kit::Image::fromBitmap(std::move(*bitmap)) : nullptr;
}

kit::OperationQueue& NetBarDetailViewController::queue() {
    // Made on the first download and kept for the controller's life, so every photo read shares
    // one queue.
    if (!queue_) queue_ = std::make_unique<kit::OperationQueue>();
    return *queue_;
}
