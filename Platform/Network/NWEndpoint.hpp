#pragma once

#include <cstdint>
#include <string>

// Where a connection goes or a listener listens. Local stream sockets are the one kind modelled: a path in
// the file system.
class NWEndpoint {
public:
    enum class Kind { unix };

    // A listener's port; local sockets have none, so `any()` is the only one in use.
    struct Port {
        std::uint16_t rawValue = 0;
        static constexpr Port any() { return Port{0}; }
        friend constexpr bool operator==(Port, Port) = default;
    };

    static NWEndpoint unix(std::string path) { return NWEndpoint(Kind::unix, std::move(path)); }

    Kind kind() const noexcept { return kind_; }
    // The socket path of a `unix` endpoint; empty for an unnamed peer.
    const std::string& path() const noexcept { return path_; }

    friend bool operator==(const NWEndpoint&, const NWEndpoint&) = default;

private:
    NWEndpoint(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

    Kind kind_;
    std::string path_;
};
