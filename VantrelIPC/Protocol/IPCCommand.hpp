/*
 * Holds one of nine commands as a variant, each alternative carrying just the values its case
 * needs. The static functions build a command, `as` gives typed access to the payload, and the
 * position in the variant serves as the tag, as the index into the key array and as the number the
 * JSON reader switches on. Reordering the alternatives therefore means reordering the keys and the
 * reader's switch as well.
 */
#pragma once

#include "VantrelIPC/Protocol/VantrelFloatingRestore.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutCapture.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutRestore.hpp"
#include "VantrelIPC/Protocol/VantrelRestoreTarget.hpp"
#include "VantrelIPC/Protocol/VantrelWindowIdentity.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <variant>
#include <vector>

namespace VantrelIPC {

// What a request asks of the companion. The cases are in their tag order (0 to 8).
struct IPCCommand {
    // The set makes order and repetition of ids meaningless: [7, 3, 7] reads as {3, 7} and is
    // written back as [3, 7]. An empty array reads as an empty set and does not fail.
    struct CaptureLayoutState {
        std::set<std::uint32_t> windowIDs;
        friend bool operator==(const CaptureLayoutState&, const CaptureLayoutState&) = default;
    };
    struct CaptureLayout {
        VantrelLayoutCapture capture;
        friend bool operator==(const CaptureLayout&, const CaptureLayout&) = default;
    };
    struct BeginLayoutRestore {
        Foundation::UUID sessionID;
        friend bool operator==(const BeginLayoutRestore&, const BeginLayoutRestore&) = default;
    };
    struct EndLayoutRestore {
        Foundation::UUID sessionID;
        friend bool operator==(const EndLayoutRestore&, const EndLayoutRestore&) = default;
    };
    struct IsLayoutReady {
        VantrelRestoreTarget target;
        friend bool operator==(const IsLayoutReady&, const IsLayoutReady&) = default;
    };
    struct AcceptLayoutWindows {
        VantrelRestoreTarget target;
        // Order and duplicates are kept. One element that does not read fails the entire command,
        // while an empty list is a valid value.
        std::vector<VantrelWindowIdentity> windows;
        friend bool operator==(const AcceptLayoutWindows&, const AcceptLayoutWindows&) = default;
    };
    struct ApplyLayout {
        // The session id sits deeper here than in the other cases, in restore.target, which is
        // where sessionID() looks for it.
        VantrelLayoutRestore restore;
        friend bool operator==(const ApplyLayout&, const ApplyLayout&) = default;
    };
    struct ApplyFloatingStates {
        VantrelFloatingRestore restore;
        friend bool operator==(const ApplyFloatingStates&, const ApplyFloatingStates&) = default;
    };
    struct CommitLayout {
        VantrelRestoreTarget target;
        friend bool operator==(const CommitLayout&, const CommitLayout&) = default;
    };

    using Case =
        std::variant<CaptureLayoutState, CaptureLayout, BeginLayoutRestore, EndLayoutRestore, IsLayoutReady,
                     AcceptLayoutWindows, ApplyLayout, ApplyFloatingStates, CommitLayout>;

    // The JSON key of each case, by tag.
    static constexpr std::array<std::string_view, 9> caseKeys = {
        "captureLayoutState",  "captureLayout", "beginLayoutRestore",  "endLayoutRestore", "isLayoutReady",
        "acceptLayoutWindows", "applyLayout",   "applyFloatingStates", "commitLayout",
    };

    // A default-constructed command holds the first alternative, CaptureLayoutState with an empty
    // set, until something is assigned.
    Case value;

    static IPCCommand captureLayoutState(std::set<std::uint32_t> windowIDs) {
        return {CaptureLayoutState{std::move(windowIDs)}};
    }
    static IPCCommand captureLayout(VantrelLayoutCapture capture) {
        return {CaptureLayout{std::move(capture)}};
    }
    // Begin and end carry the same single id, so the case type named in the factory, not the
    // payload, decides the tag.
    static IPCCommand beginLayoutRestore(Foundation::UUID sessionID) {
        return {BeginLayoutRestore{sessionID}};
    }
    static IPCCommand endLayoutRestore(Foundation::UUID sessionID) { return {EndLayoutRestore{sessionID}}; }
    static IPCCommand isLayoutReady(VantrelRestoreTarget target) {
        return {IsLayoutReady{std::move(target)}};
    }
    static IPCCommand acceptLayoutWindows(VantrelRestoreTarget target,
                                          std::vector<VantrelWindowIdentity> windows) {
        return {AcceptLayoutWindows{std::move(target), std::move(windows)}};
    }
    static IPCCommand applyLayout(VantrelLayoutRestore restore) { return {ApplyLayout{std::move(restore)}}; }
    static IPCCommand applyFloatingStates(VantrelFloatingRestore restore) {
        return {ApplyFloatingStates{std::move(restore)}};
    }
    static IPCCommand commitLayout(VantrelRestoreTarget target) { return {CommitLayout{std::move(target)}}; }

    std::size_t tag() const noexcept { return value.index(); }
    // Tag 5 gives "acceptLayoutWindows". The lookup is unchecked and relies on `value` holding an
    // alternative.
    std::string_view caseKey() const noexcept { return caseKeys[value.index()]; }
    // Null when another case is held. The pointer refers into this command, so it must not outlive
    // the command or the next assignment to `value`.
    template <class T> const T* as() const noexcept { return std::get_if<T>(&value); }

    // The restore session the command belongs to: none for the two captures.
    std::optional<Foundation::UUID> sessionID() const;

    // Equality needs the same case as well as equal payloads: a begin and an end with one session
    // id differ.
    friend bool operator==(const IPCCommand&, const IPCCommand&) = default;
};

// {case key: {"_0": payload}} ("_1" for the second value of acceptLayoutWindows), read strictly: exactly one
// case key, an object as its value, every payload present and of its type.
void to_json(nlohmann::json& json, const IPCCommand& command);
// nlohmann::json finds this pair by argument-dependent lookup, so both must stay in the namespace
// of IPCCommand.
void from_json(const nlohmann::json& json, IPCCommand& command);

} // namespace VantrelIPC
