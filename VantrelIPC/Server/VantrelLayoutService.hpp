#pragma once

#include "VantrelIPC/Protocol/VantrelFloatingRestore.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutCapture.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutRestore.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutState.hpp"
#include "VantrelIPC/Protocol/VantrelRestoreTarget.hpp"
#include "VantrelIPC/Protocol/VantrelWindowIdentity.hpp"

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace VantrelIPC {

// The work behind a layout server, called on the main actor; the side that owns the layouts implements it. A
// failure is thrown: a `VantrelIPCError` reaches the peer as it is, anything else as `operationFailed`.
class VantrelLayoutService {
public:
    virtual ~VantrelLayoutService() = default;

    virtual VantrelLayoutState captureLayoutState(const std::set<std::uint32_t>& windowIDs) = 0;
    virtual std::optional<std::string> captureLayout(const VantrelLayoutCapture& capture) = 0;
    virtual Concurrency::Task<void> beginLayoutRestore(Foundation::UUID sessionID) = 0;
    // Must not fail.
    virtual Concurrency::Task<void> endLayoutRestore(Foundation::UUID sessionID) = 0;
    virtual bool isLayoutReady(const VantrelRestoreTarget& target) = 0;
    virtual Concurrency::Task<void> acceptLayoutWindows(VantrelRestoreTarget target,
                                                        std::vector<VantrelWindowIdentity> windows) = 0;
    virtual Concurrency::Task<void> applyLayout(VantrelLayoutRestore restore) = 0;
    virtual Concurrency::Task<void> applyFloatingStates(VantrelFloatingRestore restore) = 0;
    virtual Concurrency::Task<void> commitLayout(VantrelRestoreTarget target) = 0;
};

} // namespace VantrelIPC
