#include "Utils/Text/String+VersionComparison.hpp"

#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Utils {

namespace {

std::vector<std::string_view> dotSeparatedParts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        parts.push_back(
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// A part that is not a signed 64-bit decimal counts as 0.
std::int64_t partValue(std::string_view part) {
    return Foundation::integerValue<std::int64_t>(part).value_or(0);
}

} // namespace

Foundation::ComparisonResult compareVersion(std::string_view version, std::string_view other) {
    auto mine = dotSeparatedParts(version);
    auto theirs = dotSeparatedParts(other);
    auto count = std::max(mine.size(), theirs.size());
    for (std::size_t i = 0; i < count; ++i) {
        auto a = i < mine.size() ? partValue(mine[i]) : 0;
        auto b = i < theirs.size() ? partValue(theirs[i]) : 0;
        if (a > b) {
            return Foundation::ComparisonResult::orderedDescending;
        }
        if (a < b) {
            return Foundation::ComparisonResult::orderedAscending;
        }
    }
    return Foundation::ComparisonResult::orderedSame;
}

} // namespace Utils
