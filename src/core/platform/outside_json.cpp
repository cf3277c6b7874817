#include "core/platform/outside_json.h"

namespace movola {

nlohmann::ordered_json OutsideJson::parse(std::string_view text) {
    using Json = nlohmann::ordered_json;
    bool tooDeep = false;
    // The parser itself keeps its levels on the heap; only what is done with the value recurses.
    // `depth` counts the levels around the current value, the outermost value being 0.
    const Json::parser_callback_t within = [&tooDeep](int depth, Json::parse_event_t, Json &) {
        tooDeep = tooDeep || depth >= kMaxDepth;
        return !tooDeep;
    };
    Json value = Json::parse(text.begin(), text.end(), within, /*allow_exceptions=*/false);
    if (tooDeep) {
        return Json(Json::value_t::discarded);
    }
    return value;
}

} // namespace movola
