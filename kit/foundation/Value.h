#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kit {

using Data = std::vector<std::uint8_t>;

// A dynamic value as the app's stores and replies carry them: the settings store, JSON replies,
// notification user info. Reads follow the app's own rules (see intValue, description, isPresent)
// so screens read them as the app always has.
class Value {
public:
    enum class Type { None, Null, Bool, Int, Double, Text, Data, Array, Dict };
    using Array = std::vector<Value>;
    using Dict = std::map<std::string, Value>;

    Value() = default;  // none: "absent"
    static Value null();
    Value(bool b);
    Value(int i);
    Value(long i);
    Value(long long i);
    Value(double d);
    Value(const char* text);
    Value(std::string text);
    Value(std::string_view text);
    Value(Data data);
    Value(Array array);
    Value(Dict dict);

    Type type() const;
    bool isNone() const { return type() == Type::None; }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Int || type() == Type::Double || type() == Type::Bool; }
    bool isText() const { return type() == Type::Text; }
    bool isData() const { return type() == Type::Data; }
    bool isArray() const { return type() == Type::Array; }
    bool isDict() const { return type() == Type::Dict; }

    // "Present" as the app tests it: anything but none and null. The empty text is present.
    bool isPresent() const { return !isNone() && !isNull(); }

    // Integer value as the app reads it: a number (doubles truncated), the leading digits of a text
    // (optional sign, leading white space skipped; "12abc" gives 12, "abc" 0), bools 1/0, else 0.
    long long intValue() const;
    double doubleValue() const;
    bool boolValue() const;  // numbers non-zero; texts "YES"/"true"/"y"/"t" or a non-zero number

    // The "%@" description: none gives "(null)", null "<null>", integral numbers without decimals,
    // texts as they are, arrays and dicts in a compact JSON-like form.
    std::string description() const;

    // Typed access; nullptr when the value has another type.
    const std::string* text() const;
    const Data* data() const;
    const Array* array() const;
    const Dict* dict() const;
    Array* array();
    Dict* dict();

    // Text or the empty text; useful where the app formats a field that may be absent.
    std::string textOr(std::string_view fallback = {}) const;

    // Dictionary lookup; none when this is not a dict or has no such key.
    const Value& operator[](const std::string& key) const;
    // Array element; none when out of range or not an array.
    const Value& at(std::size_t index) const;
    std::size_t count() const;  // elements of an array or dict, 0 otherwise

    // Mutating helpers (turn a none value into the container first).
    Value& set(const std::string& key, Value value);
    void remove(const std::string& key);
    void append(Value value);

    bool operator==(const Value& other) const;

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    std::variant<std::monostate, NullTag, bool, long long, double, std::string, Data, Array, Dict> v_;
};

// Number of UTF-16 code units of a UTF-8 text (what the text fields count in).
std::size_t utf16Length(std::string_view utf8);
// The text as UTF-16 code units, unit for unit as utf16Length counts them (a byte that starts no
// UTF-8 sequence becomes U+FFFD), and back (a surrogate without its partner becomes U+FFFD).
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

}  // namespace kit
