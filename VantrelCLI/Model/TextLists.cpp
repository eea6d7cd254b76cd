/*
 * Joins texts with a separator and cuts text apart at one; neither escapes a separator found
 * inside a piece.
 */
#include "VantrelCLI/Model/TextLists.hpp"

namespace VantrelCLI {

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (index > 0) {
            text += separator;
        }
        text += texts[index];
    }
    return text;
}

std::vector<std::string> splitAtEvery(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        // For "a,,b" the second pass has start 2 and end 2, giving the empty piece; the last pass
        // takes the rest.
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

} // namespace VantrelCLI
