/*
 * Reads facts about windows, spaces and displays from the window server and decides which windows
 * look like a user's own. Listing the windows of a process goes from its pid to its connection,
 * collects the windows of that connection on all spaces, reads their states in one query and keeps
 * those that pass the window-state rules. The rules work purely on the parent, level, attributes
 * and tags stored in a state. Most reads return nullopt when the connection or a function is
 * absent or the call fails, which keeps failure apart from an empty or false answer.
 */
#include "Platform/CoreGraphics/CGSConnection.hpp"
#include "Platform/Darwin/OSLog.hpp"
#include "WindowTools/SkyLight/SkyLightCFArrays.hpp"
#include "WindowTools/SkyLight/SkyLightPrivateFunctions.hpp"
#include "WindowTools/SkyLight/SkyLightUtils+Entries.hpp"

#include <limits>

namespace WindowTools {

namespace Functions = SkyLightFunctions;

namespace {

// The 64-bit one matters: bits 58 and 60 are tested below, and shifting a plain int that far is
// undefined. The index must stay within 0 to 63.
constexpr std::uint64_t bit(int index) { return 1ull << index; }

bool isBaseState(const SkyLightUtils::SkyLightWindowState& state) {
    // A window with a parent never qualifies, whatever its level. Every rule below starts from
    // this test.
    return state.parentID == 0 && (state.level == 0 || state.level == 3 || state.level == 8);
}

const Darwin::OSLog& notifyLog() {
    static const Darwin::OSLog log("com.vantrel.WindowTools", "SkyLightNotify");
    return log;
}

} // namespace

// MARK: - Window-state rules

bool SkyLightUtils::SkyLightWindowState::passesTagTest() const {
    // Bit 0 is enough alone; otherwise bits 1 and 31 must both be set. So 0x1 passes, 0x2 fails
    // and 0x80000002 passes.
    return (tags & bit(0)) != 0 || ((tags & bit(1)) != 0 && (tags & bit(31)) != 0);
}

bool SkyLightUtils::SkyLightWindowState::matchesAttributeRule() const {
    // Attribute bit 1 or tag bit 58 will do here. Attributes of 2 qualify by this rule but are
    // refused by matchesTagRule, which allows at most 1.
    return isBaseState(*this) && ((attributes & bit(1)) != 0 || (tags & bit(58)) != 0) && passesTagTest();
}

bool SkyLightUtils::SkyLightWindowState::matchesTagRule() const {
    // The mask covers tag bits 56, 57 and 60, and one of them is enough. Attributes up to 1 means
    // that no bit above bit 0 is set.
    return isBaseState(*this) && attributes <= 1 && (tags & 0x1300000000000000ull) != 0 && passesTagTest();
}

bool SkyLightUtils::SkyLightWindowState::userWindowHint() const {
    // Either rule will do, so this accepts more than classifyUserWindow, which leaves out the
    // attribute rule.
    return matchesAttributeRule() || matchesTagRule();
}

bool SkyLightUtils::SkyLightWindowState::classifyUserWindow(bool strict) const {
    if (!isBaseState(*this) || attributes > 1 || !passesTagTest()) {
        return false;
    }
    // The loose form gives the same answer as matchesTagRule; the strict form accepts bit 60 only.
    // Tags 0x0100000000000001 with a base state and attributes 0 pass loosely through bit 56 but
    // fail strictly.
    return strict ? (tags & bit(60)) != 0 : (tags & 0x1300000000000000ull) != 0;
}

// MARK: - Queries

std::optional<std::int32_t> SkyLightUtils::ownerPID(CGWindowID window) {
    auto* getOwner = entries().getWindowOwner.function<Functions::GetWindowOwner>();
    auto* getPID = entries().connectionGetPID.function<Functions::ConnectionGetPID>();
    auto connection = connectionID();
    if (!connection || getOwner == nullptr || getPID == nullptr) {
        return std::nullopt;
    }
    CGSConnectionID owner = 0;
    // Takes two steps: the window gives the connection that owns it, and that connection gives the
    // pid.
    if (getOwner(*connection, window, &owner) != kCGErrorSuccess) {
        return std::nullopt;
    }
    std::int32_t pid = 0;
    // A pid of zero or below is treated as a failure even if the call reports success.
    if (getPID(owner, &pid) != kCGErrorSuccess || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// The result has three cases: nullopt when some step failed, an empty set when the process has no
// windows or none passes the filter, and otherwise the window numbers. With unfiltered set, the
// window-state rules are skipped.
std::optional<std::set<CGWindowID>> SkyLightUtils::processWindowIDs(std::int32_t pid, bool unfiltered) {
    if (pid <= 0) {
        return std::nullopt;
    }
    auto connection = connectionID();
    auto* connectionForPSN = entries().connectionForPSN.function<Functions::GetConnectionIDForPSN>();
    if (!connection || connectionForPSN == nullptr) {
        return std::nullopt;
    }
    ProcessSerialNumber psn;
    // The connection is looked up by process serial number, so the pid has to be converted first.
    if (GetProcessForPID(pid, &psn) != noErr) {
        return std::nullopt;
    }
    CGSConnectionID processConnection = 0;
    if (connectionForPSN(*connection, &psn, &processConnection) != kCGErrorSuccess) {
        return std::nullopt;
    }
    auto spaces = allSpaceIDs();
    // allSpaceIDs also returns an empty list when it fails, so empty can't be read as "no windows"
    // and ends the call as a failure.
    if (spaces.empty()) {
        return std::nullopt;
    }
    auto windows = windowIDs(spaces, processConnection,
                             CGSCopyWindowsOptions::flag1 | CGSCopyWindowsOptions::flag2 | CGSCopyWindowsOptions::flag4,
                             0, 0);
    if (!windows) {
        return std::nullopt;
    }
    if (windows->empty()) {
        return std::set<CGWindowID>();
    }
    // Returns before the state query, so an unfiltered listing doesn't depend on the state
    // functions.
    if (unfiltered) {
        return std::set<CGWindowID>(windows->begin(), windows->end());
    }
    auto states = windowStates(*windows);
    // If the states can't be read the whole call fails, so an unfiltered list never passes for a
    // filtered one.
    if (!states) {
        return std::nullopt;
    }
    std::set<CGWindowID> kept;
    // Only windows that came back with a state are considered; one that vanished between the two
    // queries drops out without an error.
    for (const auto& entry : *states) {
        if (entry.second.userWindowHint()) {
            kept.insert(entry.first);
        }
    }
    return kept;
}

std::optional<std::vector<std::uint64_t>> SkyLightUtils::spacesForWindows(const std::vector<CGWindowID>& windows,
                                                                          int mask) {
    auto* copySpaces = entries().copySpacesForWindows.function<Functions::CopySpacesForWindows>();
    auto connection = connectionID();
    if (!connection || copySpaces == nullptr) {
        return std::nullopt;
    }
    auto answer = copySpaces(*connection, mask, SkyLightCFArrays::make(windows));
    // A null answer is a failure, while an empty array goes on and gives an empty list.
    if (!answer) {
        return std::nullopt;
    }
    return SkyLightCFArrays::numbers<std::uint64_t>(answer);
}

std::vector<std::uint64_t> SkyLightUtils::allSpaceIDs() {
    auto* copyTable = entries().copyManagedDisplaySpaces.function<Functions::CopyManagedDisplaySpaces>();
    auto connection = connectionID();
    if (!connection || copyTable == nullptr) {
        return {};
    }
    auto table = copyTable(*connection);
    const auto* displays = table ? table->getIf<CFValue::Array>() : nullptr;
    if (!displays) {
        return {};
    }
    // One display that is not a dictionary voids the whole answer. This pass also lets the next
    // loop dereference each dictionary without testing it.
    for (const auto& display : *displays) {
        if (!display.getIf<CFValue::Dictionary>()) {
            return {};
        }
    }
    std::vector<std::uint64_t> result;
    for (const auto& display : *displays) {
        // This local name hides the entries() function for the rest of the loop body.
        const auto& entries = *display.getIf<CFValue::Dictionary>();
        if (entries.empty()) {
            continue;
        }
        const CFValue* spaces = display.valueForKey("Spaces");
        const auto* list = spaces ? spaces->getIf<CFValue::Array>() : nullptr;
        // A display whose space list is absent or holds something other than dictionaries is
        // skipped alone; the other displays still count.
        if (!list || std::any_of(list->begin(), list->end(),
                                 [](const CFValue& space) { return !space.getIf<CFValue::Dictionary>(); })) {
            continue;
        }
        for (const auto& space : *list) {
            if (space.getIf<CFValue::Dictionary>()->empty()) {
                continue;
            }
            const CFValue* id = space.valueForKey("id64");
            // A space without a numeric id64 is left out. The identifiers keep the order of the
            // table and are not checked for duplicates.
            if (auto number = id ? id->uint64Value() : std::nullopt) {
                result.push_back(*number);
            }
        }
    }
    return result;
}

std::optional<std::vector<CGWindowID>> SkyLightUtils::windowIDs(const std::vector<std::uint64_t>& spaces,
                                                                CGSConnectionID owner, CGSCopyWindowsOptions options,
                                                                std::uint64_t setTags, std::uint64_t clearTags) {
    auto* copyWindows = entries().copyWindowsWithOptionsAndTags.function<Functions::CopyWindowsWithOptionsAndTags>();
    auto connection = connectionID();
    if (!connection || copyWindows == nullptr) {
        return std::nullopt;
    }
    // The function may write the tags back; those copies are dropped.
    std::uint64_t set = setTags;
    std::uint64_t clear = clearTags;
    auto answer = copyWindows(*connection, owner, SkyLightCFArrays::make(spaces), options.rawValue, &set, &clear);
    if (!answer) {
        return std::nullopt;
    }
    return SkyLightCFArrays::numbers<CGWindowID>(answer);
}

std::optional<std::unordered_map<CGWindowID, SkyLightUtils::SkyLightWindowState>>
SkyLightUtils::windowStates(const std::vector<CGWindowID>& windows) {
    // Nothing needs asking for an empty list, so it gives an empty map even without a connection.
    if (windows.empty()) {
        return std::unordered_map<CGWindowID, SkyLightWindowState>();
    }
    auto& q = entries().stateQuery;
    // Every function is looked up before any is tested.
    auto* query = q.query.function<Functions::WindowQueryWindows>();
    auto* copyWindows = q.copyWindows.function<Functions::WindowQueryResultCopyWindows>();
    auto* advance = q.advance.function<Functions::WindowIteratorAdvance>();
    auto* parentID = q.parentID.function<Functions::WindowIteratorGetWindowID>();
    auto* windowID = q.windowID.function<Functions::WindowIteratorGetWindowID>();
    auto* tags = q.tags.function<Functions::WindowIteratorGetBits>();
    auto* attributes = q.attributes.function<Functions::WindowIteratorGetBits>();
    auto* level = q.level.function<Functions::WindowIteratorGetLevel>();
    auto connection = connectionID();
    // Every function is required, so a returned state never has a field left unread because its
    // reader was absent.
    if (!connection || !query || !copyWindows || !advance || !parentID || !windowID || !tags || !attributes ||
        !level) {
        return std::nullopt;
    }
    // The count is passed as an int, and a larger size would not survive the cast below.
    if (windows.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    auto result = query(*connection, SkyLightCFArrays::make(windows), static_cast<int>(windows.size()));
    if (!result) {
        return std::nullopt;
    }
    auto iterator = copyWindows(result);
    if (!iterator) {
        return std::nullopt;
    }
    std::unordered_map<CGWindowID, SkyLightWindowState> states;
    states.reserve(windows.size());
    // Each advance moves to the next entry, including the first. The map can hold fewer windows
    // than were asked for, so callers must look a window up before relying on it.
    while (advance(iterator)) {
        SkyLightWindowState state;
        state.windowID = windowID(iterator);
        // An entry without a window number has no usable key. Skipping it doesn't stall the loop,
        // because the condition has already moved the iterator on.
        if (state.windowID == 0) {
            continue;
        }
        state.parentID = parentID(iterator);
        state.level = level(iterator);
        state.attributes = attributes(iterator);
        state.tags = tags(iterator);
        // If a window number comes up twice, the later entry wins.
        states[state.windowID] = state;
    }
    return states;
}

std::optional<bool> SkyLightUtils::isWindowOrderedIn(CGWindowID window) {
    auto* orderedIn = entries().isOrderedIn.function<Functions::WindowIsOrderedIn>();
    auto connection = connectionID();
    if (!connection || orderedIn == nullptr) {
        return std::nullopt;
    }
    std::uint8_t flag = 0;
    if (orderedIn(*connection, window, &flag) != kCGErrorSuccess) {
        return std::nullopt;
    }
    // The function writes a byte, and any nonzero value counts as ordered in. False is a real
    // answer, unlike nullopt.
    return flag != 0;
}

std::optional<CGRect> SkyLightUtils::windowBounds(CGWindowID window) {
    auto* getBounds = entries().getWindowBounds.function<Functions::GetWindowBounds>();
    auto connection = connectionID();
    if (!connection || getBounds == nullptr) {
        return std::nullopt;
    }
    CGRect bounds = CGRectZero;
    // Returning nullopt on failure keeps the zero starting rectangle from being mistaken for real
    // bounds.
    if (getBounds(*connection, window, &bounds) != kCGErrorSuccess) {
        return std::nullopt;
    }
    return bounds;
}

std::optional<CGWindowLevel> SkyLightUtils::windowLevel(CGWindowID window) {
    auto* getLevel = entries().getWindowLevel.function<Functions::GetWindowLevel>();
    auto connection = connectionID();
    if (!connection || getLevel == nullptr) {
        return std::nullopt;
    }
    CGWindowLevel level = 0;
    // Level 0 is a valid answer, so failure has to be told by the result code and not by the
    // value.
    if (getLevel(*connection, window, &level) != kCGErrorSuccess) {
        return std::nullopt;
    }
    return level;
}

std::uint64_t SkyLightUtils::activeSpaceID() {
    // Calls the function directly with the Core Graphics connection and has no separate way to
    // report failure.
    return CGSGetActiveSpace(coreGraphicsConnectionID());
}

std::optional<std::string> SkyLightUtils::activeMenuBarDisplayIdentifier() {
    auto identifier = CGSCopyActiveMenuBarDisplayIdentifier(coreGraphicsConnectionID());
    const auto* text = identifier ? identifier->getIf<std::string>() : nullptr;
    // An answer that is absent or not a string gives nullopt.
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<bool> SkyLightUtils::isManagedDisplayAnimating(const std::string& displayIdentifier) {
    auto* animating = entries().managedDisplayIsAnimating.function<Functions::ManagedDisplayIsAnimating>();
    // The function is tested before the connection, so when both are absent only the missing
    // symbol is logged.
    if (animating == nullptr) {
        notifyLog().fault("SLSManagedDisplayIsAnimating symbol not found");
        return std::nullopt;
    }
    auto connection = connectionID();
    if (!connection) {
        notifyLog().fault("SkyLight connection ID not found");
        return std::nullopt;
    }
    return animating(*connection, displayIdentifier.c_str());
}

namespace {

// The first image of a capture answer, when the answer is a non-empty array of images and that image has a size.
CGImageRef firstImage(const CFArrayRef& answer) {
    const auto* images = answer ? answer->getIf<CFValue::Array>() : nullptr;
    if (!images || images->empty()) {
        return nullptr;
    }
    for (const auto& element : *images) {
        // Every element is checked although only the first is returned; one that is not an image
        // voids the answer.
        if (!element.object<CGImage>()) {
            return nullptr;
        }
    }
    auto image = images->front().object<CGImage>();
    // An image with no width or no height is reported as null, so callers don't have to test for
    // empty captures.
    return image->width() > 0 && image->height() > 0 ? image : nullptr;
}

} // namespace

CGImageRef SkyLightUtils::captureWindow(CGWindowID window, CGSWindowCaptureOptions options) {
    auto* capture = entries().captureWindowList.function<Functions::HWCaptureWindowList>();
    auto connection = connectionID();
    if (!connection || capture == nullptr) {
        return nullptr;
    }
    // The function takes a list, so the address of the parameter serves as a list of one and need
    // only last through the call.
    return firstImage(capture(*connection, &window, 1, options.rawValue));
}

CGImageRef SkyLightUtils::captureSpace(std::uint64_t space, CGSWindowCaptureOptions options) {
    auto* capture = entries().captureSpace.function<Functions::HWCaptureSpace>();
    auto connection = connectionID();
    if (!connection || capture == nullptr) {
        return nullptr;
    }
    // The answer may hold several images, but only the first is returned, under the same checks as
    // for a window.
    return firstImage(capture(*connection, space, options.rawValue));
}

} // namespace WindowTools
