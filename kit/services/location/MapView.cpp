#include "kit/services/location/MapView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

#include "kit/foundation/Config.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/ImageLoader.h"
#include "kit/ui/Application.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"

namespace kit {

namespace {

// Used for degree-to-radian conversion and in the Mercator formulas below.
constexpr double kPi = 3.14159265358979323846;
// At zoom 0 the whole world is one tile of this size, so world positions run from 0 to 256 on each
// axis.
constexpr double kTileSize = 256;  // points per tile at its own zoom
// Zoom is clamped to this range by setZoomLevel and showCoordinates.
constexpr double kMinZoom = 2;
constexpr double kMaxZoom = 19;
// Used as metres per degree of latitude, and of longitude once multiplied by the cosine of the
// latitude.
constexpr double kMetresPerDegree = 111319.49;

// A single function-local static, so the transform set through setUserLocationTransform applies to
// every MapView in the process.
std::function<LocationCoordinate2D(LocationCoordinate2D)>& userTransform() {
    static std::function<LocationCoordinate2D(LocationCoordinate2D)> transform;
    return transform;
}

// Web Mercator "world" position in points at zoom 0 (0..256 across the world).
Point worldOf(LocationCoordinate2D c) {
    // The clamp keeps the latitude inside the square Web Mercator world; at ±90 the tangent grows
    // without bound and y would be infinite. Example: latitude 0 gives log(0 + 1) = 0, so y = 128,
    // the middle; longitude 0 gives x = 180 / 360 × 256 = 128.
    const double lat = std::clamp(c.latitude, -85.05112878, 85.05112878) * kPi / 180;
    return {(c.longitude + 180) / 360 * kTileSize,
            (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / kPi) / 2 * kTileSize};
}

// Inverse of worldOf for y inside 0..256; x is not wrapped, so a point past the date line gives a
// longitude beyond ±180. Example: world (128, 128) gives n = 0 and so the coordinate (0, 0).
LocationCoordinate2D coordinateOf(Point world) {
    const double lon = world.x / kTileSize * 360 - 180;
    const double n = kPi * (1 - 2 * world.y / kTileSize);
    return {std::atan(std::sinh(n)) * 180 / kPi, lon};
}

// Setters below use this to ignore NaN, infinite or out-of-range input silently instead of moving
// the map.
bool validCoordinate(LocationCoordinate2D c) {
    return std::isfinite(c.latitude) && std::isfinite(c.longitude) && std::fabs(c.latitude) <= 90 &&
           std::fabs(c.longitude) <= 180;
}

// Where the tiles of level `z` fall in a view of `size` points showing `center` at `zoom`; tile
// columns run on past the date line (wrap() gives the tile's own x).
struct TileGrid {
    // count is the number of tiles per axis at this level. tilePoints is how large one of this
    // level's tiles is drawn at the current zoom. Example: level 3 shown at zoom 3.5 gives 256 ×
    // 2^0.5 ≈ 362 points. For a 320-point-wide view centred on (0, 0), originX = 160 − 128 × 11.31
    // ≈ −1288, so firstX = floor(1288 / 362) = 3 and lastX = floor(1608 / 362) = 4.
    TileGrid(int level, double zoom, LocationCoordinate2D center, Size size) : z(level), count(1 << level) {
        tilePoints = kTileSize * std::pow(2.0, zoom - level);
        const Point c = worldOf(center);
        originX = size.width / 2 - c.x * std::pow(2.0, zoom);
        originY = size.height / 2 - c.y * std::pow(2.0, zoom);
        // Columns are not clamped, since the world repeats sideways; rows are clamped to
        // 0..count−1 because nothing lies above or below the world.
        firstX = static_cast<int>(std::floor(-originX / tilePoints));
        lastX = static_cast<int>(std::floor((size.width - originX) / tilePoints));
        firstY = std::max(0, static_cast<int>(std::floor(-originY / tilePoints)));
        lastY = std::min(count - 1, static_cast<int>(std::floor((size.height - originY) / tilePoints)));
        middle = {size.width / 2, size.height / 2};
    }
    // The double modulo keeps negative columns in range. Example: with count 8, tx = −1 gives ((−1
    // % 8) + 8) % 8 = 7.
    int wrap(int tx) const { return ((tx % count) + count) % count; }
    // Neighbours' rectangles share their edges exactly: each edge is worked out the same way for
    // the tiles on both sides of it.
    Rect rectOf(int tx, int ty) const {
        const double x0 = originX + tx * tilePoints, y0 = originY + ty * tilePoints;
        return {x0, y0, originX + (tx + 1) * tilePoints - x0, originY + (ty + 1) * tilePoints - y0};
    }
    // The visible tiles, the one under the middle of the view first and then outwards, so that
    // what the user looks at arrives first.
    std::vector<std::pair<int, int>> visibleFromTheMiddle() const {
        // Rows and columns are gathered in reading order. The stable sort keeps that order among
        // tiles at equal distance, so the request order stays the same from one layout to the
        // next.
        std::vector<std::pair<int, int>> tiles;
        for (int ty = firstY; ty <= lastY; ++ty)
            for (int tx = firstX; tx <= lastX; ++tx) tiles.emplace_back(tx, ty);
        auto distance = [&](const std::pair<int, int>& t) {
            const Rect r = rectOf(t.first, t.second);
            return std::hypot(r.origin.x + r.size.width / 2 - middle.x, r.origin.y + r.size.height / 2 - middle.y);
        };
        std::stable_sort(tiles.begin(), tiles.end(),
                         [&](const auto& a, const auto& b) { return distance(a) < distance(b); });
        return tiles;
    }

    int z, count;
    double tilePoints = kTileSize, originX = 0, originY = 0;
    // The defaults (last below first) describe an empty grid with no visible tiles.
    int firstX = 0, lastX = -1, firstY = 0, lastY = -1;
    Point middle;
};

// Example: level 3, column 7, row 2 gives "3/7/2". The same key names a tile in tiles_, in the
// pending list and in the keep set.
std::string tileKey(int z, int x, int y) {
    char key[48];
    std::snprintf(key, sizeof key, "%d/%d/%d", z, x, y);
    return key;
}

// The map's own pin: a red drop with a white dot, drawn rather than loaded.
class DefaultPinView : public AnnotationView {
public:
    DefaultPinView() {
        // The frame is 22 × 30: a 20-point circle on top and a triangle whose tip is at (11, 30).
        // The centre offset of −15 lifts the view by half its height, so the tip, not the middle,
        // sits on the coordinate.
        setFrame({0, 0, 22, 30});
        setCenterOffset({0, -15});
        setBackgroundColor(Color::clear());
    }
    void draw(GraphicsContext& context, const Rect&) override {
        context.setFillColor(Color::rgb(230, 60, 50));
        context.fillEllipse({1, 1, 20, 20});
        context.beginPath();
        context.moveTo({4, 15});
        context.lineTo({11, 30});
        context.lineTo({18, 15});
        context.closePath();
        context.fillPath();
        context.setFillColor(Color::whiteColor());
        context.fillEllipse({7, 7, 8, 8});
    }
};

// The blue dot of the phone's own position.
class UserDotView : public AnnotationView {
public:
    // No centre offset, so the 22-point dot is centred on the position; the pale outer ring, white
    // rim and solid centre are drawn inside that frame.
    UserDotView() {
        setFrame({0, 0, 22, 22});
        setBackgroundColor(Color::clear());
        setUserInteractionEnabled(false);
    }
    void draw(GraphicsContext& context, const Rect&) override {
        context.setFillColor(Color::rgb(0, 122, 255, 0.2));
        context.fillEllipse({0, 0, 22, 22});
        context.setFillColor(Color::whiteColor());
        context.fillEllipse({5, 5, 12, 12});
        context.setFillColor(Color::rgb(0, 122, 255));
        context.fillEllipse({7, 7, 8, 8});
    }
};

}  // namespace

CoordinateRegion CoordinateRegionMakeWithDistance(LocationCoordinate2D center, double latitudinalMetres,
                                                  double longitudinalMetres) {
    // Longitude degrees shrink with the cosine of the latitude. The 0.01 floor keeps the division
    // finite at the poles. Example: 1000 m at latitude 60 (cos 0.5) gives 1000 / 111319.49 ≈
    // 0.00898° of latitude and about 0.01797° of longitude.
    const double cosLat = std::max(0.01, std::cos(center.latitude * kPi / 180));
    return {center, {latitudinalMetres / kMetresPerDegree, longitudinalMetres / (kMetresPerDegree * cosLat)}};
}

// --- AnnotationView ------------------------------------------------------------------------------

AnnotationView::AnnotationView(std::string reuseIdentifier) : reuseIdentifier_(std::move(reuseIdentifier)) {
    // Annotation views show only what they draw, not a filled rectangle.
    setBackgroundColor(Color::clear());
}

void AnnotationView::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    // The bounds follow the image's size so layoutSubviews centres the picture itself; a null
    // image leaves the bounds as they were.
    if (image_) setBounds({0, 0, image_->size().width, image_->size().height});
    setNeedsDisplay();
}

void AnnotationView::draw(GraphicsContext& context, const Rect& dirty) {
    View::draw(context, dirty);
    if (image_) context.drawImage(*image_, bounds());
}

void AnnotationView::touchesEnded(const Touches& touches) {
    View::touchesEnded(touches);
    // Selection is the map's business: find it among the ancestors.
    for (View* v = superview(); v; v = v->superview()) {
        if (auto* map = dynamic_cast<MapView*>(v)) {
            map->annotationViewTapped(*this);
            return;
        }
    }
}

// --- MapView -------------------------------------------------------------------------------------

struct MapView::Tile {
    int z = 0, x = 0, y = 0;
    // Taken from nextTileOrder_. It gives pendingTiles its request order and the cancel order in
    // requestVisibleTiles.
    std::uint64_t order = 0;  // when it was asked for
    std::shared_ptr<Image> image;
    // Stays true until the loader's callback runs, even if that callback brings no bitmap.
    bool pending = true;
};

MapView::MapView(Rect frame) {
    setFrame(frame);
    setClipsToBounds(true);
    setBackgroundColor(Color::rgb(242, 239, 233));
    // With no template configured, requestVisibleTiles never asks for tiles and the map shows only
    // its background colour.
    tileTemplate_ = Config::shared().text("mapTileTemplate").value_or("");
    userLocation_ = std::make_shared<UserLocation>();
}

MapView::~MapView() {
    // Each tile was handed to the loader under its own address, so the same pointer cancels its
    // request. The callbacks hold only weak pointers, so any that still arrive find nothing to
    // update.
    for (const auto& [key, tile] : tiles_) ImageLoader::shared().cancel(tile.get());
}

void MapView::setUserLocationTransform(std::function<LocationCoordinate2D(LocationCoordinate2D)> transform) {
    userTransform() = std::move(transform);
}

CoordinateRegion MapView::region() const {
    const Rect b = bounds();
    // The span is measured between the view's corners at the current zoom and centre, so it
    // reflects the clamped zoom rather than the last region that was set.
    const auto topLeft = convertPointToCoordinate({0, 0});
    const auto bottomRight = convertPointToCoordinate({b.size.width, b.size.height});
    return {center_,
            {std::fabs(topLeft.latitude - bottomRight.latitude),
             std::fabs(bottomRight.longitude - topLeft.longitude)}};
}

void MapView::setRegion(const CoordinateRegion& region, bool animated) {
    (void)animated;  // the map jumps; an animation would only delay what a test reads
    // An invalid centre leaves the whole region ignored. With zero bounds or an empty span, only
    // the centre is taken and the zoom stays as it was.
    if (!validCoordinate(region.center)) return;
    center_ = region.center;
    const Rect b = bounds();
    if (b.size.width <= 0 || b.size.height <= 0 || region.span.latitudeDelta <= 0 ||
        region.span.longitudeDelta <= 0) {
        setNeedsLayout();
        setNeedsDisplay();
        return;
    }
    // The largest zoom at which the whole span fits the view.
    const Point a =
        worldOf({region.center.latitude + region.span.latitudeDelta / 2, region.center.longitude});
    const Point c =
        worldOf({region.center.latitude - region.span.latitudeDelta / 2, region.center.longitude});
    const double worldWidth = region.span.longitudeDelta / 360 * kTileSize;
    const double worldHeight = std::fabs(c.y - a.y);
    // Example: a 320-point-wide view and a 360° span give a world width of 256 and log2(1.25) ≈
    // 0.32. setZoomLevel then clamps that to 2.
    const double zx = std::log2(b.size.width / worldWidth);
    const double zy = std::log2(b.size.height / worldHeight);
    setZoomLevel(std::min(zx, zy));
}

void MapView::setCenterCoordinate(LocationCoordinate2D center, bool animated) {
    (void)animated;
    if (!validCoordinate(center)) return;
    center_ = center;
    setNeedsLayout();
    setNeedsDisplay();
}

void MapView::setZoomLevel(double zoom) {
    // A non-finite zoom is ignored rather than clamped, since clamping would turn NaN into an
    // arbitrary bound.
    if (!std::isfinite(zoom)) return;
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    setNeedsLayout();
    setNeedsDisplay();
}

void MapView::showCoordinates(const std::vector<LocationCoordinate2D>& coordinates, EdgeInsets padding,
                              bool animated) {
    (void)animated;
    // These sentinels remain crossed (min above max) when no coordinate is valid, which the check
    // below detects.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const auto& c : coordinates) {
        if (!validCoordinate(c)) continue;
        const Point w = worldOf(c);
        minX = std::min(minX, w.x);
        maxX = std::max(maxX, w.x);
        minY = std::min(minY, w.y);
        maxY = std::max(maxY, w.y);
    }
    if (minX > maxX) return;
    const Rect b = bounds();
    const double width = b.size.width - padding.left - padding.right;
    const double height = b.size.height - padding.top - padding.bottom;
    if (width <= 0 || height <= 0) return;
    // A box with no width or height, such as a single point, gives kMaxZoom on that axis. The min
    // with kMaxZoom − 1 then caps it at 18, so one pin is shown a level short of the closest zoom.
    const double zx = maxX > minX ? std::log2(width / (maxX - minX)) : kMaxZoom;
    const double zy = maxY > minY ? std::log2(height / (maxY - minY)) : kMaxZoom;
    zoom_ = std::clamp(std::min({zx, zy, kMaxZoom - 1}), kMinZoom, kMaxZoom);
    // The box's middle goes to the middle of the free part of the view.
    const double scale = std::pow(2.0, zoom_);
    // The padding difference is converted to world units at the new scale. Example: left padding
    // 40 and right 0 move the centre 20 / scale west, so the box's middle lands 20 points right of
    // the view's middle, which is the middle of the unpadded part.
    center_ = coordinateOf({(minX + maxX) / 2 - (padding.left - padding.right) / 2 / scale,
                            (minY + maxY) / 2 - (padding.top - padding.bottom) / 2 / scale});
    setNeedsLayout();
    setNeedsDisplay();
}

Point MapView::convertCoordinateToPoint(LocationCoordinate2D coordinate) const {
    const double scale = std::pow(2.0, zoom_);
    const Point w = worldOf(coordinate), c = worldOf(center_);
    const Rect b = bounds();
    // The view's middle always shows center_. The difference of world positions is multiplied by
    // 2^zoom and offset to it.
    return {(w.x - c.x) * scale + b.size.width / 2, (w.y - c.y) * scale + b.size.height / 2};
}

LocationCoordinate2D MapView::convertPointToCoordinate(Point point) const {
    const double scale = std::pow(2.0, zoom_);
    const Point c = worldOf(center_);
    const Rect b = bounds();
    return coordinateOf(
        {c.x + (point.x - b.size.width / 2) / scale, c.y + (point.y - b.size.height / 2) / scale});
}

// --- Annotations ---------------------------------------------------------------------------------

std::shared_ptr<AnnotationView> MapView::makeView(const std::shared_ptr<Annotation>& annotation) {
    // The delegate gets the first say; the built-in views are used only when it has none or
    // returns null.
    std::shared_ptr<AnnotationView> view;
    if (auto d = delegate_.lock()) view = d->mapViewViewForAnnotation(*this, annotation);
    if (!view) {
        // The user's position gets the blue dot, and every other annotation gets the red pin.
        if (std::dynamic_pointer_cast<UserLocation>(annotation)) {
            view = std::make_shared<UserDotView>();
        } else {
            view = std::make_shared<DefaultPinView>();
        }
    }
    view->setAnnotation(annotation);
    return view;
}

void MapView::addAnnotation(const std::shared_ptr<Annotation>& annotation) {
    // Null is ignored. Adding the same annotation twice makes two views, and each removeAnnotation
    // call takes away one of them.
    if (!annotation) return;
    auto view = makeView(annotation);
    addSubview(view);
    placed_.push_back({annotation, view});
    setNeedsLayout();
}

void MapView::removeAnnotation(const Annotation* annotation) {
    for (auto it = placed_.begin(); it != placed_.end(); ++it) {
        if (it->annotation.get() != annotation) continue;
        auto view = it->view;
        // The selection flag is cleared without telling the delegate. Views with an empty reuse
        // identifier are dropped instead of being kept for reuse.
        placed_.erase(it);
        view->selected_ = false;
        view->removeFromSuperview();
        if (!view->reuseIdentifier().empty()) reusable_[view->reuseIdentifier()].push_back(view);
        return;
    }
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations) {
    for (const auto& annotation : annotations) removeAnnotation(annotation.get());
}

std::vector<std::shared_ptr<Annotation>> MapView::annotations() const {
    std::vector<std::shared_ptr<Annotation>> out;
    for (const auto& p : placed_) out.push_back(p.annotation);
    return out;
}

AnnotationView* MapView::viewForAnnotation(const Annotation* annotation) const {
    // The user's dot is kept apart from placed_, so it is looked up separately.
    if (annotation && annotation == userLocation_.get()) return userLocationView_.get();
    for (const auto& p : placed_) {
        if (p.annotation.get() == annotation) return p.view.get();
    }
    return nullptr;
}

std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationViewWithIdentifier(
    const std::string& identifier) {
    auto it = reusable_.find(identifier);
    if (it == reusable_.end() || it->second.empty()) return nullptr;
    // Last in, first out: the view removed most recently comes back first. Null when none has been
    // removed under this identifier.
    auto view = it->second.back();
    it->second.pop_back();
    return view;
}

void MapView::selectAnnotation(const std::shared_ptr<Annotation>& annotation, bool animated) {
    (void)animated;
    AnnotationView* view = viewForAnnotation(annotation.get());
    // Selecting an already selected view does nothing and tells the delegate nothing. Otherwise
    // the other selected annotations are deselected first, each heard by the delegate, before this
    // one.
    if (!view || view->selected_) return;
    deselectAll();
    view->selected_ = true;
    if (auto d = delegate_.lock()) d->mapViewDidSelectAnnotationView(*this, *view);
}

void MapView::deselectAnnotation(const Annotation* annotation, bool animated) {
    (void)animated;
    AnnotationView* view = viewForAnnotation(annotation);
    // The delegate hears of a deselection only when the view really was selected.
    if (!view || !view->selected_) return;
    view->selected_ = false;
    if (auto d = delegate_.lock()) d->mapViewDidDeselectAnnotationView(*this, *view);
}

void MapView::deselectAll() {
    // Copy first: the delegate may add or remove annotations while it hears of the deselection.
    std::vector<std::shared_ptr<Annotation>> selected = selectedAnnotations();
    for (const auto& annotation : selected) deselectAnnotation(annotation.get(), false);
}

std::vector<std::shared_ptr<Annotation>> MapView::selectedAnnotations() const {
    std::vector<std::shared_ptr<Annotation>> out;
    for (const auto& p : placed_) {
        // Only views in placed_ are scanned, so the user's dot is never reported here.
        if (p.view->selected_) out.push_back(p.annotation);
    }
    return out;
}

void MapView::annotationViewTapped(AnnotationView& view) {
    // A touch that became a drag selects nothing. Taps on the user's own position never select it.
    if (dragged_) return;
    if (!view.annotation() || view.annotation() == userLocation_) return;
    // A tap on a selected view keeps it selected, as on the phone.
    if (!view.selected_) selectAnnotation(view.annotation(), true);
}

// --- Overlays and the user's position ------------------------------------------------------------

void MapView::addOverlay(const std::shared_ptr<Polyline>& overlay, OverlayLevel level) {
    (void)level;  // tiles carry no labels here: both levels draw above the ground
    // Overlays are drawn in the order they were added, later ones on top; null is ignored.
    if (!overlay) return;
    overlays_.push_back(overlay);
    setNeedsDisplay();
}

void MapView::setShowsUserLocation(bool shows) {
    if (shows == showsUserLocation_) return;
    showsUserLocation_ = shows;
    if (shows) {
        // The map must be owned by a shared_ptr here, or shared_from_this fails. Updates start at
        // once only if permission is already granted; otherwise
        // locationManagerDidChangeAuthorizationStatus starts them when the manager reports the
        // permission.
        locationManager_ = LocationManager::create();
        locationManager_->setDelegate(std::static_pointer_cast<MapView>(shared_from_this()));
        if (LocationManager::authorizationStatus() == AuthorizationStatus::AuthorizedAlways ||
            LocationManager::authorizationStatus() == AuthorizationStatus::AuthorizedWhenInUse) {
            locationManager_->startUpdatingLocation();
        }
    } else {
        // Dropping the manager and the dot, and clearing hasUserFix_, means a later switch back on
        // waits for a fresh fix before the dot appears again.
        if (locationManager_) locationManager_->stopUpdatingLocation();
        locationManager_.reset();
        if (userLocationView_) userLocationView_->removeFromSuperview();
        userLocationView_.reset();
        hasUserFix_ = false;
    }
    setNeedsLayout();
}

void MapView::locationManagerDidChangeAuthorizationStatus(LocationManager& manager,
                                                          AuthorizationStatus status) {
    // Any status other than the two granted ones, including NotDetermined, stops updates.
    if (status == AuthorizationStatus::AuthorizedAlways ||
        status == AuthorizationStatus::AuthorizedWhenInUse) {
        manager.startUpdatingLocation();
    } else {
        manager.stopUpdatingLocation();
    }
}

void MapView::locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>& locations) {
    // A fix that arrives after showsUserLocation was turned off is ignored. Only the newest fix,
    // the last in the list, is used.
    if (locations.empty() || !showsUserLocation_) return;
    LocationCoordinate2D c = locations.back().coordinate;
    if (userTransform()) c = userTransform()(c);
    userLocation_->setCoordinate(c);
    hasUserFix_ = true;
    if (!userLocationView_) {
        // The dot is created on the first fix, not when showing starts, so no dot stands at (0, 0)
        // before a position is known. Index 0 puts it ahead of the pins' views in the subview
        // list.
        userLocationView_ = makeView(userLocation_);
        insertSubview(userLocationView_, 0);
    }
    setNeedsLayout();
}

// --- Layout, drawing, touches --------------------------------------------------------------------

void MapView::requestVisibleTiles() {
    if (tileTemplate_.empty()) return;
    const Rect b = bounds();
    if (b.size.width <= 0 || b.size.height <= 0) return;
    // The tile level is the zoom's integer part; the fractional part scales those tiles up.
    // Example: zoom 5.7 uses level 5 drawn at 2^0.7 ≈ 1.62 times their size, with level 3 as the
    // coarse level.
    const int z = static_cast<int>(std::floor(zoom_));
    // A few tiles two levels out cover the whole view; asked for first, they arrive long before the
    // last of the view's own tiles and stand in for them, scaled up, until those come.
    const int coarse = std::max(0, z - 2);
    std::vector<std::tuple<int, int, int>> wanted;
    for (int level : {coarse, z}) {
        const TileGrid grid(level, zoom_, center_, b.size);
        for (const auto& [tx, ty] : grid.visibleFromTheMiddle()) wanted.emplace_back(level, grid.wrap(tx), ty);
    }
    std::set<std::string> keep;
    for (const auto& [level, x, y] : wanted) keep.insert(tileKey(level, x, y));
    // Loaded tiles of coarser levels still in view stay as stand-ins too (the level before a zoom
    // in). Everything else goes: a tile still on its way for a place the map has left gives up its
    // download, so the tiles now in view are not kept waiting behind it.
    std::map<int, TileGrid> grids;
    std::vector<std::shared_ptr<Tile>> gone;
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        const Tile& tile = *it->second;
        bool stays = keep.count(it->first) != 0;
        // Only loaded tiles of coarser levels qualify; a pending or finer tile outside the keep
        // set always goes. One grid is built per level and reused for every tile of that level.
        if (!stays && tile.image && tile.z < z) {
            const auto& grid = grids.try_emplace(tile.z, tile.z, zoom_, center_, b.size).first->second;
            for (int tx = grid.firstX; tx <= grid.lastX && !stays; ++tx)
                stays = grid.wrap(tx) == tile.x && tile.y >= grid.firstY && tile.y <= grid.lastY;
        }
        if (stays) {
            ++it;
            continue;
        }
        // Only downloads still pending are cancelled; loaded tiles are simply dropped from tiles_.
        if (tile.pending) gone.push_back(it->second);
        it = tiles_.erase(it);
    }
    // The last asked for first: those still waiting their turn leave before a running download
    // ends and frees its turn for one of them.
    std::sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) { return a->order > b->order; });
    for (const auto& tile : gone) ImageLoader::shared().cancel(tile.get());
    // Tiles already in tiles_ are skipped inside requestTile, so calling this on every layout asks
    // only for newcomers.
    for (const auto& [level, x, y] : wanted) requestTile(level, x, y);
}

void MapView::layoutSubviews() {
    // Tiles are requested on each layout. The setters mark layout for this reason, so a pan or
    // zoom leads to new requests.
    requestVisibleTiles();
    auto place = [this](AnnotationView& view) {
        // The view's middle is put at the coordinate's point plus its centre offset, and its size
        // is kept.
        const Point p = convertCoordinateToPoint(view.annotation()->coordinate());
        const Rect b = view.bounds();
        view.setFrame({p.x + view.centerOffset().x - b.size.width / 2,
                       p.y + view.centerOffset().y - b.size.height / 2, b.size.width, b.size.height});
    };
    for (const auto& p : placed_) place(*p.view);
    if (userLocationView_) place(*userLocationView_);
}

int MapView::pendingTileCount() const {
    int count = 0;
    for (const auto& [key, tile] : tiles_) count += tile->pending ? 1 : 0;
    return count;
}

std::vector<std::string> MapView::pendingTiles() const {
    std::vector<const Tile*> pending;
    for (const auto& [key, tile] : tiles_) {
        if (tile->pending) pending.push_back(tile.get());
    }
    // Listed in the order they were asked for, the same order as the loader's queue.
    std::sort(pending.begin(), pending.end(), [](const Tile* a, const Tile* b) { return a->order < b->order; });
    std::vector<std::string> keys;
    for (const Tile* tile : pending) keys.push_back(tileKey(tile->z, tile->x, tile->y));
    return keys;
}

void MapView::requestTile(int z, int x, int y) {
    const std::string key = tileKey(z, x, y);
    // A key already present, whether pending or loaded, is not asked for again. A tile whose load
    // brought no bitmap therefore stays without an image until it leaves tiles_.
    if (tiles_.count(key)) return;
    auto tile = std::make_shared<Tile>();
    tile->z = z;
    tile->x = x;
    tile->y = y;
    tile->order = nextTileOrder_++;
    tiles_[key] = tile;
    std::string url = tileTemplate_;
    // Each placeholder is three characters long, hence the length 3 below. Only the first
    // occurrence of each is replaced, and a missing placeholder is simply skipped.
    for (const auto& [name, value] : {std::pair<const char*, int>{"{z}", z}, {"{x}", x}, {"{y}", y}}) {
        const auto at = url.find(name);
        if (at != std::string::npos) url.replace(at, 3, std::to_string(value));
    }
    std::weak_ptr<Tile> weakTile = tile;
    std::weak_ptr<View> weakSelf = weak_from_this();
    // The map keeps the tiles it shows itself: the loader's memory is left to other pictures (its
    // decoded tiles stayed there long after the map was closed), and the disk cache serves a map
    // opened again.
    ImageLoader::shared().load(
        tile.get(), url,
        [weakTile, weakSelf](std::shared_ptr<const Bitmap> bitmap, const Data&) {
            // Both pointers are weak, so a callback for a tile dropped from tiles_ or for a map
            // that is gone changes nothing.
            auto t = weakTile.lock();
            if (!t) return;
            // A failed load still clears pending, so pendingTileCount falls to zero even when some
            // tiles never came.
            t->pending = false;
            if (bitmap) t->image = Image::fromBitmap(bitmap, 1);
            if (auto self = weakSelf.lock()) self->setNeedsDisplay();
        },
        false);
}

void MapView::draw(GraphicsContext& context, const Rect& dirty) {
    View::draw(context, dirty);
    const Rect b = bounds();
    // The same floor of the zoom as in requestVisibleTiles, so draw looks up the keys that were
    // requested.
    const int z = static_cast<int>(std::floor(zoom_));
    auto drawLevel = [&](const TileGrid& grid) {
        for (int ty = grid.firstY; ty <= grid.lastY; ++ty) {
            for (int tx = grid.firstX; tx <= grid.lastX; ++tx) {
                auto it = tiles_.find(tileKey(grid.z, grid.wrap(tx), ty));
                if (it != tiles_.end() && it->second->image)
                    context.drawImage(*it->second->image, context.onWholePixels(grid.rectOf(tx, ty)));
            }
        }
    };
    const TileGrid own(z, zoom_, center_, b.size);
    bool missing = false;
    for (int ty = own.firstY; ty <= own.lastY && !missing; ++ty) {
        for (int tx = own.firstX; tx <= own.lastX && !missing; ++tx) {
            auto it = tiles_.find(tileKey(z, own.wrap(tx), ty));
            missing = it == tiles_.end() || !it->second->image;
        }
    }
    if (missing) {
        // Where a tile of this level has not come yet, the coarser ones kept in view show through,
        // scaled up: coarsest first, so the sharpest one available ends up on top.
        std::set<int> levels;
        for (const auto& [key, tile] : tiles_) {
            if (tile->z < z && tile->image) levels.insert(tile->z);
        }
        for (int level : levels) drawLevel(TileGrid(level, zoom_, center_, b.size));
    }
    drawLevel(own);
    // Overlays are drawn only while a delegate is alive and returns a style for them. Lines with
    // fewer than two points are skipped.
    if (auto d = delegate_.lock()) {
        for (const auto& overlay : overlays_) {
            const auto style = d->mapViewRendererForOverlay(*this, *overlay);
            if (!style || overlay->points().size() < 2) continue;
            // save and restore keep each overlay's colour, width and cap from leaking into the
            // next one or into later drawing.
            context.save();
            context.setStrokeColor(style->strokeColor);
            context.setLineWidth(style->lineWidth);
            context.setLineCap(LineCap::Round);
            context.beginPath();
            context.moveTo(convertCoordinateToPoint(overlay->points().front()));
            for (std::size_t i = 1; i < overlay->points().size(); ++i)
                context.lineTo(convertCoordinateToPoint(overlay->points()[i]));
            context.strokePath();
            context.restore();
        }
    }
}

void MapView::touchesBegan(const Touches& touches) {
    if (touches.empty()) return;
    // Only the first touch is followed, so a second finger neither pans nor zooms.
    touchStart_ = touches.front().location(this);
    lastTouch_ = *touchStart_;
    dragged_ = false;
}

void MapView::touchesMoved(const Touches& touches) {
    if (touches.empty() || !touchStart_) return;
    const Point p = touches.front().location(this);
    // Movement under 6 points from where the touch began still counts as a tap. Past that, the
    // touch is a drag until it ends.
    if (!dragged_ && std::hypot(p.x - touchStart_->x, p.y - touchStart_->y) < 6) return;
    dragged_ = true;
    const double scale = std::pow(2.0, zoom_);
    const Point c = worldOf(center_);
    // Points are turned into world units at the current scale. Example: at zoom 2 (scale 4), a
    // 40-point drag to the right moves the centre 10 world points west, so the map follows the
    // finger.
    center_ = coordinateOf({c.x - (p.x - lastTouch_.x) / scale, c.y - (p.y - lastTouch_.y) / scale});
    lastTouch_ = p;
    setNeedsLayout();
    setNeedsDisplay();
}

void MapView::touchesEnded(const Touches& touches) {
    // touchStart_ is cleared on every end, so moves that arrive after it are ignored until the
    // next touch begins.
    const bool tapped = touchStart_ && !dragged_;
    touchStart_.reset();
    if (!tapped || touches.empty()) {
        dragged_ = false;
        return;
    }
    if (touches.front().tapCount >= 2) {
        // A double tap zooms in a level around the tapped point.
        center_ = convertPointToCoordinate(touches.front().location(this));
        setZoomLevel(zoom_ + 1);
        return;
    }
    // A single tap on the map itself, outside any pin, clears the selection.
    deselectAll();
}

// --- Hand-off and routes -------------------------------------------------------------------------

bool openMapsWithItems(const std::vector<MapItem>& items, const MapLaunchOptions& options) {
    if (items.empty()) return false;
    char part[96];
    std::string url = "maps://?";
    if (items.size() >= 2) {
        std::snprintf(part, sizeof part, "saddr=%.6f,%.6f&daddr=%.6f,%.6f", items[0].coordinate.latitude,
                      items[0].coordinate.longitude, items[1].coordinate.latitude,
                      items[1].coordinate.longitude);
    } else {
        std::snprintf(part, sizeof part, "ll=%.6f,%.6f", items[0].coordinate.latitude,
                      items[0].coordinate.longitude);
    }
    url += part;
    // Options are appended after the place, each adding its own query parameters.
    if (options.drivingDirections) url += "&dirflg=d";
    if (options.showsTraffic) url += "&t=m&traffic=1";
    return Application::shared().openURL(url);
}

std::shared_ptr<Directions> Directions::create(LocationCoordinate2D source, LocationCoordinate2D destination,
                                               bool requestsAlternateRoutes) {
    std::shared_ptr<Directions> d(new Directions());
    d->source_ = source;
    d->destination_ = destination;
    d->alternates_ = requestsAlternateRoutes;
    return d;
}

void Directions::calculateDirectionsWithCompletionHandler(Completion completion) {
    auto self = shared_from_this();
    // The handler always runs later on the main queue, never inside this call. Capturing self
    // keeps the Directions alive until then.
    MainQueue::async([self, completion = std::move(completion)] {
        if (!completion) return;
        const auto s = self->source_, d = self->destination_;
        if (!validCoordinate(s) || !validCoordinate(d) ||
            (s.latitude == d.latitude && s.longitude == d.longitude)) {
            completion({}, std::string("Directions Not Available"));
            return;
        }
        auto metres = [](LocationCoordinate2D a, LocationCoordinate2D b) {
            // A flat approximation that scales longitude by the cosine of the first point's
            // latitude. It is good enough for the short legs of these routes.
            const double dy = (b.latitude - a.latitude) * kMetresPerDegree;
            const double dx =
                (b.longitude - a.longitude) * kMetresPerDegree * std::cos(a.latitude * kPi / 180);
            return std::hypot(dx, dy);
        };
        std::vector<Route> routes;
        // The route turns once: along the source's latitude to the destination's longitude, then
        // along that meridian. Example: from (0, 0) to (0, 1) the corner is (0, 1), so the length
        // is 111319.49 + 0 metres.
        const LocationCoordinate2D corner{s.latitude, d.longitude};
        routes.push_back({std::make_shared<Polyline>(std::vector<LocationCoordinate2D>{s, corner, d}),
                          metres(s, corner) + metres(corner, d)});
        if (self->alternates_) {
            // The alternate turns the other way round, first along the source's meridian. For
            // points sharing a latitude or longitude, both routes have the same length.
            const LocationCoordinate2D other{d.latitude, s.longitude};
            routes.push_back({std::make_shared<Polyline>(std::vector<LocationCoordinate2D>{s, other, d}),
                              metres(s, other) + metres(other, d)});
        }
        completion(routes, std::nullopt);
    });
}

}  // namespace kit
