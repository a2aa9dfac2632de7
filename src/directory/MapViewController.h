#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "kit/services/location/MapView.h"

namespace kit {
class Button;
class Image;
class ImageView;
class Label;
}  // namespace kit

// The pin of the venue; its callout is a PinCalloutAnnotation of its own, added on selection.
class HeadPin : public kit::Annotation {
public:
    kit::LocationCoordinate2D coordinate() const override { return coordinate_; }
    std::string title() const override { return title_; }
    std::string subtitle() const override { return subtitle_; }

    kit::LocationCoordinate2D coordinate_;
    std::string title_, subtitle_, detail, price;
    std::shared_ptr<kit::Image> image, icon, rightView;
};

class PinCalloutAnnotation : public kit::Annotation {
public:
    kit::LocationCoordinate2D coordinate() const override { return coordinate_; }

    kit::LocationCoordinate2D coordinate_;
    std::shared_ptr<kit::Image> icon, rightView;
    std::string detail, price;
};

// The dark box over the pin: the venue's photo, name and price and an arrow; a tap on it opens the
// venue's detail.
class PinCalloutAnnotationView : public kit::AnnotationView {
public:
    static constexpr const char* kReuseIdentifier = "calloutKey1";
    PinCalloutAnnotationView();
    std::string className() const override { return "PinCalloutAnnotationView"; }
    static std::shared_ptr<PinCalloutAnnotationView> calloutViewWithMapView(kit::MapView& map);

    void setAnnotation(std::shared_ptr<kit::Annotation> annotation) override;
    const std::shared_ptr<kit::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<kit::Label>& detailLabel() const { return detailLabel_; }
    const std::shared_ptr<kit::Label>& priceLabel() const { return priceLabel_; }

private:
    void layoutUI();
    std::shared_ptr<kit::View> backgroundView_;
    std::shared_ptr<kit::ImageView> iconView_, rightView_;
    std::shared_ptr<kit::Label> detailLabel_, priceLabel_;
};

// One venue on the map: its pin and callout, the phone's own position, a route to the venue and
// the hand-off to the phone's map app for driving directions.
class MapViewController : public QQViewController,
                          public kit::LocationManagerDelegate,
                          public kit::MapViewDelegate {
public:
    std::string className() const override { return "MapViewController"; }

    void setIsbydetail(bool v) { isbydetail_ = v; }
    void setCybercafeCode(std::string v) { cybercafeCode_ = std::move(v); }
    void setStoreName(std::string v) { storeName_ = std::move(v); }
    void setLowRate(std::string v) { lowRate_ = std::move(v); }
    void setHighRate(std::string v) { highRate_ = std::move(v); }
    void setLatitude(std::string v) { latitude_ = std::move(v); }
    void setLongitude(std::string v) { longitude_ = std::move(v); }
    void setDoorimage(std::shared_ptr<kit::Image> v) { doorimage_ = std::move(v); }
    void setDoorplate(std::string v) { doorplate_ = std::move(v); }
    bool isbydetail() const { return isbydetail_; }
    const std::string& cybercafeCode() const { return cybercafeCode_; }

    void viewDidLoad() override;

    void locateNetBar(float latitude, float longitude);
    void checkpath();
    // Asks for the route between the two points (no alternates) and draws what comes back.
    void findDirectionsFrom(kit::LocationCoordinate2D source, kit::LocationCoordinate2D destination);
    // Every route's line on the map, above the roads; earlier routes stay.
    void showDirectionsOnMap(const std::vector<kit::Route>& routes);
    void checkmylocation();
    void checkmapnavigate();
    void goBacktoList();
    void labelClicked();

    void locationManagerDidChangeAuthorizationStatus(kit::LocationManager& manager,
                                                     kit::AuthorizationStatus status) override;
    void locationManagerDidUpdateLocations(kit::LocationManager& manager,
                                           const std::vector<kit::Location>& locations) override;
    void locationManagerDidFailWithError(kit::LocationManager& manager, int code) override;

    std::shared_ptr<kit::AnnotationView> mapViewViewForAnnotation(
        kit::MapView& map, const std::shared_ptr<kit::Annotation>& annotation) override;
    void mapViewDidSelectAnnotationView(kit::MapView& map, kit::AnnotationView& view) override;
    void mapViewDidDeselectAnnotationView(kit::MapView& map, kit::AnnotationView& view) override;
    std::optional<kit::PolylineStyle> mapViewRendererForOverlay(kit::MapView& map,
                                                                const kit::Polyline& overlay) override;

    // For tests: what the screen holds.
    const std::shared_ptr<kit::MapView>& mapKitView() const { return mapKitView_; }
    const std::shared_ptr<kit::View>& LowerView() const { return LowerView_; }
    kit::LocationCoordinate2D Tocoords() const { return Tocoords_; }
    kit::LocationCoordinate2D Mycoord() const { return Mycoord_; }
    bool ishavemycoord() const { return ishavemycoord_; }

private:
    void makeUI();
    void removeCustomAnnotation();

    bool isbydetail_ = false;
    bool Tobydetail_ = false;
    std::string cybercafeCode_, storeName_, lowRate_, highRate_, latitude_, longitude_, doorplate_;
    std::shared_ptr<kit::Image> doorimage_;
    std::shared_ptr<kit::MapView> mapKitView_;
    kit::LocationCoordinate2D Tocoords_;
    kit::LocationCoordinate2D Mycoord_;
    bool ishavemycoord_ = false;
    std::shared_ptr<kit::View> LowerView_;
    std::shared_ptr<kit::LocationManager> locationManager_;
    std::vector<std::shared_ptr<kit::Directions>> directions_;
};
