#pragma once

#include "Platform/Foundation/Values/Date.hpp"

#include <string>

namespace Foundation {

// `RelativeDateTimeFormatter`: how far a date lies from another in the largest whole unit that fits ("3 hr. ago",
// "in 2 days"), in numeric style, in a locale.
class RelativeDateTimeFormatter {
public:
    enum class UnitsStyle { full, spellOut, short_, abbreviated };

    UnitsStyle unitsStyle = UnitsStyle::full;
    // Nothing: the current locale.
    std::string localeIdentifier;

    // `localizedString(for:relativeTo:)`; empty when the locale cannot format.
    std::string localizedString(Date date, Date referenceDate) const;
};

} // namespace Foundation
