/*
 * Builds the single message an error shows from its kind, detail and coding path, then keeps those
 * parts for callers to read.
 */
#include "Platform/Foundation/Coding/DecodingError.hpp"

namespace Foundation {
namespace {

std::string describe(DecodingError::Kind kind, const std::string& detail,
                     const std::vector<std::string>& path) {
    std::string text = kind == DecodingError::Kind::keyNotFound || kind == DecodingError::Kind::valueNotFound
                           ? "The data couldn't be read because it is missing."
                           : "The data couldn't be read because it isn't in the correct format.";
    if (!detail.empty()) {
        text += " " + detail;
    }
    if (!path.empty()) {
        text += " (at ";
        for (std::size_t i = 0; i < path.size(); ++i) {
            // The dot goes before every step but the first: "items", "0", "name" becomes " (at
            // items.0.name)".
            text += (i == 0 ? "" : ".") + path[i];
        }
        text += ")";
    }
    return text;
}

} // namespace

// The base is initialized first, so the message is made from the parameters before the members
// move them away.
DecodingError::DecodingError(Kind kind, std::string debugDescription, std::vector<std::string> codingPath)
    : Error(describe(kind, debugDescription, codingPath)), kind_(kind),
      debugDescription_(std::move(debugDescription)), codingPath_(std::move(codingPath)) {
}

} // namespace Foundation
