#include "kit/services/location/Geocoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"

namespace kit {

namespace {

using Outline = Geocoder::Outline;

struct Data {
    std::vector<Outline> outlines;
    std::vector<Geocoder::City> cities;
};

// A reader for the one shape the resource has (see scripts/make-city-geo). A general JSON reader
// takes seconds over the outlines' numbers in a sanitized build; this takes a blink.
class OutlineReader {
public:
    explicit OutlineReader(std::string_view text) : text_(text) {}

    // False when the text is not the expected shape.
    bool read(std::vector<Outline>& out) {
        if (!consume('{') || !expectKey("cities") || !consume('[')) return false;
        if (consume(']')) return consume('}');
        return cities(out) && consume(']') && consume('}');
    }

    // One share of the text cut where a city object starts (after the comma before it): the
    // first share begins with the file's head, the last ends with its tail. Read side by side,
    // the shares give what read() gives for the whole.
    bool readShare(std::vector<Outline>& out, bool first, bool last) {
        if (first && (!consume('{') || !expectKey("cities") || !consume('['))) return false;
        if (!cities(out) || (last && (!consume(']') || !consume('}')))) return false;
        skipSpace();
        return last || at_ == text_.size();
    }

private:
    // City objects separated by commas.
    bool cities(std::vector<Outline>& out) {
        do {
            Outline outline;
            if (!consume('{') || !expectKey("locality") || !string(outline.locality)) return false;
            double lat = 0, lon = 0;
            if (!consume(',') || !expectKey("centre") || !consume('[') || !number(lat) || !consume(',') ||
                !number(lon) || !consume(']'))
                return false;
            outline.centre = {lat, lon};
            if (!consume(',') || !expectKey("rings") || !consume('[')) return false;
            outline.minLon = outline.minLat = 1e9;
            outline.maxLon = outline.maxLat = -1e9;
            if (!consume(']')) {
                do {
                    // Read into one buffer that keeps its room, then copied at its size.
                    scratch_.clear();
                    if (!consume('[')) return false;
                    if (!ringNumbers() || !consume(']') || scratch_.size() % 2 != 0) return false;
                    if (scratch_.size() < 6) continue;
                    std::vector<double> ring(scratch_.begin(), scratch_.end());
                    for (std::size_t i = 0; i < ring.size(); i += 2) {
                        outline.minLon = std::min(outline.minLon, ring[i]);
                        outline.maxLon = std::max(outline.maxLon, ring[i]);
                        outline.minLat = std::min(outline.minLat, ring[i + 1]);
                        outline.maxLat = std::max(outline.maxLat, ring[i + 1]);
                    }
                    outline.rings.push_back(std::move(ring));
                } while (consume(','));
                if (!consume(']')) return false;
            }
            if (!consume('}')) return false;
            out.push_back(std::move(outline));
        } while (consume(','));
        return true;
    }

    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    }
    static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    bool consume(char c) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool string(std::string& out) {
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '"') return false;
        const auto end = text_.find('"', at_ + 1);
        if (end == std::string_view::npos) return false;
        out = std::string(text_.substr(at_ + 1, end - at_ - 1));
        if (out.find('\\') != std::string::npos) return false;  // the generator writes no escapes
        at_ = end + 1;
        return true;
    }
    bool expectKey(const char* key) {
        std::string name;
        return string(name) && name == key && consume(':');
    }
    bool number(double& out) {
        skipSpace();
        const char* begin = text_.data() + at_;
        const char* end = numberAt(begin, text_.data() + text_.size(), out);
        if (!end) return false;
        at_ += static_cast<std::size_t>(end - begin);
        return true;
    }
    // The end of the number at `p` (null when there is none, or it is not finite).
    static const char* numberAt(const char* p, const char* end, double& out) {
        if (const char* after = shortDecimal(p, end, out)) return after;
        const auto [after, error] = std::from_chars(p, end, out);
        if (error != std::errc() || !std::isfinite(out)) return nullptr;
        return after;
    }
    // A ring's numbers, separated by commas, into scratch_: most of the file, so read straight
    // off the text.
    bool ringNumbers() {
        const char* p = text_.data() + at_;
        const char* const end = text_.data() + text_.size();
        for (;;) {
            while (p < end && isSpace(*p)) ++p;
            double v = 0;
            p = numberAt(p, end, v);
            if (!p) return false;
            scratch_.push_back(v);
            while (p < end && isSpace(*p)) ++p;
            if (p == end || *p != ',') break;
            ++p;
        }
        at_ = static_cast<std::size_t>(p - text_.data());
        return true;
    }

    // The outlines' numbers are short decimals ("116.40717"): their digits as an integer, divided
    // by a power of ten, both exact in a double, give the correctly rounded value, the same one
    // from_chars gives, in a fraction of its time. Null for any other form (from_chars reads it).
    static const char* shortDecimal(const char* p, const char* end, double& out) {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const bool negative = p < end && *p == '-';
        if (negative) ++p;
        std::uint64_t digits = 0;
        int count = 0, decimals = 0;
        const char* first = p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p, ++count) digits = digits * 10 + (*p - '0');
        if (p == first) return nullptr;
        if (p < end && *p == '.') {
            const char* fraction = ++p;
            for (; p < end && *p >= '0' && *p <= '9'; ++p, ++count) digits = digits * 10 + (*p - '0');
            decimals = static_cast<int>(p - fraction);
            if (decimals == 0) return nullptr;
        }
        // 15 digits stay below 2^53; an exponent or a longer number goes the general way.
        if (count > 15 || (p < end && (*p == 'e' || *p == 'E'))) return nullptr;
        const double value = static_cast<double>(digits) / kPowers[decimals];
        out = negative ? -value : value;
        return p;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<double> scratch_;
};

// The outlines are most of the start-up's reading: the text is cut into shares at city objects,
// read on a few threads at once. False when it cannot be cut or a share does not read (read()
// over the whole text then decides).
bool readInShares(std::string_view text, std::vector<Outline>& out) {
    const std::size_t shares = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
    constexpr std::string_view kCityStart = ",{\"locality\"";
    std::vector<std::size_t> cuts{0};
    for (std::size_t i = 1; i < shares; ++i) {
        const auto at = text.find(kCityStart, std::max(cuts.back(), text.size() * i / shares));
        if (at == std::string_view::npos) break;
        cuts.push_back(at + 1);
    }
    if (cuts.size() < 2) return false;
    const std::size_t count = cuts.size();
    cuts.push_back(text.size() + 1);
    std::vector<std::vector<Outline>> parts(count);
    std::vector<char> read(count, 0);
    auto readPart = [&](std::size_t i) {
        // Each share but the last ends before the comma that precedes the next one's first city.
        const auto share = text.substr(cuts[i], cuts[i + 1] - 1 - cuts[i]);
        read[i] = OutlineReader(share).readShare(parts[i], i == 0, i + 1 == count);
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(readPart, i);
        } catch (const std::system_error&) {
            readPart(i);  // no thread to be had: read it here
        }
    }
    readPart(0);
    for (auto& thread : threads) thread.join();
    if (std::find(read.begin(), read.end(), 0) != read.end()) return false;
    for (auto& part : parts) std::move(part.begin(), part.end(), std::back_inserter(out));
    return true;
}

// Reads the resource once per process; a missing or broken file leaves the data empty (logged).
const Data& data() {
    static Data loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        const auto path = Bundle::main().pathForResource("CityBoundaries", "json");
        if (!path) {
            Log::write("geocoder: no resource CityBoundaries.json");
            return;
        }
        std::ifstream in(*path, std::ios::binary | std::ios::ate);
        std::string text(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
        in.seekg(0);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
        std::vector<Outline> outlines;
        if (!readInShares(text, outlines)) {
            outlines.clear();
            if (!OutlineReader(text).read(outlines)) {
                Log::write("geocoder: CityBoundaries.json is not readable");
                return;
            }
        }
        for (const auto& outline : outlines) loaded.cities.push_back({outline.locality, outline.centre});
        loaded.outlines = std::move(outlines);
        std::sort(loaded.cities.begin(), loaded.cities.end(),
                  [](const auto& a, const auto& b) { return a.locality < b.locality; });
    });
    return loaded;
}

// Even-odd rule over all rings, so holes and islands need no special case.
bool contains(const Outline& outline, double lon, double lat) {
    if (lon < outline.minLon || lon > outline.maxLon || lat < outline.minLat || lat > outline.maxLat)
        return false;
    bool odd = false;
    for (const auto& r : outline.rings) {
        const std::size_t n = r.size();
        for (std::size_t i = 0, j = n - 2; i < n; j = i, i += 2) {
            const double xi = r[i], yi = r[i + 1], xj = r[j], yj = r[j + 1];
            if ((yi > lat) != (yj > lat) && lon < (xj - xi) * (lat - yi) / (yj - yi) + xi) odd = !odd;
        }
    }
    return odd;
}

}  // namespace

std::shared_ptr<Geocoder> Geocoder::create() {
    return std::shared_ptr<Geocoder>(new Geocoder());
}

void Geocoder::preload() {
    static std::once_flag once;
    std::call_once(once, [] { BackgroundQueue::async([] { data(); }); });
}

std::optional<std::string> Geocoder::localityAt(LocationCoordinate2D gcj) {
    // A county-level city inside a prefecture's outline is the more precise answer: the smallest
    // outline that holds the point wins.
    const Outline* best = nullptr;
    double bestArea = 0;
    for (const auto& outline : data().outlines) {
        if (!contains(outline, gcj.longitude, gcj.latitude)) continue;
        const double area = (outline.maxLon - outline.minLon) * (outline.maxLat - outline.minLat);
        if (!best || area < bestArea) {
            best = &outline;
            bestArea = area;
        }
    }
    if (!best) return std::nullopt;
    return best->locality;
}

const std::vector<Geocoder::City>& Geocoder::cities() {
    return data().cities;
}

const std::vector<Geocoder::Outline>& Geocoder::outlines() {
    return data().outlines;
}

void Geocoder::reverseGeocodeLocation(const Location& location, Completion completion) {
    static std::uint64_t counter = 0;
    const std::uint64_t ticket = ++counter;
    pending_ = ticket;
    const LocationCoordinate2D point = location.coordinate;
    MainQueue::async([weak = weak_from_this(), ticket, point, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self || self->pending_ != ticket) return;
        self->pending_ = 0;
        std::vector<Placemark> placemarks;
        std::optional<std::string> error;
        if (auto locality = localityAt(point)) {
            placemarks.push_back({point, *locality});
        } else {
            error = "no place found at this position";
        }
        if (completion) completion(placemarks, error);
    });
}

void Geocoder::cancelGeocode() {
    pending_ = 0;
}

}  // namespace kit
