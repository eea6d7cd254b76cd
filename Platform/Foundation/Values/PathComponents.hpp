/*
 * Cuts a path into views of its non-empty pieces, so "/a//b/" gives "a" and "b", and "" or "/"
 * gives none.
 */
#pragma once

#include <string_view>
#include <vector>

namespace Foundation::detail {

// The non-empty pieces of a path between its "/" separators.
inline std::vector<std::string_view> splitPath(std::string_view path) {
    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            pieces.push_back(path.substr(start, end - start));
        }
        // Steps over the separator; after the last piece this passes the end and stops the loop.
        start = end + 1;
    }
    return pieces;
}

} // namespace Foundation::detail
