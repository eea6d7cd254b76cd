/*
 * Expresses how two values are ordered as a sign: -1, 0 or 1.
 */
#pragma once

namespace Foundation {

enum class ComparisonResult : int { orderedAscending = -1, orderedSame = 0, orderedDescending = 1 };

} // namespace Foundation
