/*
 * Renders map tiles as PNGs from city outlines and a city table. mapData builds shared data once
 * under std::call_once. Each outline becomes a region tagged with a province, the regions are
 * ordered by box area, and each province gets a label point. tile picks the regions whose boxes
 * reach the tile, paints water, fills land and, from zoom 13, clips a street grid to it. From zoom
 * 3 it draws borders found on a raster of region ids, then names provinces at zooms 4 to 7 and
 * cities from zoom 8. Projection maps degrees to 256 points, which cairo scales to the 512-pixel
 * surface.
 */
#include "sandbox/operator/MapTiles.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit/services/location/Geocoder.h"
#include "kit/ui/GraphicsContext.h"
#include "sandbox/operator/OperatorConfig.h"

namespace sandbox {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPoints = 256;  // a tile's side in points; it is drawn at 2 pixels a point

// The provinces by the first two digits of their administrative codes (the city table's county
// keys start with them).
const std::map<int, const char*> kProvinceNames = {
    {11, "北京市"}, {12, "天津市"}, {13, "河北省"}, {14, "山西省"}, {15, "内蒙古自治区"}, {21, "辽宁省"},
    {22, "吉林省"}, {23, "黑龙江省"}, {31, "上海市"}, {32, "江苏省"}, {33, "浙江省"}, {34, "安徽省"},
    {35, "福建省"}, {36, "江西省"}, {37, "山东省"}, {41, "河南省"}, {42, "湖北省"}, {43, "湖南省"},
    {44, "广东省"}, {45, "广西壮族自治区"}, {46, "海南省"}, {50, "重庆市"}, {51, "四川省"}, {52, "贵州省"},
    {53, "云南省"}, {54, "西藏自治区"}, {61, "陕西省"}, {62, "甘肃省"}, {63, "青海省"}, {64, "宁夏回族自治区"},
    {65, "新疆维吾尔自治区"}, {71, "台湾省"}, {81, "香港特别行政区"}, {82, "澳门特别行政区"}};

struct Rgb {
    double r, g, b;
};
constexpr Rgb kWater{170 / 255.0, 211 / 255.0, 223 / 255.0};
constexpr Rgb kLand{242 / 255.0, 239 / 255.0, 233 / 255.0};
constexpr Rgb kStreet{1, 1, 1};
constexpr Rgb kStreetCasing{218 / 255.0, 212 / 255.0, 200 / 255.0};
// Raw ARGB32 pixel values that drawBorders writes straight into the surface, not through cairo;
// the top byte FF keeps them opaque.
constexpr std::uint32_t kCityBorder = 0xFFB9AFBE;
constexpr std::uint32_t kProvinceBorder = 0xFF9A7BAA;

struct Region {
    const kit::Geocoder::Outline* outline;
    int province = 0;  // 0: not known
};

struct Province {
    std::string name;
    kit::LocationCoordinate2D label;
};

struct MapData {
    std::vector<Region> regions;  // largest first, so a city inside another is drawn over it
    std::map<int, Province> provinces;
};

// Steps back over UTF-8 continuation bytes so a whole character goes: 杭州市 loses its three-byte 市
// and becomes 杭州. An empty text stays empty.
std::string withoutLastCharacter(const std::string& text) {
    if (text.empty()) return text;
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// City name of the table -> province code.
std::map<std::string, int> provinceOfCities() {
    std::map<std::string, int> out;
    // A missing or unreadable table parses as discarded without throwing, so the map stays empty
    // and every region keeps province 0, giving no province borders or names.
    std::ifstream in(OperatorConfig::resourcesFolder() + "/plist/CityDatePlist.json", std::ios::binary);
    const auto table = nlohmann::json::parse(in, nullptr, false);
    if (!table.is_array()) return out;
    for (const auto& group : table) {
        if (!group.is_object() || !group.contains("citys") || !group["citys"].is_array()) continue;
        for (const auto& city : group["citys"]) {
            if (!city.is_object() || !city.contains("city_name") || !city["city_name"].is_string()) continue;
            // Only the first county is read; the first two digits of its key give the province, so
            // "330106" gives 33.
            if (!city.contains("countys") || !city["countys"].is_array() || city["countys"].empty()) continue;
            const auto& county = city["countys"][0];
            if (!county.is_object() || !county.contains("county_key") || !county["county_key"].is_string()) continue;
            const std::string key = county["county_key"];
            if (key.size() < 2 || !std::isdigit(static_cast<unsigned char>(key[0])) ||
                !std::isdigit(static_cast<unsigned char>(key[1])))
                continue;
            out[city["city_name"]] = (key[0] - '0') * 10 + (key[1] - '0');
        }
    }
    return out;
}

const MapData& mapData() {
    static MapData data;
    static std::once_flag once;
    std::call_once(once, [] {
        const auto provinceOf = provinceOfCities();
        std::map<int, std::vector<kit::LocationCoordinate2D>> centres;
        for (const auto& outline : kit::Geocoder::outlines()) {
            Region region{&outline, 0};
            // An outline whose locality, less its last character, is not in the table keeps
            // province 0 and gives no label point.
            if (auto it = provinceOf.find(withoutLastCharacter(outline.locality)); it != provinceOf.end())
                region.province = it->second;
            // Codes missing from kProvinceNames give no point either, which keeps
            // kProvinceNames.at below from throwing.
            if (region.province && kProvinceNames.count(region.province))
                centres[region.province].push_back(outline.centre);
            data.regions.push_back(region);
        }
        auto area = [](const Region& r) {
            return (r.outline->maxLon - r.outline->minLon) * (r.outline->maxLat - r.outline->minLat);
        };
        // Orders by box area, largest first; the stable sort keeps equal boxes in the geocoder's
        // order. regionRaster paints in this order, so a smaller region inside a larger one keeps
        // its own pixels.
        std::stable_sort(data.regions.begin(), data.regions.end(),
                         [&](const Region& a, const Region& b) { return area(a) > area(b); });
        // A province's name stands on the city seat nearest the middle of its seats.
        for (const auto& [code, points] : centres) {
            double lat = 0, lon = 0;
            for (const auto& p : points) {
                lat += p.latitude;
                lon += p.longitude;
            }
            // points is never empty here, since an entry exists only after a push_back. With seats
            // at longitudes 110, 111 and 115, the mean is 112 and the seat at 111 is chosen.
            lat /= points.size();
            lon /= points.size();
            const auto nearest = std::min_element(points.begin(), points.end(), [&](const auto& a, const auto& b) {
                return std::hypot(a.latitude - lat, a.longitude - lon) < std::hypot(b.latitude - lat, b.longitude - lon);
            });
            data.provinces[code] = {kProvinceNames.at(code), *nearest};
        }
    });
    return data;
}

// Degrees to the tile's points.
struct Projection {
    int z, x, y;
    // The world is 2^z tiles wide: for z 1 and x 1, longitude 0 gives (0.5 * 2 - 1) * 256 = 0, the
    // tile's left edge.
    double px(double lon) const { return ((lon + 180) / 360 * std::ldexp(1.0, z) - x) * kPoints; }
    double py(double lat) const {
        // Clamping to the Mercator limit keeps tan and cos finite near the poles.
        const double r = std::clamp(lat, -85.05112878, 85.05112878) * kPi / 180;
        return ((1 - std::log(std::tan(r) + 1 / std::cos(r)) / kPi) / 2 * std::ldexp(1.0, z) - y) * kPoints;
    }
    double lon(double px) const { return (x + px / kPoints) / std::ldexp(1.0, z) * 360 - 180; }
    double lat(double py) const {
        const double n = kPi * (1 - 2 * (y + py / kPoints) / std::ldexp(1.0, z));
        return std::atan(std::sinh(n)) * 180 / kPi;
    }
    // The outline's box reaches into the tile widened by `margin` points.
    bool touches(const kit::Geocoder::Outline& o, double margin = 0) const {
        // py grows southwards, so the box's southern edge py(minLat) must not lie above the top,
        // and its northern edge py(maxLat) must not lie below the bottom.
        return px(o.maxLon) >= -margin && px(o.minLon) <= kPoints + margin && py(o.minLat) >= -margin &&
               py(o.maxLat) <= kPoints + margin;
    }
};

// The outline's rings as a path; points closer than a third of a point to the last one are skipped.
void addOutline(cairo_t* cr, const Projection& p, const kit::Geocoder::Outline& outline) {
    for (const auto& ring : outline.rings) {
        double lastX = 1e18, lastY = 1e18;
        for (std::size_t i = 0; i + 1 < ring.size(); i += 2) {
            const double x = p.px(ring[i]), y = p.py(ring[i + 1]);
            if (i == 0) {
                cairo_move_to(cr, x, y);
            } else if (std::fabs(x - lastX) + std::fabs(y - lastY) < 0.33) {
                continue;
            } else {
                cairo_line_to(cr, x, y);
            }
            lastX = x;
            lastY = y;
        }
        cairo_close_path(cr);
    }
}

void setColour(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Which region covers each pixel (0: none), for the borders between them.
std::vector<int> regionRaster(const Projection& p, const std::vector<int>& shown) {
    const int n = MapTiles::kPixels;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, n, n);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, n / kPoints, n / kPoints);
    // Without antialiasing each pixel takes exactly one region's colour and reads back as a whole
    // id, never a blend; even-odd filling leaves ring holes unpainted.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    const auto& regions = mapData().regions;
    for (const int k : shown) {
        const int id = k + 1;
        // Index k becomes id k + 1 so that 0 can mean no region, with the low byte in red and the
        // high byte in green. For k 299, id 300 is 0x012C (red 0x2C, green 0x01), read back as
        // 0x2C | 0x01 << 8.
        cairo_set_source_rgb(cr, (id & 0xFF) / 255.0, ((id >> 8) & 0xFF) / 255.0, 0);
        addOutline(cr, p, *regions[k].outline);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::vector<int> ids(static_cast<std::size_t>(n) * n);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < n; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < n; ++x) {
            const std::uint32_t v = row[x];
            ids[static_cast<std::size_t>(y) * n + x] = static_cast<int>(((v >> 16) & 0xFF) | (((v >> 8) & 0xFF) << 8));
        }
    }
    cairo_surface_destroy(surface);
    return ids;
}

// Lines where neighbouring pixels belong to different cities (thin) or provinces (thick).
void drawBorders(cairo_surface_t* target, const std::vector<int>& ids, bool cities, bool provinces) {
    const int n = MapTiles::kPixels;
    const auto& regions = mapData().regions;
    auto provinceOf = [&](int id) { return id > 0 ? regions[id - 1].province : 0; };
    std::vector<unsigned char> mark(static_cast<std::size_t>(n) * n, 0);  // 1 city, 2 province
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int a = ids[static_cast<std::size_t>(y) * n + x];
            if (!a) continue;
            // Comparing only with the right and lower neighbours marks each boundary once, on the
            // pixel left of it or above it.
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
                if (x + dx >= n || y + dy >= n) continue;
                const int b = ids[static_cast<std::size_t>(y + dy) * n + x + dx];
                // Pixels next to water (id 0) are never marked, so coastlines carry no border
                // line.
                if (!b || a == b) continue;
                const int pa = provinceOf(a), pb = provinceOf(b);
                auto& m = mark[static_cast<std::size_t>(y) * n + x];
                // A province mark replaces a city mark, but a city mark never replaces a province
                // one; regions of unknown province never make a province border.
                if (provinces && pa && pb && pa != pb) {
                    m = 2;
                } else if (cities && m == 0) {
                    m = 1;
                }
            }
        }
    }
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    auto pixel = [&](int x, int y) -> std::uint32_t& {
        return reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride)[x];
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const unsigned char m = mark[static_cast<std::size_t>(y) * n + x];
            if (m == 1) pixel(x, y) = kCityBorder;
            if (m != 2) continue;
            // A province mark paints the 4 by 4 block from one pixel before to two after, giving a
            // thick line; a city mark paints only its own pixel.
            for (int dy = -1; dy <= 2; ++dy)
                for (int dx = -1; dx <= 2; ++dx)
                    if (x + dx >= 0 && x + dx < n && y + dy >= 0 && y + dy < n) pixel(x + dx, y + dy) = kProvinceBorder;
        }
    }
    cairo_surface_mark_dirty(target);
}

// A grid of streets along the meridians and parallels, the same on every tile it crosses.
void drawStreets(cairo_t* cr, const Projection& p) {
    struct Level {
        double spacing;  // degrees
        double width;    // points
    };
    std::vector<Level> levels;
    // The 0.002-degree grid appears only from zoom 15; the 0.01-degree grid widens with zoom, so
    // at zoom 16 the widths are 4 and 8 points.
    if (p.z >= 15) levels.push_back({0.002, p.z >= 17 ? 6.0 : p.z == 16 ? 4.0 : 2.5});
    levels.push_back({0.01, p.z >= 17 ? 12.0 : p.z == 16 ? 8.0 : p.z == 15 ? 5.5 : p.z == 14 ? 4.0 : 2.5});
    const double west = p.lon(0), east = p.lon(kPoints), north = p.lat(0), south = p.lat(kPoints);
    // All casings are stroked before any street, so no casing covers a street. Each casing is 1.5
    // points wider, showing 0.75 points on each side.
    for (const bool casing : {true, false}) {
        for (const auto& level : levels) {
            setColour(cr, casing ? kStreetCasing : kStreet);
            cairo_set_line_width(cr, level.width + (casing ? 1.5 : 0));
            // Starting at a multiple of the spacing keeps lines on the same degrees in every tile;
            // ends run 10 points past the edges so they fall outside the tile.
            for (double lon = std::floor(west / level.spacing) * level.spacing; lon <= east + level.spacing;
                 lon += level.spacing) {
                cairo_move_to(cr, p.px(lon), -10);
                cairo_line_to(cr, p.px(lon), kPoints + 10);
            }
            for (double lat = std::floor(south / level.spacing) * level.spacing; lat <= north + level.spacing;
                 lat += level.spacing) {
                cairo_move_to(cr, -10, p.py(lat));
                cairo_line_to(cr, kPoints + 10, p.py(lat));
            }
            cairo_stroke(cr);
        }
    }
}

// A name centred on its point, with a light halo so it reads on land, water and streets alike.
void drawName(cairo_t* cr, const std::string& name, double x, double y, double size, kit::Color colour) {
    kit::GraphicsContext context(cr);
    const kit::Font font = kit::Font::systemFont(size);
    const kit::Rect box{x - 80, y - size * 0.7, 160, size * 2};
    // Draws eight slightly offset copies in translucent white as the halo, then the name in its
    // colour on top.
    for (const auto& [dx, dy] : {std::pair{-1.0, 0.0}, {1.0, 0.0}, {0.0, -1.0}, {0.0, 1.0}, {-0.8, -0.8},
                                {0.8, 0.8}, {-0.8, 0.8}, {0.8, -0.8}})
        context.drawText(name, box.offsetBy(dx, dy), font, kit::Color{1, 1, 1, 0.85}, kit::TextAlignment::Center,
                         kit::LineBreakMode::Clip, 1);
    context.drawText(name, box, font, colour, kit::TextAlignment::Center, kit::LineBreakMode::Clip, 1);
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Bytes*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Bytes MapTiles::tile(int z, int x, int y) {
    // Rejects zooms outside 0 to 22 and tile numbers outside 0 to 2^z - 1; at zoom 2, x and y run
    // from 0 to 3.
    if (z < 0 || z > 22 || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z)) return {};
    const Projection p{z, x, y};
    const auto& data = mapData();
    std::vector<int> shown;
    for (std::size_t k = 0; k < data.regions.size(); ++k)
        if (p.touches(*data.regions[k].outline, 2)) shown.push_back(static_cast<int>(k));

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPixels, kPixels);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kPixels / kPoints, kPixels / kPoints);
    setColour(cr, kWater);
    cairo_paint(cr);
    // The land, and over it (held to the land) the streets.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (const int k : shown) addOutline(cr, p, *data.regions[k].outline);
    // The path is copied before cairo_fill consumes it, so it can be reused as the clip that keeps
    // streets off the water.
    cairo_path_t* land = cairo_copy_path(cr);
    setColour(cr, kLand);
    cairo_fill(cr);
    if (z >= 13 && !shown.empty()) {
        cairo_save(cr);
        cairo_append_path(cr, land);
        cairo_clip(cr);
        drawStreets(cr, p);
        cairo_restore(cr);
    }
    cairo_path_destroy(land);
    // Zooms 3 to 5 get province borders only; city borders join them from zoom 6.
    if (z >= 3 && !shown.empty()) drawBorders(surface, regionRaster(p, shown), z >= 6, true);
    // Names: the provinces from afar, the cities closer in. A name near the edge is drawn by both
    // tiles it overlaps, at the same place, so it is never cut.
    if (z >= 4 && z <= 7) {
        for (const auto& [code, province] : data.provinces) {
            const double px = p.px(province.label.longitude), py = p.py(province.label.latitude);
            // The 90-point slack is half the 160-point name box. A label at px 300 is drawn both
            // here and on the tile to the east, where it stands at 44.
            if (px < -90 || px > kPoints + 90 || py < -30 || py > kPoints + 30) continue;
            drawName(cr, province.name, px, py, z >= 6 ? 14 : 12, kit::Color::rgb(96, 72, 110));
        }
    }
    if (z >= 8) {
        for (const auto& region : data.regions) {
            const auto& o = *region.outline;
            const double px = p.px(o.centre.longitude), py = p.py(o.centre.latitude);
            if (px < -90 || px > kPoints + 90 || py < -30 || py > kPoints + 30) continue;
            // City names are the outline's full locality, at 12 points until zoom 11 and 15 from
            // there.
            drawName(cr, o.locality, px, py, z >= 11 ? 15 : 12, kit::Color::rgb(70, 66, 60));
        }
    }
    cairo_destroy(cr);
    Bytes png;
    cairo_surface_write_to_png_stream(surface, appendPng, &png);
    cairo_surface_destroy(surface);
    return png;
}

}  // namespace sandbox
