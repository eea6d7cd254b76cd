#pragma once

#include "Platform/Network/NWEndpoint.hpp"

#include <optional>

// How a connection or listener is set up. Over a local endpoint `tcp()` is a reliable byte stream.
struct NWParameters {
    enum class Transport { tcp };

    Transport transport = Transport::tcp;
    // The local address to bind: a listener listens there; a connection binds there before connecting.
    std::optional<NWEndpoint> requiredLocalEndpoint;

    static NWParameters tcp() { return NWParameters{}; }
};
