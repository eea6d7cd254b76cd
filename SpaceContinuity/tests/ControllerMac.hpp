#pragma once

#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityController.hpp"
#include "SpaceContinuity/tests/ContinuityMac.hpp"
#include "SpaceContinuity/tests/LedgerFiles.hpp"

#include "Platform/Foundation/Coding/JSONDecoder.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SpaceContinuityTesting {

// The Space keys of a display's regular desktops, in the window server's order.
inline std::vector<std::string> regularKeys(Simulator::Machine& machine, Simulator::DisplayID display) {
    std::vector<std::string> keys;
    for (const auto& space : machine.spaces(display)) {
        if (space.type == Simulator::ordinarySpaceType) {
            keys.push_back(space.uuid.empty() ? "space-id:" + std::to_string(space.id) : space.uuid);
        }
    }
    return keys;
}

// The controller over the continuity system of a simulated Mac and a ledger file of the test's own.
using Transfer = SpaceContinuity::SpaceContinuityController::PendingDesktopTransfer;

class SpaceContinuityController : public ContinuityMac {
protected:
    std::unique_ptr<SpaceContinuity::SpaceContinuityController> make() {
        return std::make_unique<SpaceContinuity::SpaceContinuityController>(system, store);
    }

    // An entry moved off the desktop `origin` of "DISPLAY-GONE".
    static SpaceContinuity::DesktopMigration
    entry(const std::string& origin, std::string desktopUUID, std::string targetDisplay,
          std::int64_t targetIndex, SpaceContinuity::DesktopMigration::Phase phase,
          std::vector<SpaceContinuity::DesktopMigrationLocation> sources = {}) {
        return SpaceContinuity::DesktopMigration{Foundation::UUID(),
                                                 SpaceContinuity::DesktopOrigin{"DISPLAY-GONE", origin, 0},
                                                 std::move(desktopUUID),
                                                 std::move(targetDisplay),
                                                 targetIndex,
                                                 phase,
                                                 std::move(sources)};
    }

    std::vector<SpaceContinuity::DesktopMigration> onDisk() const {
        return Foundation::JSONDecoder().decode<std::vector<SpaceContinuity::DesktopMigration>>(
            *fileText(url));
    }
    bool exists() const { return std::filesystem::exists(url.path()); }
    void removeFile() const { std::filesystem::remove(url.path()); }

    // The error a call throws, as a continuity error; nothing when it returns.
    template <class Call> static std::optional<SpaceContinuity::SpaceContinuityError> errorOf(Call call) {
        try {
            call();
        } catch (const SpaceContinuity::SpaceContinuityError& error) {
            return error;
        }
        return std::nullopt;
    }

    // A pending transfer whose only window is `window`, captured as it is now.
    Transfer transferOf(Simulator::WindowID window, bool shared = false) {
        return Transfer{{}, {"OLD", 1}, false, {{identity(window), std::nullopt, shared}}};
    }

    Foundation::URL url = ledgerURL("controller");
    std::shared_ptr<SpaceContinuity::DesktopMigrationStore> store =
        std::make_shared<SpaceContinuity::DesktopMigrationStore>(url);
};

} // namespace SpaceContinuityTesting
