/*
 * Turns stage settings into usable numbers, JSON and hashes. Delays and gaps are sanitised when
 * read, so odd stored values need no handling by callers. The screen selection and the edge are
 * written as tagged cases, and reading goes through the same case names. The hashes at the end
 * feed in the fields one by one, with zero normalised.
 */
#include "Workspace/Stage/WorkspaceStageConfiguration.hpp"

#include "WindowTools/Support/Hasher.hpp"
#include "Workspace/Templates/TemplateDecoding.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace Workspace {

namespace {

// The position of each name is the numeric value of its edge, and both JSON directions depend on
// that. Reordering either side alone would swap edges in saved settings.
constexpr std::array<std::string_view, 4> stageEdgeNames = {"left", "right", "top", "bottom"};

// A case's value must be an object even where the case carries nothing.
const nlohmann::json& stageCasePayload(const std::pair<std::string, const nlohmann::json*>& found) {
    if (!found.second->is_object()) {
        TemplateDecoding::typeMismatch("Dictionary<String, Any>", *found.second, {found.first});
    }
    return *found.second;
}

double hashableStageNumber(double value) {
    // −0 and 0 are equal, so they hash alike.
    return value == 0 ? 0.0 : value;
}

} // namespace

// The negated comparison catches NaN as well as zero and negatives. 0.25 seconds gives 250000000;
// a tenth of a nanosecond is floored to 0, which the window controller takes as no delay. Infinity
// ends at the largest value.
std::int64_t WorkspaceStageConfiguration::delayNanoseconds(double seconds) {
    if (!(seconds > 0)) {
        return 0;
    }
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    const double nanoseconds = std::floor(seconds * 1e9);
    // 2^63 is the first double past the range; anything at or beyond it is clamped.
    if (!(nanoseconds < 9223372036854775808.0)) {
        return largest;
    }
    return static_cast<std::int64_t>(nanoseconds);
}

// NaN, infinite and negative gaps all become 0, so layout never receives them.
double WorkspaceStageConfiguration::usableGap(double gap) {
    return std::isfinite(gap) && gap > 0 ? gap : 0;
}

void to_json(nlohmann::json& json, const WorkspaceStageConfiguration::ScreenSelection& selection) {
    if (selection.kind == WorkspaceStageConfiguration::ScreenSelection::Kind::displayIdentifier) {
        json = TemplateDecoding::tagged("displayIdentifier", selection.displayIdentifier);
    } else {
        json = TemplateDecoding::tagged("currentMouse", std::nullopt);
    }
}

void from_json(const nlohmann::json& json, WorkspaceStageConfiguration::ScreenSelection& selection) {
    const auto found = TemplateDecoding::taggedCase(json, {"displayIdentifier", "currentMouse"});
    if (found.first == "displayIdentifier") {
        selection = WorkspaceStageConfiguration::ScreenSelection::display(TemplateDecoding::taggedText(found));
    } else {
        // Called only for its check; the payload itself carries nothing.
        stageCasePayload(found);
        selection = WorkspaceStageConfiguration::ScreenSelection::currentMouse();
    }
}

void to_json(nlohmann::json& json, WorkspaceStageConfiguration::Edge edge) {
    json = TemplateDecoding::tagged(stageEdgeNames[static_cast<std::size_t>(edge)], std::nullopt);
}

void from_json(const nlohmann::json& json, WorkspaceStageConfiguration::Edge& edge) {
    const auto found = TemplateDecoding::taggedCase(json, {"left", "right", "top", "bottom"});
    stageCasePayload(found);
    // The index of the matching name is cast back to the edge, the reverse of to_json.
    for (std::size_t index = 0; index < stageEdgeNames.size(); ++index) {
        if (stageEdgeNames[index] == found.first) {
            edge = static_cast<WorkspaceStageConfiguration::Edge>(index);
        }
    }
}

} // namespace Workspace

std::size_t std::hash<Workspace::WorkspaceStageConfiguration::ScreenSelection>::operator()(
    const Workspace::WorkspaceStageConfiguration::ScreenSelection& selection) const noexcept {
    using Kind = Workspace::WorkspaceStageConfiguration::ScreenSelection::Kind;
    WindowTools::Hasher hasher;
    hasher.combine(selection.kind == Kind::displayIdentifier);
    // The identifier counts only for its own kind, so one left over in a current-mouse selection
    // does not change the hash.
    if (selection.kind == Kind::displayIdentifier) {
        hasher.combine(selection.displayIdentifier);
    }
    return hasher.finalize();
}

// The gap goes in as stored, not as usableGap would return it, so -5 and 0 are fed in as different
// values although both lay out as 0.
std::size_t std::hash<Workspace::WorkspaceStageConfiguration>::operator()(
    const Workspace::WorkspaceStageConfiguration& configuration) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(configuration.isEnabled);
    hasher.combine(configuration.isHidden);
    hasher.combine(configuration.glassEffectStyle);
    hasher.combine(configuration.screen);
    hasher.combine(Workspace::hashableStageNumber(configuration.edgeHoverDwellDuration));
    hasher.combine(Workspace::hashableStageNumber(configuration.edgeLeaveDismissDelay));
    hasher.combine(static_cast<int>(configuration.edge));
    hasher.combine(Workspace::hashableStageNumber(configuration.gap));
    return hasher.finalize();
}
