/*
 * Ties each link error to two texts, a wire name and a description, and reads and writes the error
 * as JSON. One table indexed by the enum value feeds the constructor, the wire text and the lookup
 * by text, so the directions cannot drift apart.
 */
#include "VantrelIPC/Protocol/VantrelIPCError.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"

#include <string>

namespace VantrelIPC {
namespace {

struct CaseText {
    std::string_view wireText;
    const char* description;
};

// Rows must follow the order of the enum: timedOut is the third case, value 2, and takes texts[2].
// A missing row would still compile and leave an empty last entry.
constexpr std::array<CaseText, VantrelIPCError::caseCount> texts = {{
    {"unavailable", "Vantrel is not available."},
    {"disconnected", "The connection to Vantrel was closed."},
    {"timedOut", "Vantrel did not respond in time."},
    {"incompatibleVersion", "Vantrel and Deskloom use incompatible communication versions."},
    {"invalidMessage", "Vantrel received an invalid request or response."},
    {"messageTooLarge", "The layout message is too large."},
    {"alreadyListening", "A Vantrel listener is already running."},
    {"invalidSocketPath", "The Vantrel socket directory is not available."},
    {"restoreInProgress", "A layout restore is already in progress."},
    {"invalidSession", "The layout restore session has ended."},
    {"windowIdentityChanged", "A window changed or closed during restore."},
    {"desktopUnavailable", "The target desktop is not available."},
    {"operationFailed", "Vantrel could not complete the layout operation."},
}};

const CaseText& textOf(VantrelIPCError::Case value) {
    return texts[static_cast<std::size_t>(value)];
}

} // namespace

VantrelIPCError::VantrelIPCError(Case value) : Foundation::Error(textOf(value).description), value_(value) {
}

// Built once, on first use, by casting 0 to 12 back to cases. This works only while the enum has
// no explicit values or gaps and caseCount matches it.
const std::array<VantrelIPCError::Case, VantrelIPCError::caseCount>& VantrelIPCError::allCases() {
    static const auto cases = [] {
        std::array<Case, caseCount> all{};
        for (std::size_t index = 0; index < caseCount; ++index) {
            all[index] = static_cast<Case>(index);
        }
        return all;
    }();
    return cases;
}

std::optional<VantrelIPCError> VantrelIPCError::fromWireText(std::string_view wireText) {
    for (auto value : allCases()) {
        if (textOf(value).wireText == wireText) {
            return VantrelIPCError(value);
        }
    }
    return std::nullopt;
}

// The view points into a string literal of the table, so it outlives the error object.
std::string_view VantrelIPCError::wireText() const noexcept {
    return textOf(value_).wireText;
}

} // namespace VantrelIPC

void nlohmann::adl_serializer<VantrelIPC::VantrelIPCError>::to_json(
    nlohmann::json& json, const VantrelIPC::VantrelIPCError& error) {
    json = std::string(error.wireText());
}

VantrelIPC::VantrelIPCError
nlohmann::adl_serializer<VantrelIPC::VantrelIPCError>::from_json(const nlohmann::json& json) {
    // Stays empty both for a value that is not a string and for an unknown name, so both end in
    // the same throw: "timedOut" is read, "timedout" and 3 are not.
    std::optional<VantrelIPC::VantrelIPCError> read;
    if (json.is_string()) {
        read = VantrelIPC::VantrelIPCError::fromWireText(json.get_ref<const std::string&>());
    }
    if (!read) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::dataCorrupted,
                                        "Cannot initialize VantrelIPCError from invalid value " +
                                            json.dump());
    }
    return *read;
}
