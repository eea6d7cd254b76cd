#pragma once

#include "VantrelIPC/Protocol/EnvelopeText.hpp"
#include "VantrelIPC/Protocol/VantrelIPCError.hpp"

#include "Platform/Foundation/Coding/JSONEncoder.hpp"

#include <string>
#include <type_traits>

namespace VantrelIPC {

// The layout link's side of the shared framing and lease: its errors, and bodies written by an encoder at
// default settings.
struct LayoutLink {
    using Error = VantrelIPCError;

    static Error unavailable() { return VantrelIPCError::unavailable(); }
    static Error disconnected() { return VantrelIPCError::disconnected(); }
    static Error messageTooLarge() { return VantrelIPCError::messageTooLarge(); }
    static Error invalidSocketPath() { return VantrelIPCError::invalidSocketPath(); }
    static Error alreadyListening() { return VantrelIPCError::alreadyListening(); }

    template <class Message> static std::string encode(const Message& message) {
        if constexpr (std::is_same_v<Message, IPCRequest> || std::is_same_v<Message, IPCResponse>) {
            if (auto text = EnvelopeText::write(message)) {
                return std::move(*text);
            }
        }
        return Foundation::JSONEncoder().encodeToString(message);
    }

    static constexpr const char* queueLabel = "VantrelIPC.connection";
};

} // namespace VantrelIPC
