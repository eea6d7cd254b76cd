#pragma once

#include "Platform/Foundation/Values/ComparisonResult.hpp"

#include <string_view>

namespace Utils {

// Compares dotted version numbers part by part as integers ("1.10" is newer than "1.9"); missing parts count
// as 0 ("1.7" is "1.7.0"), and so does a part that is not a number.
Foundation::ComparisonResult compareVersion(std::string_view version, std::string_view other);

} // namespace Utils
