#include "utils/json_text.h"

namespace lumetra {

std::string JsonQuote(const std::string& text) {
    return JsonLine(nlohmann::ordered_json(text));
}

std::string JsonLine(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace lumetra
