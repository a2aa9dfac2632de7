/*
 * Reads the FAQ resource anew on each call and keeps only the group entries that are dictionaries;
 * text gets a group's text value, or empty text in its place.
 */
#include "support/HelpList.h"

#include <fstream>
#include <iterator>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"

namespace HelpList {

kit::Value::Array groups() {
    const auto path = kit::Bundle::main().pathForResource(kResourceName, "json");
    if (!path) {
        kit::Log::write("HelpList: resource not found");
        return {};
    }
    std::ifstream in(*path, std::ios::binary);
    // Reads the whole file as bytes. A file that fails to open gives empty bytes, which the JSON
    // read below then rejects.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto root = kit::Json::read(bytes);
    if (!root || !root->isArray()) {
        kit::Log::write("HelpList: resource is not an array of groups");
        return {};
    }
    kit::Value::Array out;
    for (const auto& group : *root->array())
        if (group.isDict()) out.push_back(group);
    return out;
}

std::string text(const kit::Value& entry, const char* key) {
    // Returns a copy of the text, so the result does not depend on the lifetime of the entry.
    const std::string* value = entry[key].text();
    return value ? *value : std::string();
}

}  // namespace HelpList
