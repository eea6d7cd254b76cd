/*
 * Turns a key name into its counterpart in the other naming style, changing the case of ASCII
 * letters only. Whether the name contains an underscore decides the direction of the conversion. A
 * conversion that changes nothing is reported as no alternative.
 */
#include "coding-support/Keys/AlternativeKey.hpp"

#include <vector>

namespace CodingSupport {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::optional<std::string> alternativeKey(std::string_view name) {
    std::string variant =
        name.find('_') != std::string_view::npos ? snakeToCamelKey(name) : camelToSnakeKey(name);
    if (variant == name) {
        return std::nullopt;
    }
    return variant;
}

std::string snakeToCamelKey(std::string_view name) {
    auto first = name.find_first_not_of('_');
    if (first == std::string_view::npos) {
        return std::string(name);
    }
    auto last = name.find_last_not_of('_');
    std::string_view leading = name.substr(0, first);
    std::string_view middle = name.substr(first, last - first + 1);
    // For a name without trailing underscores `last + 1` equals the size, which substr accepts and
    // answers with an empty view.
    std::string_view trailing = name.substr(last + 1);

    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= middle.size()) {
        auto end = middle.find('_', start);
        if (end == std::string_view::npos) {
            end = middle.size();
        }
        // Adjacent underscores enclose an empty stretch, which is skipped: a__b yields the pieces
        // a and b.
        if (end > start) {
            pieces.push_back(middle.substr(start, end - start));
        }
        start = end + 1;
    }
    std::string joined;
    // A single piece keeps its case, so _URL_ stays _URL_, while the pieces of USER_NAME are
    // lowered and joined as userName.
    if (pieces.size() == 1) {
        joined = std::string(middle);
    } else {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            for (std::size_t j = 0; j < pieces[i].size(); ++j) {
                char c = pieces[i][j];
                joined.push_back(i > 0 && j == 0 ? upper(c) : lower(c));
            }
        }
    }
    return std::string(leading) + joined + std::string(trailing);
}

std::string camelToSnakeKey(std::string_view name) {
    std::string result;
    result.reserve(name.size() + 4);
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            // A capital at the start gets no underscore, so Name becomes name and not _name.
            if (i != 0) {
                result.push_back('_');
            }
            result.push_back(lower(c));
        } else {
            result.push_back(c);
        }
    }
    return result;
}

} // namespace CodingSupport
