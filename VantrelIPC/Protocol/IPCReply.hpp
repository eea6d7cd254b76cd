/*
 * Holds the outcome of a request as one of five alternatives, built by the static functions and
 * inspected through `as`. The variant index selects the JSON key and is also the number the reader
 * switches on, so alternatives, keys and switch labels share one order.
 */
#pragma once

#include "VantrelIPC/Protocol/VantrelIPCError.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutState.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace VantrelIPC {

// The outcome of a request.
struct IPCReply {
    struct Success {
        friend bool operator==(const Success&, const Success&) = default;
    };
    struct LayoutState {
        VantrelLayoutState state;
        friend bool operator==(const LayoutState&, const LayoutState&) = default;
    };
    struct Layout {
        // Disengaged means there is no layout text; an engaged empty string is a different value
        // and compares unequal to it.
        std::optional<std::string> snapshot;
        friend bool operator==(const Layout&, const Layout&) = default;
    };
    struct Boolean {
        bool value = false;
        friend bool operator==(const Boolean&, const Boolean&) = default;
    };
    struct Failure {
        VantrelIPCError error;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    using Case = std::variant<Success, LayoutState, Layout, Boolean, Failure>;

    static constexpr std::array<std::string_view, 5> caseKeys = {"success", "layoutState", "layout",
                                                                 "boolean", "failure"};

    // A default-constructed reply holds Success, the first alternative, so a reply nobody has set
    // looks like a successful one.
    Case value;

    static IPCReply success() { return {Success{}}; }
    static IPCReply layoutState(VantrelLayoutState state) { return {LayoutState{std::move(state)}}; }
    static IPCReply layout(std::optional<std::string> snapshot) { return {Layout{std::move(snapshot)}}; }
    static IPCReply boolean(bool value) { return {Boolean{value}}; }
    static IPCReply failure(VantrelIPCError error) { return {Failure{std::move(error)}}; }

    // A Boolean has index 3 and so gives "boolean", whether it holds true or false.
    std::string_view caseKey() const noexcept { return caseKeys[value.index()]; }
    // Null unless the reply holds exactly `T`. The pointer is into this reply and ends with it or
    // with a change of case.
    template <class T> const T* as() const noexcept { return std::get_if<T>(&value); }

    friend bool operator==(const IPCReply&, const IPCReply&) = default;
};

// Like a command's form; `success` is an empty object and a `layout` without text leaves "_0" out (null reads
// as none). A `failure` text outside the link's wire texts fails the read.
void to_json(nlohmann::json& json, const IPCReply& reply);
void from_json(const nlohmann::json& json, IPCReply& reply);

} // namespace VantrelIPC
