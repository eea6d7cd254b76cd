#pragma once

#include "VantrelIPC/Protocol/IPCCommand.hpp"
#include "VantrelIPC/Protocol/IPCReply.hpp"

#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"

#include <nlohmann/json.hpp>

#include <string>

// Sample values of every record, and reading and writing through the coders the link uses.
namespace ProtocolTestValues {

using namespace VantrelIPC;

inline Foundation::UUID uuid(const char* text) {
    return *Foundation::UUID::fromString(text);
}

inline const Foundation::UUID session = uuid("11111111-2222-3333-4444-555555555555");

inline VantrelWindowIdentity identity(std::uint32_t windowID = 812) {
    return VantrelWindowIdentity{windowID, 455, Foundation::Date{7.5e8}};
}

inline VantrelRestoreTarget target() {
    return VantrelRestoreTarget{session, "SPACE-1", "DISPLAY-1"};
}

inline VantrelLayoutState layoutState() {
    return VantrelLayoutState{
        {VantrelWindowLayoutState{identity(), "SPACE-1", CGRectMake(0, 25, 960, 540), false},
         VantrelWindowLayoutState{identity(17), "SPACE-2", std::nullopt, std::nullopt}},
        {{"DISPLAY-1", CGSizeMake(1440, 875)}}};
}

inline VantrelLayoutRestore layoutRestore() {
    return VantrelLayoutRestore{
        target(),
        {VantrelRestoreWindow{identity(), uuid("AAAAAAAA-0000-0000-0000-000000000001"),
                              CGRectMake(10, 20, 300.5, 400), true, false, true}},
        std::string("snapshot text"),
        true,
        false};
}

inline VantrelFloatingRestore floatingRestore() {
    return VantrelFloatingRestore{target(), {identity(), identity(17)}, {{812, true}, {17, false}}};
}

inline VantrelLayoutCapture layoutCapture() {
    return VantrelLayoutCapture{"SPACE-1", {{812, uuid("AAAAAAAA-0000-0000-0000-000000000001")}}};
}

// The text the link writes for `value`.
template <class T> std::string written(const T& value) {
    return Foundation::JSONEncoder().encodeToString(value);
}
// `value` written, as a JSON value.
template <class T> nlohmann::json writtenJSON(const T& value) {
    return nlohmann::json::parse(written(value));
}
// Reads `text` as the link does.
template <class T> T read(const std::string& text) {
    return Foundation::JSONDecoder().decode<T>(text);
}
template <class T> T read(const char* text) {
    return read<T>(std::string(text));
}
template <class T> T read(const nlohmann::json& json) {
    return read<T>(json.dump());
}

// The error text of reading `text` as `T`, or "read" when it reads.
template <class T> std::string readFailure(const std::string& text) {
    try {
        read<T>(text);
        return "read";
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace ProtocolTestValues
