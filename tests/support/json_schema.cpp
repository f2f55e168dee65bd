#include "support/json_schema.h"

#include <fstream>
#include <stdexcept>

namespace lumetra::test {

namespace {

bool HasType(const nlohmann::json& value, const std::string& type) {
    if (type == "object")
        return value.is_object();
    if (type == "array")
        return value.is_array();
    if (type == "string")
        return value.is_string();
    if (type == "integer")
        return value.is_number_integer();
    if (type == "number")
        return value.is_number();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "null")
        return value.is_null();
    throw std::invalid_argument("a type the validator does not know: " + type);
}

// The keywords the validator knows; a schema that uses another is refused, not passed.
const char* const Known[] = {"$schema",
                             "$id",
                             "$defs",
                             "title",
                             "description",
                             "type",
                             "const",
                             "enum",
                             "minimum",
                             "maximum",
                             "properties",
                             "required",
                             "additionalProperties",
                             "items",
                             "oneOf",
                             "anyOf",
                             "$ref"};

}  // namespace

JsonSchema::JsonSchema(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read the schema " + path);
    }
    document_ = nlohmann::json::parse(in);
}

std::vector<std::string> JsonSchema::Problems(const nlohmann::json& value,
                                              const std::string& pointer) const {
    std::vector<std::string> problems;
    Check(value, document_.at(nlohmann::json::json_pointer(pointer)), "", problems);
    return problems;
}

void JsonSchema::Check(const nlohmann::json& value, const nlohmann::json& schema,
                       const std::string& at, std::vector<std::string>& problems) const {
    const auto fail = [&](const std::string& why) {
        problems.push_back((at.empty() ? "the value" : at) + ": " + why + " (" +
                           value.dump().substr(0, 200) + ")");
    };
    for (const auto& [keyword, _] : schema.items()) {
        if (std::find(std::begin(Known), std::end(Known), keyword) == std::end(Known)) {
            throw std::invalid_argument("a keyword the validator does not know: " + keyword);
        }
    }
    if (schema.contains("$ref")) {
        const std::string ref = schema["$ref"];
        if (!ref.starts_with("#")) {
            throw std::invalid_argument("a reference outside the document: " + ref);
        }
        Check(value, document_.at(nlohmann::json::json_pointer(ref.substr(1))), at, problems);
    }
    if (schema.contains("type")) {
        const nlohmann::json& type = schema["type"];
        bool any = false;
        for (const auto& one : type.is_array() ? type : nlohmann::json::array({type})) {
            any = any || HasType(value, one.get<std::string>());
        }
        if (!any) {
            fail("not of type " + type.dump());
            return;
        }
    }
    if (schema.contains("const") && value != schema["const"]) {
        fail("not " + schema["const"].dump());
    }
    if (schema.contains("enum") &&
        std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end()) {
        fail("none of " + schema["enum"].dump());
    }
    if (schema.contains("minimum") && value.is_number() && value < schema["minimum"]) {
        fail("below " + schema["minimum"].dump());
    }
    if (schema.contains("maximum") && value.is_number() && value > schema["maximum"]) {
        fail("above " + schema["maximum"].dump());
    }
    if (value.is_object()) {
        for (const auto& name : schema.value("required", nlohmann::json::array())) {
            if (!value.contains(name.get<std::string>())) {
                fail("\"" + name.get<std::string>() + "\" is missing");
            }
        }
        const nlohmann::json properties = schema.value("properties", nlohmann::json::object());
        for (const auto& [name, member] : value.items()) {
            if (properties.contains(name)) {
                Check(member, properties[name], at + "/" + name, problems);
            } else if (schema.value("additionalProperties", true) == false) {
                fail("\"" + name + "\" is not in the schema");
            }
        }
    }
    if (value.is_array() && schema.contains("items")) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            Check(value[i], schema["items"], at + "/" + std::to_string(i), problems);
        }
    }
    for (const char* keyword : {"oneOf", "anyOf"}) {
        if (!schema.contains(keyword)) {
            continue;
        }
        std::size_t matching = 0;
        std::vector<std::string> closest;
        for (const auto& option : schema[keyword]) {
            std::vector<std::string> tried;
            Check(value, option, at, tried);
            if (tried.empty()) {
                ++matching;
            } else if (closest.empty() || tried.size() < closest.size()) {
                closest = tried;
            }
        }
        if (matching == 0) {
            fail(std::string("matches none of ") + keyword);
            problems.insert(problems.end(), closest.begin(), closest.end());
        } else if (std::string(keyword) == "oneOf" && matching > 1) {
            fail("matches " + std::to_string(matching) + " of oneOf");
        }
    }
}

}  // namespace lumetra::test
