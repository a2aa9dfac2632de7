/*
 * Shows one venue on a map and offers three actions from a button bar: draw a route to it, centre
 * on the phone's own position, and hand both points to the maps app. viewDidLoad builds the
 * screen, makes the controller the delegate of its own location manager and of the map, then calls
 * locateNetBar, which converts the venue's Baidu coordinates to GCJ-02 and adds a HeadPin and
 * selects it. Selecting that pin adds a separate PinCalloutAnnotation at the same point, which the
 * map draws with a reusable PinCalloutAnnotationView; deselecting removes every callout again. Own
 * fixes arrive in locationManagerDidUpdateLocations, are kept in Mycoord_ and reveal the button
 * bar, whose handlers read Mycoord_ and Tocoords_.
 */
#include "directory/MapViewController.h"

#include <cstdlib>

#include "city/MarsCoord.h"
#include "directory/BaiduVsMars.h"
#include "directory/GetMyLocation.h"
#include "directory/NetBarDetailViewController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/Button.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"

namespace {

constexpr const char* kTitle = "温馨提示";
constexpr const char* kOK = "确定";

// A one-button alert under the fixed title; the button's handler does nothing, so closing the
// alert is its only effect.
void alert(const std::string& message) {
    kit::BlockAlert::show(kTitle, message, kOK, {}, [](int) {});
}

// The width caps each line and the 1e6 height leaves the number of lines open, so the result is
// the wrapped text's size. For example, a long name at width 200 comes back as at most 200 wide
// and as tall as its lines need.
kit::Size textSize(const std::string& text, double width, double size) {
    kit::Label probe(kit::Rect(0, 0, width, 10));
    probe.setFont(kit::Font::systemFont(size));
    probe.setNumberOfLines(0);
    probe.setText(text);
    return probe.sizeThatFits({width, 1e6});
}

}  // namespace

// --- Callout ------------------------------------------------------------------------------------

PinCalloutAnnotationView::PinCalloutAnnotationView() : kit::AnnotationView(kReuseIdentifier) {}

std::shared_ptr<PinCalloutAnnotationView> PinCalloutAnnotationView::calloutViewWithMapView(
    kit::MapView& map) {
    // A dequeued view of some other class casts to null, and a fresh view is made below instead.
    auto reused = std::dynamic_pointer_cast<PinCalloutAnnotationView>(
        map.dequeueReusableAnnotationViewWithIdentifier(kReuseIdentifier));
    // A reused view went through layoutUI when it was made, so its subviews are already there and
    // only setAnnotation has to refill them.
    if (reused) return reused;
    // Built once the view is owned: subviews find their superview through its owner.
    auto made = std::make_shared<PinCalloutAnnotationView>();
    made->layoutUI();
    return made;
}

// Builds the subview tree once per view. All four content views sit inside backgroundView_, so its
// rounded, clipped corners frame them. Only the icon gets a fixed frame here; the labels and the
// arrow are placed by setAnnotation from their texts.
void PinCalloutAnnotationView::layoutUI() {
    backgroundView_ = std::make_shared<kit::View>();
    backgroundView_->setBackgroundColor(kit::Color::white(0.1, 0.7));
    backgroundView_->setCornerRadius(10);
    backgroundView_->setClipsToBounds(true);
    addSubview(backgroundView_);
    iconView_ = std::make_shared<kit::ImageView>(kit::Rect(8, 8, 90, 68));
    iconView_->setCornerRadius(5);
    iconView_->setClipsToBounds(true);
    backgroundView_->addSubview(iconView_);
    detailLabel_ = std::make_shared<kit::Label>();
    detailLabel_->setFont(kit::Font::systemFont(15));
    detailLabel_->setTextColor(kit::Color::whiteColor());
    detailLabel_->setNumberOfLines(0);
    backgroundView_->addSubview(detailLabel_);
    priceLabel_ = std::make_shared<kit::Label>();
    priceLabel_->setFont(kit::Font::systemFont(14));
    priceLabel_->setTextColor(kit::Color::whiteColor());
    priceLabel_->setNumberOfLines(0);
    backgroundView_->addSubview(priceLabel_);
    rightView_ = std::make_shared<kit::ImageView>();
    backgroundView_->addSubview(rightView_);
}

void PinCalloutAnnotationView::setAnnotation(std::shared_ptr<kit::Annotation> annotation) {
    kit::AnnotationView::setAnnotation(annotation);
    auto callout = std::dynamic_pointer_cast<PinCalloutAnnotation>(annotation);
    // Before layoutUI has run, or for any other annotation class, only the base class's copy is
    // kept.
    if (!callout || !backgroundView_) return;
    const kit::Rect icon = iconView_->frame();
    iconView_->setImage(callout->icon);
    detailLabel_->setText(callout->detail);
    const kit::Size detail = textSize(callout->detail, 200, 15);
    // Text starts 8 points right of the icon. With the icon at x 8 and 90 wide, x is 106.
    const double x = icon.origin.x + icon.size.width + 8;
    detailLabel_->setFrame({x, 16, detail.width, detail.height});
    priceLabel_->setText(callout->price);
    const kit::Size price = textSize(callout->price, 150, 14);
    // The price sits 16 points below the detail text, which starts at y 16. A detail 18 high puts
    // the price at y 50.
    priceLabel_->setFrame({x, 16 + detail.height + 16, price.width, price.height});
    rightView_->setImage(callout->rightView);
    // The arrow is a third of its image's width and a third of the icon's height. For a 68-high
    // icon that is 22.7 high at y 30.7.
    const double arrowWidth = callout->rightView ? callout->rightView->size().width / 3 : 0;
    const double detailRight = x + detail.width;
    rightView_->setFrame({detailRight + 24, icon.size.height / 3 + 8, arrowWidth, icon.size.height / 3});
    // Worked case: a detail 120 wide ends at 226, and a 30-wide image gives an arrow 10 wide at x
    // 250. The box is then 268 wide and 84 high (68 + 16).
    const double width = detailRight + 16 + arrowWidth + 16;
    const double height = icon.size.height + 16;
    backgroundView_->setFrame({0, 0, width, height});
    // 100 points higher than the box, so that the box stands above the pin's point.
    setBounds({0, 0, width, height + 100});
}

// --- Screen -------------------------------------------------------------------------------------

void MapViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    kit::Log::write("show map");
    // Read once at load, so a later setIsbydetail call has no effect on labelClicked.
    Tobydetail_ = isbydetail_;
    // Stays false until this controller's own manager reports a fix, so checkmylocation refuses to
    // act until then.
    ishavemycoord_ = false;
    // The own fix as the map shows it: GCJ-02 inside China, as the locators report it.
    kit::MapView::setUserLocationTransform(&MarsCoord::transformFromWGSToGCJ);
    makeUI();
    locationManager_ = kit::LocationManager::create();
    locationManager_->setDesiredAccuracy(kit::kLocationAccuracyBest);
    locationManager_->setDelegate(kit::weakOf(this));
    mapKitView_->setDelegate(kit::weakOf(this));
    // From system 8 on, permission is asked for first, and updates start only once
    // locationManagerDidChangeAuthorizationStatus passes the answer to followAuthorization. Older
    // systems start updating straight away.
    if (kit::Device::current().systemMajor() >= 8) {
        locationManager_->requestWhenInUseAuthorization();
    } else {
        locationManager_->startUpdatingLocation();
    }
    // Single precision, as the positions have always been read.
    locateNetBar(std::strtof(latitude_.c_str(), nullptr), std::strtof(longitude_.c_str(), nullptr));
}

void MapViewController::makeUI() {
    const auto device = kit::Device::current();
    const double W = device.width, H = device.height;
    // A full-screen grey view carries the map, the back button and the button bar, so all three
    // share one coordinate space.
    auto ground = std::make_shared<kit::View>(kit::Rect(0, 0, W, H));
    ground->setBackgroundColor(kit::Color::gray());
    view()->addSubview(ground);
    mapKitView_ = std::make_shared<kit::MapView>(kit::Rect(0, 0, W, H));
    ground->addSubview(mapKitView_);

    auto back = std::make_shared<kit::Button>(kit::Rect(-1, 20, 50, 30));
    back->setBackgroundColor(kit::Color::white(0.1, 0.7));
    back->setCornerRadius(3);
    back->setClipsToBounds(true);
    back->setImage(kit::Image::named("ic_back_nor30"));
    back->addAction(kit::ControlEvent::TouchUpInside, kit::weakCall(this, &MapViewController::goBacktoList));
    ground->addSubview(back);

    // The bar takes the bottom sixth of the screen and stays hidden until the first fix. Because
    // of that, its three handlers only ever run after Mycoord_ has been set.
    LowerView_ = std::make_shared<kit::View>(kit::Rect(0, 5 * H / 6, W, H / 6));
    LowerView_->setBackgroundColor(kit::Color::whiteColor());
    LowerView_->setAlpha(0.8);
    LowerView_->setHidden(true);
    ground->addSubview(LowerView_);
    // Four 20-point gaps and three equal buttons fill the width. At W 320 each button is 80 wide,
    // at x 20, 120 and 220, and at y H/18.
    const double width = (W - 80) / 3;
    const std::pair<const char*, void (MapViewController::*)()> buttons[] = {
        {"查看路线", &MapViewController::checkpath},
        {"我的位置", &MapViewController::checkmylocation},
        {"地图导航", &MapViewController::checkmapnavigate}};
    for (int k = 0; k < 3; ++k) {
        auto button = std::make_shared<kit::Button>(kit::Rect(20 + k * (width + 20), H / 6 / 3, width, 30));
        button->setTitle(buttons[k].first);
        button->setBackgroundColor(kit::Color::white(0.9, 0.6));
        button->setTitleColor(kit::Color::gray());
        button->titleLabel()->setFont(kit::Font::systemFont(13));
        button->setCornerRadius(2);
        button->setClipsToBounds(true);
        button->setBorderWidth(1);
        button->setBorderColor(kit::Color{0, 0, 0, 0.2});
        button->addAction(kit::ControlEvent::TouchUpInside, kit::weakCall(this, buttons[k].second));
        LowerView_->addSubview(button);
    }
}

void MapViewController::locateNetBar(float latitude, float longitude) {
    // Widened back to double and moved from Baidu coordinates to the GCJ-02 frame that the map and
    // Mycoord_ use. Kept in Tocoords_ for the route and the maps app.
    Tocoords_ =
        BaiduVsMars::transformBaiduToMars({static_cast<double>(latitude), static_cast<double>(longitude)});
    auto pin = std::make_shared<HeadPin>();
    pin->coordinate_ = Tocoords_;
    // The title and subtitle get the same texts as the custom callout, so both callouts read
    // alike.
    pin->title_ = pin->detail = storeName_;
    pin->subtitle_ = pin->price = kit::format("￥%@-%@/小时", lowRate_, highRate_);
    pin->icon = doorimage_;
    pin->image = kit::Image::named("maker");
    pin->rightView = kit::Image::named("ic_goon_nor");
    mapKitView_->addAnnotation(pin);
    // Frames a 500 by 500 metre area around the venue, with no animation.
    mapKitView_->setRegion(kit::CoordinateRegionMakeWithDistance(Tocoords_, 500, 500), false);
    // mapViewDidSelectAnnotationView reacts to this selection by adding the callout annotation.
    mapKitView_->selectAnnotation(pin, true);
}

std::shared_ptr<kit::AnnotationView> MapViewController::mapViewViewForAnnotation(
    kit::MapView& map, const std::shared_ptr<kit::Annotation>& annotation) {
    // A venue pin gets a fresh plain view carrying the marker image; pin views are not taken from
    // the reuse queue.
    if (auto pin = std::dynamic_pointer_cast<HeadPin>(annotation)) {
        auto view = std::make_shared<kit::AnnotationView>();
        view->setImage(pin->image);
        view->setCalloutOffset({0, 10});
        return view;
    }
    // Callouts reuse views through calloutViewWithMapView. Each one gets a tap on its box that
    // leads to labelClicked.
    if (std::dynamic_pointer_cast<PinCalloutAnnotation>(annotation)) {
        auto view = PinCalloutAnnotationView::calloutViewWithMapView(map);
        auto tap = std::make_shared<kit::TapGestureRecognizer>();
        tap->addAction(kit::weakBlock<kit::TapGestureRecognizer&>(
            this, [](MapViewController& self, kit::TapGestureRecognizer&) { self.labelClicked(); }));
        view->backgroundView()->addGestureRecognizer(tap);
        view->setAnnotation(annotation);
        return view;
    }
    // Any other annotation gets no view from here and is left to the map's own handling.
    return nullptr;
}

void MapViewController::mapViewDidSelectAnnotationView(kit::MapView& map, kit::AnnotationView& view) {
    // Only a venue pin's selection adds a callout. Selecting a callout or any other view does
    // nothing.
    auto pin = std::dynamic_pointer_cast<HeadPin>(view.annotation());
    if (!pin) return;
    auto callout = std::make_shared<PinCalloutAnnotation>();
    // The callout copies the pin's coordinate and its contents, so it stands on the pin; its
    // view's raised bounds lift the box above the point.
    callout->coordinate_ = pin->coordinate();
    callout->icon = pin->icon;
    callout->detail = pin->detail;
    callout->price = pin->price;
    callout->rightView = pin->rightView;
    map.addAnnotation(callout);
}

void MapViewController::mapViewDidDeselectAnnotationView(kit::MapView&, kit::AnnotationView&) {
    removeCustomAnnotation();
}

// Removes every callout on the map at once, however many selections added them.
void MapViewController::removeCustomAnnotation() {
    std::vector<std::shared_ptr<kit::Annotation>> callouts;
    // Collected first and removed afterwards, so the map's list is not changed while it is being
    // walked.
    for (const auto& annotation : mapKitView_->annotations()) {
        if (std::dynamic_pointer_cast<PinCalloutAnnotation>(annotation)) callouts.push_back(annotation);
    }
    mapKitView_->removeAnnotations(callouts);
}

std::optional<kit::PolylineStyle> MapViewController::mapViewRendererForOverlay(kit::MapView&,
                                                                               const kit::Polyline&) {
    return kit::PolylineStyle{kit::Color{0, 0, 1, 1}, 4};
}

void MapViewController::labelClicked() {
    auto nav = navigationController();
    if (!nav) return;
    // A map opened from a detail screen (openMap sets the flag) pops back to that screen, so taps
    // never stack detail on map on detail.
    if (Tobydetail_) {
        nav->pop(true);
        return;
    }
    // The new detail screen is flagged, so its address row pops back here rather than opening yet
    // another map.
    auto detail = std::make_shared<NetBarDetailViewController>();
    detail->setIsbyMapbutton(true);
    detail->setCafeCode(cybercafeCode_);
    nav->push(detail, true);
}

void MapViewController::goBacktoList() {
    if (auto nav = navigationController()) nav->pop(true);
}

void MapViewController::locationManagerDidChangeAuthorizationStatus(kit::LocationManager& manager,
                                                                    kit::AuthorizationStatus status) {
    // Uses the same permission rule as GetMyLocation. The map shows the own position only while
    // updates run.
    mapKitView_->setShowsUserLocation(GetMyLocation::followAuthorization(manager, status));
}

void MapViewController::locationManagerDidUpdateLocations(kit::LocationManager&,
                                                          const std::vector<kit::Location>& locations) {
    // An empty batch changes nothing, including the flag and the bar.
    if (locations.empty()) return;
    // Only the batch's last fix is kept, converted to GCJ-02 so it matches Tocoords_.
    Mycoord_ = MarsCoord::transformFromWGSToGCJ(locations.back().coordinate);
    ishavemycoord_ = true;
    // Shown on the first fix; later fixes keep it shown.
    LowerView_->setHidden(false);
}

void MapViewController::locationManagerDidFailWithError(kit::LocationManager&, int code) {
    // A refusal of location access gets advice to turn the service on. Any other code is shown as
    // its number.
    if (code == kit::kLocationErrorDenied) {
        alert("定位服务当前可能尚未打开，请设置打开！");
    } else {
        alert(kit::format("错误：%ld", static_cast<long>(code)));
    }
}

void MapViewController::checkpath() {
    kit::Log::write("查看路线");
    // Only reachable from the bar, which appears once Mycoord_ holds a fix.
    findDirectionsFrom(Mycoord_, Tocoords_);
}

void MapViewController::findDirectionsFrom(kit::LocationCoordinate2D source,
                                           kit::LocationCoordinate2D destination) {
    auto directions = kit::Directions::create(source, destination, false);
    // Kept in directions_ so the request lives on while its reply is pending; the vector is never
    // emptied, so every request lasts as long as the screen.
    directions_.push_back(directions);
    directions->calculateDirectionsWithCompletionHandler(
        kit::weakBlock<const std::vector<kit::Route>&, const std::optional<std::string>&>(
            this, [](MapViewController& self, const std::vector<kit::Route>& routes,
                     const std::optional<std::string>& error) {
                // A failed request is only logged. The user sees no alert, and nothing is drawn.
                if (error) {
                    kit::Log::write("we get an error " + *error);
                    return;
                }
                self.showDirectionsOnMap(routes);
            }));
}

void MapViewController::showDirectionsOnMap(const std::vector<kit::Route>& routes) {
    // Lines are added without removing earlier ones. mapViewRendererForOverlay gives them their
    // style.
    for (const auto& route : routes) mapKitView_->addOverlay(route.polyline, kit::OverlayLevel::AboveRoads);
}

void MapViewController::checkmylocation() {
    kit::Log::write("我的位置");
    // Checked even though the bar hides before a fix, so the button cannot act on an unset
    // Mycoord_.
    if (!ishavemycoord_) {
        alert("正在努力寻找我的位置，请稍后重新查找");
        return;
    }
    // Centres a 500 by 500 metre area on the own fix, with animation.
    mapKitView_->setRegion(kit::CoordinateRegionMakeWithDistance(Mycoord_, 500, 500), true);
}

void MapViewController::checkmapnavigate() {
    kit::Log::write("地图导航");
    // Hands the own position, labelled as such, and the venue under its name to the maps app, own
    // position first.
    kit::openMapsWithItems({{Mycoord_, "当前位置"}, {Tocoords_, storeName_}}, {true, true});
}
