#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/services/location/LocationManager.h"
#include "kit/ui/Color.h"
#include "kit/ui/View.h"

namespace kit {

class Image;

struct CoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
};

struct CoordinateRegion {
    LocationCoordinate2D center;
    CoordinateSpan span;
};

// A region of `latitudinalMetres` by `longitudinalMetres` around `center`.
CoordinateRegion CoordinateRegionMakeWithDistance(LocationCoordinate2D center, double latitudinalMetres,
                                                  double longitudinalMetres);

// Something placed on the map. The app derives its own kinds.
class Annotation {
public:
    virtual ~Annotation() = default;
    virtual LocationCoordinate2D coordinate() const = 0;
    virtual std::string title() const { return {}; }
    virtual std::string subtitle() const { return {}; }
};

// The phone's own position on the map (shown while showsUserLocation is on and a fix came).
class UserLocation : public Annotation {
public:
    LocationCoordinate2D coordinate() const override { return coordinate_; }
    std::string title() const override { return "当前位置"; }
    void setCoordinate(LocationCoordinate2D c) { coordinate_ = c; }

private:
    LocationCoordinate2D coordinate_;
};

// The view of one annotation: its centre stands on the annotation's point, moved by centerOffset.
// A plain one shows its image; the app derives views with content of their own.
class AnnotationView : public View {
public:
    explicit AnnotationView(std::string reuseIdentifier = {});
    std::string className() const override { return "AnnotationView"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<Annotation>& annotation() const { return annotation_; }
    virtual void setAnnotation(std::shared_ptr<Annotation> annotation) {
        annotation_ = std::move(annotation);
    }

    const std::shared_ptr<Image>& image() const { return image_; }
    // Sizes the view to the image.
    void setImage(std::shared_ptr<Image> image);
    Point centerOffset() const { return centerOffset_; }
    void setCenterOffset(Point offset) { centerOffset_ = offset; }
    Point calloutOffset() const { return calloutOffset_; }
    void setCalloutOffset(Point offset) { calloutOffset_ = offset; }
    bool isSelected() const { return selected_; }

    void draw(GraphicsContext& context, const Rect& dirty) override;
    void touchesEnded(const Touches& touches) override;

private:
    friend class MapView;
    std::string reuseIdentifier_;
    std::shared_ptr<Annotation> annotation_;
    std::shared_ptr<Image> image_;
    Point centerOffset_;
    Point calloutOffset_;
    bool selected_ = false;
};

// A line over the map, in map coordinates.
class Polyline {
public:
    explicit Polyline(std::vector<LocationCoordinate2D> points) : points_(std::move(points)) {}
    const std::vector<LocationCoordinate2D>& points() const { return points_; }

private:
    std::vector<LocationCoordinate2D> points_;
};

struct PolylineStyle {
    Color strokeColor{0, 0, 1, 1};
    double lineWidth = 1;
};

enum class OverlayLevel { AboveRoads, AboveLabels };

class MapView;

class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    // Nothing: the map's own view (a pin for the app's annotations, the blue dot for the user).
    virtual std::shared_ptr<AnnotationView> mapViewViewForAnnotation(MapView&,
                                                                     const std::shared_ptr<Annotation>&) {
        return nullptr;
    }
    virtual void mapViewDidSelectAnnotationView(MapView&, AnnotationView&) {}
    virtual void mapViewDidDeselectAnnotationView(MapView&, AnnotationView&) {}
    // Nothing: the overlay is not drawn.
    virtual std::optional<PolylineStyle> mapViewRendererForOverlay(MapView&, const Polyline&) {
        return std::nullopt;
    }
};

// A slippy map: Web Mercator tiles fetched through the image loader from the address template of
// the configuration key "mapTileTemplate" ("http://host/tiles/{z}/{x}/{y}.png"), with annotation
// views, polylines and the phone's own position. A drag pans, a double tap zooms in, a tap on the
// bare map deselects. Coordinates are taken as they come (the app hands it GCJ-02).
class MapView : public View, public LocationManagerDelegate {
public:
    explicit MapView(Rect frame = {});
    ~MapView() override;
    std::string className() const override { return "MapView"; }

    void setDelegate(std::weak_ptr<MapViewDelegate> delegate) { delegate_ = std::move(delegate); }

    CoordinateRegion region() const;
    void setRegion(const CoordinateRegion& region, bool animated);
    LocationCoordinate2D centerCoordinate() const { return center_; }
    void setCenterCoordinate(LocationCoordinate2D center, bool animated);
    double zoomLevel() const { return zoom_; }
    void setZoomLevel(double zoom);
    // Centres and zooms so that every coordinate lies inside the bounds less `padding` (what the
    // screen lays over the map), as close in as the map goes.
    void showCoordinates(const std::vector<LocationCoordinate2D>& coordinates, EdgeInsets padding, bool animated);

    void addAnnotation(const std::shared_ptr<Annotation>& annotation);
    void removeAnnotation(const Annotation* annotation);
    void removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations);
    // The app's annotations, in the order they were added (the user's position is not among them).
    std::vector<std::shared_ptr<Annotation>> annotations() const;
    AnnotationView* viewForAnnotation(const Annotation* annotation) const;
    std::shared_ptr<AnnotationView> dequeueReusableAnnotationViewWithIdentifier(
        const std::string& identifier);

    void selectAnnotation(const std::shared_ptr<Annotation>& annotation, bool animated);
    void deselectAnnotation(const Annotation* annotation, bool animated);
    std::vector<std::shared_ptr<Annotation>> selectedAnnotations() const;

    void addOverlay(const std::shared_ptr<Polyline>& overlay, OverlayLevel level = OverlayLevel::AboveRoads);
    const std::vector<std::shared_ptr<Polyline>>& overlays() const { return overlays_; }

    // The map runs a location manager of its own while this is on; its fixes go through the
    // transform (WGS-84 in, what the map shows out) set for the process.
    void setShowsUserLocation(bool shows);
    bool showsUserLocation() const { return showsUserLocation_; }
    const std::shared_ptr<UserLocation>& userLocation() const { return userLocation_; }
    bool isUserLocationVisible() const { return showsUserLocation_ && hasUserFix_; }
    static void setUserLocationTransform(std::function<LocationCoordinate2D(LocationCoordinate2D)> transform);

    Point convertCoordinateToPoint(LocationCoordinate2D coordinate) const;
    LocationCoordinate2D convertPointToCoordinate(Point point) const;

    // Tiles asked for and not yet answered (tests wait for none), and their "z/x/y" in the order
    // they were asked for. Tiles of a place the map has left are no longer waited for.
    int pendingTileCount() const;
    std::vector<std::string> pendingTiles() const;

    void layoutSubviews() override;
    void draw(GraphicsContext& context, const Rect& dirty) override;
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;

    void locationManagerDidChangeAuthorizationStatus(LocationManager& manager,
                                                     AuthorizationStatus status) override;
    void locationManagerDidUpdateLocations(LocationManager& manager,
                                           const std::vector<Location>& locations) override;

private:
    friend class AnnotationView;
    struct Tile;
    void annotationViewTapped(AnnotationView& view);
    std::shared_ptr<AnnotationView> makeView(const std::shared_ptr<Annotation>& annotation);
    void requestTile(int z, int x, int y);
    void requestVisibleTiles();
    void deselectAll();

    std::weak_ptr<MapViewDelegate> delegate_;
    LocationCoordinate2D center_{39.9087, 116.3975};
    double zoom_ = 12;
    struct Placed {
        std::shared_ptr<Annotation> annotation;
        std::shared_ptr<AnnotationView> view;
    };
    std::vector<Placed> placed_;
    std::map<std::string, std::vector<std::shared_ptr<AnnotationView>>> reusable_;
    std::vector<std::shared_ptr<Polyline>> overlays_;
    std::map<std::string, std::shared_ptr<Tile>> tiles_;
    std::string tileTemplate_;
    std::uint64_t nextTileOrder_ = 0;
    bool showsUserLocation_ = false;
    bool hasUserFix_ = false;
    std::shared_ptr<UserLocation> userLocation_;
    std::shared_ptr<AnnotationView> userLocationView_;
    std::shared_ptr<LocationManager> locationManager_;
    std::optional<Point> touchStart_;
    Point lastTouch_;
    bool dragged_ = false;
    double lastTapTime_ = -1;
};

// The hand-off to the phone's map app: driving directions from the first item to the second.
struct MapItem {
    LocationCoordinate2D coordinate;
    std::string name;
};
struct MapLaunchOptions {
    bool drivingDirections = false;
    bool showsTraffic = false;
};
bool openMapsWithItems(const std::vector<MapItem>& items, const MapLaunchOptions& options);

// A route between two points. Computed here without a service: a path that follows the grid of
// the streets (along one axis, then the other) with the straight distance's detour.
struct Route {
    std::shared_ptr<Polyline> polyline;
    double distance = 0;  // metres
};
class Directions : public std::enable_shared_from_this<Directions> {
public:
    using Completion =
        std::function<void(const std::vector<Route>& routes, const std::optional<std::string>& error)>;
    static std::shared_ptr<Directions> create(LocationCoordinate2D source, LocationCoordinate2D destination,
                                              bool requestsAlternateRoutes);
    // The completion runs on the main loop after this returns; an invalid or identical pair of
    // points is an error.
    void calculateDirectionsWithCompletionHandler(Completion completion);

private:
    Directions() = default;
    LocationCoordinate2D source_, destination_;
    bool alternates_ = false;
};

}  // namespace kit
