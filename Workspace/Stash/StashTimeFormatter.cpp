#include "Workspace/Stash/StashTimeFormatter.hpp"

#include "Platform/Foundation/Formatting/DateFormatter.hpp"
#include "Platform/Foundation/Formatting/RelativeDateTimeFormatter.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

namespace Workspace::StashTimeFormatter {

std::string relativeDescription(Foundation::Date date, Foundation::Date now) {
    if (now.timeIntervalSince(date) < 60) {
        return WorkspaceResourceBundle::localizedString("Just now");
    }
    Foundation::RelativeDateTimeFormatter formatter;
    formatter.unitsStyle = Foundation::RelativeDateTimeFormatter::UnitsStyle::abbreviated;
    return formatter.localizedString(date, now);
}

std::string absoluteDescription(Foundation::Date date) {
    Foundation::DateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    return formatter.string(date);
}

} // namespace Workspace::StashTimeFormatter
