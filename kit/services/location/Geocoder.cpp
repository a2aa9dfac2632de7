#include "kit/services/location/Geocoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"

namespace kit {

namespace {

using Outline = Geocoder::Outline;

// One city as the lookup needs it: its outline's box and where its rings stand in the text, read
// only for a point inside the box. Reading every ring at start would keep megabytes of numbers
// that one lookup barely touches.
struct Place {
    Outline outline;         // rings left empty
    std::string_view rings;  // the rings' text, from after their opening '[' through the closing ']'
};

// The resource, mapped read-only for the process's lifetime: the places' ring texts point into it.
// A file replaced meanwhile (written beside and renamed over, as scripts/make-city-geo and git do)
// leaves the mapping as it was.
class MappedText {
public:
    MappedText() = default;
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;
    ~MappedText() {
        if (data_) munmap(data_, size_);
    }
    // False (and empty) when the file cannot be opened or mapped.
    bool map(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat info {};
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            void* at = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (at != MAP_FAILED) {
                data_ = at;
                size_ = static_cast<std::size_t>(info.st_size);
            }
        }
        ::close(fd);
        return data_ != nullptr;
    }
    std::string_view text() const { return {static_cast<const char*>(data_), size_}; }
    // Lets go of the pages read so far: the mapping stays, and a later read of the text brings
    // back only the pages it touches (from the file, as the first read did).
    void releasePages() {
        if (data_) madvise(data_, size_, MADV_DONTNEED);
    }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

struct Data {
    MappedText file;
    std::vector<Place> places;
    std::vector<Geocoder::City> cities;
};

// A reader for the one shape the resource has (see scripts/make-city-geo). A general JSON reader
// takes seconds over the outlines' numbers in a sanitized build; this takes a blink.
class OutlineReader {
public:
    explicit OutlineReader(std::string_view text) : text_(text) {}

    // False when the text is not the expected shape. Every number is read (and checked), but the
    // rings are kept only in the places' texts.
    bool read(std::vector<Place>& out) {
        if (!consume('{') || !expectKey("cities") || !consume('[')) return false;
        if (consume(']')) return consume('}');
        return cities(out) && consume(']') && consume('}');
    }

    // A place's ring text (Place::rings) into the outline's rings and box.
    static bool readRings(std::string_view rings, Outline& outline) {
        OutlineReader reader(rings);
        return reader.ringList(outline, true) && (reader.skipSpace(), reader.at_ == rings.size());
    }

private:
    // City objects separated by commas.
    bool cities(std::vector<Place>& out) {
        do {
            Place place;
            Outline& outline = place.outline;
            if (!consume('{') || !expectKey("locality") || !string(outline.locality)) return false;
            double lat = 0, lon = 0;
            if (!consume(',') || !expectKey("centre") || !consume('[') || !number(lat) || !consume(',') ||
                !number(lon) || !consume(']'))
                return false;
            outline.centre = {lat, lon};
            if (!consume(',') || !expectKey("rings") || !consume('[')) return false;
            const std::size_t ringsStart = at_;
            if (!ringList(outline, false)) return false;
            place.rings = text_.substr(ringsStart, at_ - ringsStart);
            if (!consume('}')) return false;
            out.push_back(std::move(place));
        } while (consume(','));
        return true;
    }

    // The rings after their list's opening '[', through its closing ']': the box of the rings of
    // three points or more, and those rings themselves when `keep`.
    bool ringList(Outline& outline, bool keep) {
        outline.minLon = outline.minLat = 1e9;
        outline.maxLon = outline.maxLat = -1e9;
        if (consume(']')) return true;
        do {
            // Read into one buffer that keeps its room (copied at its size when kept).
            scratch_.clear();
            if (!consume('[')) return false;
            if (!ringNumbers() || !consume(']') || scratch_.size() % 2 != 0) return false;
            if (scratch_.size() < 6) continue;
            for (std::size_t i = 0; i < scratch_.size(); i += 2) {
                outline.minLon = std::min(outline.minLon, scratch_[i]);
                outline.maxLon = std::max(outline.maxLon, scratch_[i]);
                outline.minLat = std::min(outline.minLat, scratch_[i + 1]);
                outline.maxLat = std::max(outline.maxLat, scratch_[i + 1]);
            }
            if (keep) outline.rings.emplace_back(scratch_.begin(), scratch_.end());
        } while (consume(','));
        return consume(']');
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
        if (!loaded.file.map(*path)) {
            Log::write("geocoder: CityBoundaries.json cannot be read");
            return;
        }
        const std::string_view text = loaded.file.text();
        std::vector<Place> places;
        if (!OutlineReader(text).read(places)) {
            Log::write("geocoder: CityBoundaries.json is not readable");
            return;
        }
        // The whole text was read to find the places; a lookup reads one place's rings again.
        loaded.file.releasePages();
        for (const auto& place : places)
            loaded.cities.push_back({place.outline.locality, place.outline.centre});
        loaded.places = std::move(places);
        std::sort(loaded.cities.begin(), loaded.cities.end(),
                  [](const auto& a, const auto& b) { return a.locality < b.locality; });
    });
    return loaded;
}

bool insideBox(const Outline& outline, double lon, double lat) {
    return lon >= outline.minLon && lon <= outline.maxLon && lat >= outline.minLat && lat <= outline.maxLat;
}

// Even-odd rule over all rings, so holes and islands need no special case (the caller has found
// the point inside the outline's box).
bool contains(const Outline& outline, double lon, double lat) {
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

// The place's outline with its rings (read when the data was, so they read again).
Outline withRings(const Place& place) {
    Outline outline = place.outline;
    OutlineReader::readRings(place.rings, outline);
    return outline;
}

}  // namespace

std::shared_ptr<Geocoder> Geocoder::create() {
    return std::shared_ptr<Geocoder>(new Geocoder());
}

void Geocoder::preload() {
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            BackgroundQueue::async([] { data(); });
        } catch (const std::system_error&) {
            data();  // no worker to be had: read here, as the first lookup would
        }
    });
}

std::optional<std::string> Geocoder::localityAt(LocationCoordinate2D gcj) {
    // A county-level city inside a prefecture's outline is the more precise answer: the smallest
    // outline that holds the point wins.
    const Place* best = nullptr;
    double bestArea = 0;
    for (const auto& place : data().places) {
        const Outline& box = place.outline;
        if (!insideBox(box, gcj.longitude, gcj.latitude)) continue;
        const double area = (box.maxLon - box.minLon) * (box.maxLat - box.minLat);
        if (best && area >= bestArea) continue;
        if (!contains(withRings(place), gcj.longitude, gcj.latitude)) continue;
        best = &place;
        bestArea = area;
    }
    if (!best) return std::nullopt;
    return best->outline.locality;
}

const std::vector<Geocoder::City>& Geocoder::cities() {
    return data().cities;
}

const std::vector<Geocoder::Outline>& Geocoder::outlines() {
    static std::vector<Outline> outlines;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& place : data().places) outlines.push_back(withRings(place));
    });
    return outlines;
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
