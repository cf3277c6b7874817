#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace movola {

// JSON text from outside the program: a server's answer, the break page, a token. Copying,
// comparing and printing a JSON value recurse once per level of nesting, so a few hundred
// kilobytes of "[" would overflow the stack; such a text is refused like one that is not JSON.
class OutsideJson {
public:
    // Far deeper than any answer, message or token of the platform.
    static constexpr int kMaxDepth = 128;

    // The value, or a discarded value (`is_discarded()`) when the text is not JSON or nests deeper
    // than kMaxDepth. Never throws for a bad text.
    static nlohmann::ordered_json parse(std::string_view text);
};

} // namespace movola
