#include "kit/foundation/Json.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/foundation/Base64.h"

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

std::string Json::write(const Value& value) {
    return dump(value, -1);
}

std::string Json::writePretty(const Value& value) {
    return dump(value, 2);
}

}  // namespace kit
