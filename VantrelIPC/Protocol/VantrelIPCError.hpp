#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace VantrelIPC {

// A failure of the layout link. Its wire text (what a `failure` reply carries) is its case name; its
// description is the user-facing text.
class VantrelIPCError : public Foundation::Error {
public:
    enum class Case {
        unavailable,
        disconnected,
        timedOut,
        incompatibleVersion,
        invalidMessage,
        messageTooLarge,
        alreadyListening,
        invalidSocketPath,
        restoreInProgress,
        invalidSession,
        windowIdentityChanged,
        desktopUnavailable,
        operationFailed,
    };
    static constexpr std::size_t caseCount = 13;

    explicit VantrelIPCError(Case value);

    static VantrelIPCError unavailable() { return VantrelIPCError(Case::unavailable); }
    static VantrelIPCError disconnected() { return VantrelIPCError(Case::disconnected); }
    static VantrelIPCError timedOut() { return VantrelIPCError(Case::timedOut); }
    static VantrelIPCError incompatibleVersion() { return VantrelIPCError(Case::incompatibleVersion); }
    static VantrelIPCError invalidMessage() { return VantrelIPCError(Case::invalidMessage); }
    static VantrelIPCError messageTooLarge() { return VantrelIPCError(Case::messageTooLarge); }
    static VantrelIPCError alreadyListening() { return VantrelIPCError(Case::alreadyListening); }
    static VantrelIPCError invalidSocketPath() { return VantrelIPCError(Case::invalidSocketPath); }
    static VantrelIPCError restoreInProgress() { return VantrelIPCError(Case::restoreInProgress); }
    static VantrelIPCError invalidSession() { return VantrelIPCError(Case::invalidSession); }
    static VantrelIPCError windowIdentityChanged() { return VantrelIPCError(Case::windowIdentityChanged); }
    static VantrelIPCError desktopUnavailable() { return VantrelIPCError(Case::desktopUnavailable); }
    static VantrelIPCError operationFailed() { return VantrelIPCError(Case::operationFailed); }

    // Every case in declaration order.
    static const std::array<Case, caseCount>& allCases();

    // The case named by `wireText`, letter for letter; nothing for any other text.
    static std::optional<VantrelIPCError> fromWireText(std::string_view wireText);

    Case value() const noexcept { return value_; }
    std::string_view wireText() const noexcept;

    friend bool operator==(const VantrelIPCError& a, const VantrelIPCError& b) noexcept {
        return a.value_ == b.value_;
    }

private:
    Case value_;
};

} // namespace VantrelIPC

// JSON form: the wire text. Any other value fails as corrupted data. (A serializer of its own, since an error
// has no default value to read into.)
template <> struct nlohmann::adl_serializer<VantrelIPC::VantrelIPCError> {
    static void to_json(nlohmann::json& json, const VantrelIPC::VantrelIPCError& error);
    static VantrelIPC::VantrelIPCError from_json(const nlohmann::json& json);
};

template <> struct std::hash<VantrelIPC::VantrelIPCError> {
    std::size_t operator()(const VantrelIPC::VantrelIPCError& error) const noexcept {
        return std::hash<std::string_view>{}(error.wireText());
    }
};
