#include "kit/foundation/Json.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/foundation/Base64.h"
#include "kit/foundation/RunLoop.h"

namespace kit {

namespace {
using nlohmann::json;

// Builds a Value straight from the parser's events: no intermediate document, and the depth is
// checked before a container is opened, so a hostile body cannot exhaust the stack later when the
// value is copied or destroyed.
class ValueBuilder final : public nlohmann::json_sax<json> {
public:
    explicit ValueBuilder(Json::LargeWholeNumbers large) : large_(large) {}

    std::optional<Value> result;

    bool null() override { return put(Value::null()); }
    bool boolean(bool b) override { return put(Value(b)); }
    bool number_integer(number_integer_t i) override { return put(Value(static_cast<long long>(i))); }
    bool number_unsigned(number_unsigned_t u) override {
        if (u <= static_cast<number_unsigned_t>(std::numeric_limits<long long>::max())) {
            return put(Value(static_cast<long long>(u)));
        }
        if (large_ == Json::LargeWholeNumbers::AsText) return put(Value(std::to_string(u)));
        return put(Value(static_cast<double>(u)));
    }
    bool number_float(number_float_t d, const string_t&) override { return put(Value(d)); }
    bool string(string_t& s) override { return put(Value(std::move(s))); }
    bool binary(binary_t&) override { return false; }  // not produced by the text parser

    bool start_object(std::size_t) override { return open(Value(Value::Dict{})); }
    bool key(string_t& k) override {
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Value::Array{})); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    Json::LargeWholeNumbers large_;
    // Open containers, innermost last, each with the key its next member goes under.
    std::vector<Value> stack_;
    std::vector<std::string> keys_;

    bool put(Value v) {
        if (stack_.empty()) return false;  // a bare scalar at the top is not a reply
        Value& parent = stack_.back();
        if (Value::Array* a = parent.array()) {
            a->push_back(std::move(v));
        } else {
            // A repeated key keeps the last value, as the platform's reader does.
            (*parent.dict())[keys_.back()] = std::move(v);
        }
        return true;
    }
    bool open(Value container) {
        if (stack_.size() >= static_cast<std::size_t>(Json::kMaxDepth)) return false;
        stack_.push_back(std::move(container));
        keys_.emplace_back();
        return true;
    }
    bool close() {
        Value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        if (stack_.empty()) {
            result = std::move(done);
            return true;
        }
        return put(std::move(done));
    }
};

std::optional<Value> parse(const char* begin, const char* end,
                           Json::LargeWholeNumbers large = Json::LargeWholeNumbers::AsDouble) {
    ValueBuilder builder(large);
    try {
        if (!json::sax_parse(begin, end, &builder, json::input_format_t::json, true)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::move(builder.result);
}

json toJson(const Value& v) {
    switch (v.type()) {
        case Value::Type::None:
        case Value::Type::Null:
            return nullptr;
        case Value::Type::Bool:
            return v.boolValue();
        case Value::Type::Int:
            return v.intValue();
        case Value::Type::Double:
            return v.doubleValue();  // the dumper writes NaN and infinities as null
        case Value::Type::Text:
            return *v.text();
        case Value::Type::Data:
            return Base64::encode(*v.data());
        case Value::Type::Array: {
            json out = json::array();
            for (const Value& e : *v.array()) out.push_back(toJson(e));
            return out;
        }
        case Value::Type::Dict: {
            json out = json::object();
            for (const auto& [k, e] : *v.dict()) out[k] = toJson(e);
            return out;
        }
    }
    return nullptr;
}

std::string dump(const Value& v, int indent) {
    return toJson(v).dump(indent, ' ', false, json::error_handler_t::replace);
}
}  // namespace

std::optional<Value> Json::read(const Data& bytes) {
    const char* p = reinterpret_cast<const char*>(bytes.data());
    return parse(p, p + bytes.size());
}

std::optional<Value> Json::read(std::string_view text, LargeWholeNumbers large) {
    return parse(text.data(), text.data() + text.size(), large);
}

namespace {

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The texts between the top-level commas of a list, found by brackets and quotes alone (the parser
// judges them later); nothing when the text is not "[ ... ]" with only white space around.
std::optional<std::vector<std::string_view>> topLevelElements(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && isJsonSpace(text[at])) ++at;
    if (at == text.size() || text[at] != '[') return std::nullopt;
    std::vector<std::string_view> elements;
    std::size_t start = ++at, depth = 0;
    bool inText = false, escaped = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (inText) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inText = false;
            }
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth > 0) {
                --depth;
                continue;
            }
            if (c != ']') return std::nullopt;
            elements.push_back(text.substr(start, at - start));
            for (++at; at < text.size(); ++at)
                if (!isJsonSpace(text[at])) return std::nullopt;
            return elements;
        } else if (c == ',' && depth == 0) {
            elements.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Value> Json::readListInParallel(std::string_view text) {
    // A few runs only: each is a task for a worker that may have to be started.
    constexpr std::size_t kMaxRuns = 4, kLeastRunBytes = 16 * 1024;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t runs = std::min({kMaxRuns, cores, text.size() / kLeastRunBytes});
    auto elements = runs > 1 ? topLevelElements(text) : std::nullopt;
    if (!elements || elements->size() < runs) return read(text);

    // Runs of about equal size in bytes, each of whole elements. A list whose every run reads as a
    // list of exactly its elements is a valid list of them all, at the same depth: what read()
    // would give. Otherwise read() says what the whole text is.
    std::vector<std::string> texts;   // "[" elements "]"
    std::vector<std::size_t> counts;  // how many elements each holds
    const std::size_t perRun = text.size() / runs + 1;
    for (std::size_t first = 0; first < elements->size();) {
        std::size_t last = first, bytes = 0;
        while (last < elements->size() && (last == first || bytes < perRun))
            bytes += (*elements)[last++].size();
        const char* begin = (*elements)[first].data();
        const char* end = (*elements)[last - 1].data() + (*elements)[last - 1].size();
        std::string run;
        run.reserve(static_cast<std::size_t>(end - begin) + 2);
        run.append(1, '[').append(begin, end).append(1, ']');
        texts.push_back(std::move(run));
        counts.push_back(last - first);
        first = last;
    }
    std::vector<std::optional<Value>> read(texts.size());
    BackgroundQueue::forEachInParallel(texts.size(), [&](std::size_t i) { read[i] = Json::read(texts[i]); });
    Value::Array all;
    all.reserve(elements->size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        auto& run = read[i];
        const auto* list = run ? run->array() : nullptr;
        if (!list || list->size() != counts[i]) return Json::read(text);
        for (auto& element : *run->array()) all.push_back(std::move(element));
    }
    return Value(std::move(all));
}

std::string Json::write(const Value& value) {
    return dump(value, -1);
}

std::string Json::writePretty(const Value& value) {
    return dump(value, 2);
}

}  // namespace kit
