// A validator of the part of JSON Schema that data/schema uses: type, const, enum, minimum,
// maximum, properties, required, additionalProperties (false), items, oneOf, anyOf and $ref to
// a place in the same document.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lumetra::test {

class JsonSchema {
  public:
    // The schema document, read from `path`.
    explicit JsonSchema(const std::string& path);

    // What is wrong with `value` against the schema at `pointer` in the document ("" for the
    // whole, "/$defs/end"), a line each; empty when it is valid.
    std::vector<std::string> Problems(const nlohmann::json& value,
                                      const std::string& pointer = "") const;

  private:
    void Check(const nlohmann::json& value, const nlohmann::json& schema, const std::string& at,
               std::vector<std::string>& problems) const;

    nlohmann::json document_;
};

}  // namespace lumetra::test
