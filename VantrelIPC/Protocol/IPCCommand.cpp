/*
 * Turns a command into its tagged JSON object and back, and finds the restore session a command
 * belongs to. Writing dispatches on the type held by the variant, while reading first resolves the
 * one case key to a tag and then switches on that number. Both directions meet in
 * IPCCommand::caseKeys, so the variant, the key array and the switch labels must stay in one
 * order.
 */
#include "VantrelIPC/Protocol/IPCCommand.hpp"

#include "VantrelIPC/Protocol/LayoutCoding.hpp"
#include "VantrelIPC/Protocol/TaggedUnionCoding.hpp"

namespace VantrelIPC {

namespace {
using nlohmann::json;

template <class T> std::optional<T> strictValue(const json& value) {
    return LayoutCoding::strict<T>(value);
}

// The comma fold runs left to right, so the counter hands out names in argument order: payloads a
// and b become {"_0": a, "_1": b}. Swapping the arguments at a call therefore changes the wire
// form.
template <class... Payloads> json payloadObject(const Payloads&... payloads) {
    json object = json::object();
    std::size_t index = 0;
    ((object["_" + std::to_string(index++)] = payloads), ...);
    return object;
}
} // namespace

std::optional<Foundation::UUID> IPCCommand::sessionID() const {
    return std::visit(
        [](const auto& payload) -> std::optional<Foundation::UUID> {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, BeginLayoutRestore> || std::is_same_v<T, EndLayoutRestore>) {
                return payload.sessionID;
            } else if constexpr (std::is_same_v<T, IsLayoutReady> || std::is_same_v<T, AcceptLayoutWindows> ||
                                 std::is_same_v<T, CommitLayout>) {
                return payload.target.sessionID;
            } else if constexpr (std::is_same_v<T, ApplyLayout> || std::is_same_v<T, ApplyFloatingStates>) {
                return payload.restore.target.sessionID;
            } else {
                // The two captures end up here. A new case that carries a session needs a branch
                // above, or it reports none without any compile error.
                return std::nullopt;
            }
        },
        value);
}

void to_json(json& out, const IPCCommand& command) {
    json payload = std::visit(
        [](const auto& value) -> json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, IPCCommand::CaptureLayoutState>) {
                return payloadObject(value.windowIDs);
            } else if constexpr (std::is_same_v<T, IPCCommand::CaptureLayout>) {
                return payloadObject(value.capture);
            } else if constexpr (std::is_same_v<T, IPCCommand::BeginLayoutRestore> ||
                                 std::is_same_v<T, IPCCommand::EndLayoutRestore>) {
                return payloadObject(value.sessionID);
            } else if constexpr (std::is_same_v<T, IPCCommand::AcceptLayoutWindows>) {
                return payloadObject(value.target, value.windows);
            } else if constexpr (std::is_same_v<T, IPCCommand::ApplyLayout> ||
                                 std::is_same_v<T, IPCCommand::ApplyFloatingStates>) {
                return payloadObject(value.restore);
            } else {
                // Reached by isLayoutReady and commitLayout. A new case without a `target` member
                // fails to compile here until it gets its own branch.
                return payloadObject(value.target);
            }
        },
        command.value);
    out = TaggedUnionCoding::caseObject(command.caseKey(), std::move(payload));
}

// The payloads of a case are read before the assignment, so a read that throws leaves `command` as
// it was.
void from_json(const json& in, IPCCommand& command) {
    using TaggedUnionCoding::member;
    auto tag = TaggedUnionCoding::caseIndex(in, IPCCommand::caseKeys, "IPCCommand");
    const auto& payload = TaggedUnionCoding::payload(in, IPCCommand::caseKeys[tag]);
    auto target = [&payload] {
        return member<VantrelRestoreTarget>(payload, "_0", strictValue<VantrelRestoreTarget>);
    };
    auto session = [&payload] {
        return member<Foundation::UUID>(payload, "_0", strictValue<Foundation::UUID>);
    };
    switch (tag) {
    case 0:
        command = IPCCommand::captureLayoutState(
            member<std::set<std::uint32_t>>(payload, "_0", LayoutCoding::windowIDSet));
        break;
    case 1:
        command = IPCCommand::captureLayout(
            member<VantrelLayoutCapture>(payload, "_0", strictValue<VantrelLayoutCapture>));
        break;
    case 2:
        command = IPCCommand::beginLayoutRestore(session());
        break;
    case 3:
        command = IPCCommand::endLayoutRestore(session());
        break;
    case 4:
        command = IPCCommand::isLayoutReady(target());
        break;
    case 5: {
        // Reading "_0" in its own statement fixes the order, which C++ leaves open between
        // function arguments: if both values are bad, the error names "_0".
        auto first = target();
        command = IPCCommand::acceptLayoutWindows(
            std::move(first), member<std::vector<VantrelWindowIdentity>>(
                                  payload, "_1", LayoutCoding::wholeList<VantrelWindowIdentity>));
        break;
    }
    case 6:
        command = IPCCommand::applyLayout(
            member<VantrelLayoutRestore>(payload, "_0", strictValue<VantrelLayoutRestore>));
        break;
    case 7:
        command = IPCCommand::applyFloatingStates(
            member<VantrelFloatingRestore>(payload, "_0", strictValue<VantrelFloatingRestore>));
        break;
    // caseIndex returns 0 to 8 for these keys, so this is tag 8 alone. A tenth key without a label
    // of its own would be read as commitLayout.
    default:
        command = IPCCommand::commitLayout(target());
        break;
    }
}

} // namespace VantrelIPC
