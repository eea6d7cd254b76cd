/*
 * Turns a command or a reply into its log text by visiting the variant it holds and choosing a
 * branch by the held type at compile time. Nothing is kept between calls: the text depends on the
 * value and the side alone. Layouts and snapshots show up as counts, sizes and flags rather than
 * as their contents. The side changes the text in two places, the applyLayout command and the
 * layoutState reply.
 */
#include "VantrelIPC/Support/IPCSummaries.hpp"

#include "VantrelIPC/Support/LogTexts.hpp"

namespace VantrelIPC::IPCSummaries {

namespace {
// The shared start of the texts for commands aimed at a target. The separating spaces are inside
// the literals, so "isLayoutReady" with space S1 and display D1 gives "isLayoutReady space:S1
// display:D1", and callers add further parts with a leading space.
std::string targetText(std::string_view command, const VantrelRestoreTarget& target) {
    return LogTexts::joined({command, " space:", target.spaceUUID, " display:", target.displayIdentifier});
}
} // namespace

std::string commandSummary(const IPCCommand& command, Side side) {
    using LogTexts::flagText;
    return std::visit(
        [side](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, IPCCommand::CaptureLayoutState>) {
                return "captureLayoutState windows:" + std::to_string(value.windowIDs.size());
            } else if constexpr (std::is_same_v<T, IPCCommand::CaptureLayout>) {
                // The count is that of the entries in the map from window ID to snapshot UUID.
                return "captureLayout space:" + value.capture.spaceUUID +
                       " windows:" + std::to_string(value.capture.snapshotUUIDByWindowID.size());
            } else if constexpr (std::is_same_v<T, IPCCommand::BeginLayoutRestore>) {
                return "beginLayoutRestore";
            } else if constexpr (std::is_same_v<T, IPCCommand::EndLayoutRestore>) {
                return "endLayoutRestore";
            } else if constexpr (std::is_same_v<T, IPCCommand::IsLayoutReady>) {
                return targetText("isLayoutReady", value.target);
            } else if constexpr (std::is_same_v<T, IPCCommand::AcceptLayoutWindows>) {
                return targetText("acceptLayoutWindows", value.target) +
                       " windows:" + std::to_string(value.windows.size());
            } else if constexpr (std::is_same_v<T, IPCCommand::ApplyLayout>) {
                // The snapshot is told by its presence alone. The parentheses around the
                // conditional are needed because + binds tighter than ?:, and the client's empty
                // branch leaves the line ending after preservesFrames.
                return targetText("applyLayout", value.restore.target) +
                       " windows:" + std::to_string(value.restore.windows.size()) +
                       " hasSnapshot:" + flagText(value.restore.layoutSnapshot.has_value()) +
                       " preservesFrames:" + flagText(value.restore.preservesWindowFrames) +
                       (side == Side::server ? " requiresWindowCountChange:" +
                                                   flagText(value.restore.requiresWindowCountChange)
                                             : "");
            } else if constexpr (std::is_same_v<T, IPCCommand::ApplyFloatingStates>) {
                return targetText("applyFloatingStates", value.restore.target) +
                       " states:" + std::to_string(value.restore.statesByWindowID.size());
            } else {
                // Takes whatever type has no branch above, so a new command that also has a target
                // would be logged as commitLayout until it gets its own branch.
                return targetText("commitLayout", value.target);
            }
        },
        command.value);
}

std::string replySummary(const IPCReply& reply, Side side) {
    return std::visit(
        [side](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, IPCReply::LayoutState>) {
                if (side == Side::server) {
                    return "layoutState windows:" + std::to_string(value.state.windows.size()) +
                           " displays:" + std::to_string(value.state.filledScreenSizes.size());
                }
                // The separator goes in only once something is there: IDs 3 and 17 make "3", then
                // "3, 17". Without windows the brackets stay empty.
                std::string ids;
                for (const auto& window : value.state.windows) {
                    ids += (ids.empty() ? "" : ", ") + std::to_string(window.identity.windowID);
                }
                return "layoutState windowIDs:[" + ids +
                       "] displays:" + std::to_string(value.state.filledScreenSizes.size());
            } else if constexpr (std::is_same_v<T, IPCReply::Layout>) {
                // A missing snapshot and an empty one both read bytes:0; hasSnapshot tells them
                // apart.
                return "layout hasSnapshot:" + LogTexts::flagText(value.snapshot.has_value()) +
                       " bytes:" + std::to_string(value.snapshot ? value.snapshot->size() : 0);
            } else if constexpr (std::is_same_v<T, IPCReply::Boolean>) {
                return "boolean:" + LogTexts::flagText(value.value);
            } else if constexpr (std::is_same_v<T, IPCReply::Failure>) {
                return "failure:" + std::string(value.error.wireText());
            } else {
                // Any reply type not named above reads as a plain success.
                return "success";
            }
        },
        reply.value);
}

} // namespace VantrelIPC::IPCSummaries
