#pragma once

#include "Deskloom/DeskloomContinuityController.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityController.hpp"
#include "SpaceContinuity/tests/LedgerFiles.hpp"

#include "Platform/Combine/Subjects/PassthroughSubject.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The host continuity controller over a system whose displays the test sets, the real engine with a ledger file of
// the test's own, injected signals and a scripted restorer.
namespace ContinuityControllerTesting {

using Concurrency::Task;
using Controller = Deskloom::DeskloomContinuityController;
using Signal = Controller::Signal;
using SpaceContinuity::DesktopMigration;
using SpaceContinuity::DesktopOrigin;
using SpaceContinuity::DesktopRestoreResult;
using SpaceContinuity::DesktopSnapshot;
using SpaceContinuity::SpaceContinuityError;
using SpaceContinuity::SpaceContinuitySnapshot;

// A display of the snapshot with ordinary desktops of these keys (numbered from `firstID`).
inline SpaceContinuitySnapshot::Display displayOf(const std::string& identifier, const std::vector<std::string>& keys,
                                                  std::int64_t type = 0) {
    SpaceContinuitySnapshot::Display display;
    display.displayIdentifier = identifier;
    display.visibleSize = CGSize{1440, 900};
    for (const auto& key : keys) {
        WindowTools::DisplaySpace space;
        space.rawUUID = key;
        space.id64 = std::hash<std::string>()(key) % 100000 + 1;
        space.type = type;
        display.spaces.push_back(space);
    }
    if (!display.spaces.empty()) {
        display.currentSpaceUUID = keys.front();
    }
    return display;
}

// A desktop recorded on `display` at `index`.
inline DesktopSnapshot desktopOf(const std::string& display, const std::string& key, std::int64_t index) {
    DesktopSnapshot desktop;
    desktop.origin = DesktopOrigin{display, key, index};
    desktop.space = SpaceContinuity::SpaceContinuitySpaceReference{key, std::hash<std::string>()(key) % 100000 + 1};
    desktop.displayIdentifier = display;
    desktop.visibleSize = CGSize{1440, 900};
    return desktop;
}

inline DesktopMigration migrationOf(const std::string& display, const std::string& key, std::int64_t index,
                                    const std::string& desktopUUID, const std::string& target,
                                    std::int64_t targetIndex = 0) {
    return DesktopMigration{Foundation::UUID(),
                            DesktopOrigin{display, key, index},
                            desktopUUID,
                            target,
                            targetIndex,
                            DesktopMigration::Phase::committed,
                            {}};
}

// The window server as the test sets it: one snapshot, and desktops captured from it without windows.
class FakeContinuitySystem : public SpaceContinuity::SpaceContinuitySystem {
public:
    SpaceContinuitySnapshot snapshot;
    std::exception_ptr snapshotError;
    // Displays whose desktops cannot be captured.
    std::set<std::string> failingCaptures;
    // How long a desktop capture takes (on the virtual clock).
    Concurrency::Duration captureDelay{0};
    int desktopCaptures = 0;

    SpaceContinuitySnapshot captureSnapshot() override {
        if (snapshotError) {
            std::rethrow_exception(snapshotError);
        }
        return snapshot;
    }
    Task<DesktopSnapshot> captureDesktop(std::string spaceUUID) override {
        ++desktopCaptures;
        if (captureDelay > Concurrency::Duration::zero()) {
            co_await Concurrency::sleep(captureDelay);
        }
        for (const auto& display : snapshot.displays) {
            std::int64_t index = 0;
            for (const auto& space : display.regularDesktops()) {
                if (space.uuid() == spaceUUID) {
                    if (failingCaptures.contains(display.displayIdentifier)) {
                        throw SpaceContinuityError::windowInventoryUnavailable();
                    }
                    co_return desktopOf(display.displayIdentifier, spaceUUID, index);
                }
                ++index;
            }
        }
        throw SpaceContinuityError::spaceUnavailable(spaceUUID);
    }
    Task<WindowTools::DisplaySpace> createDesktop(std::string) override { throw SpaceContinuityError::unavailable(); }
    Task<void> removeDesktop(SpaceContinuity::SpaceContinuitySpaceReference, std::string) override {
        throw SpaceContinuityError::unavailable();
    }
    Task<void> moveWindows(std::vector<SpaceContinuity::SpaceContinuityWindowIdentity>,
                           SpaceContinuity::SpaceContinuitySpaceReference) override {
        throw SpaceContinuityError::unavailable();
    }
    std::optional<std::set<std::uint64_t>> windowSpaceIDs(const SpaceContinuity::SpaceContinuityWindowIdentity&) override {
        return std::nullopt;
    }
    Task<void> setWindowFrame(CGRect, SpaceContinuity::SpaceContinuityWindowIdentity, std::string) override {
        co_return;
    }
};

// What the scripted restorer does with the next operation.
struct RestoreStep {
    // Thrown instead of running anything.
    std::exception_ptr error;
    // Handed back when there is no error.
    DesktopRestoreResult result;
};

class ContinuityHost : public ::testing::Test {
public:
    ContinuityHost() { Controller::resetLedgerProblemAlertForTesting(); }
    ~ContinuityHost() override {
        if (controller) {
            controller->stop();
        }
        Concurrency::MainActor::shared().drain();
    }

    // Displays "MAIN" (primary, M1 M2) and "SIDE" (S1 S2 S3), shown by the window server and AppKit.
    void twoDisplays() {
        system->snapshot.primaryDisplayIdentifier = "MAIN";
        system->snapshot.configurationGeneration = 1;
        system->snapshot.displays = {displayOf("MAIN", {"M1", "M2"}), displayOf("SIDE", {"S1", "S2", "S3"})};
        screens = {"MAIN", "SIDE"};
    }
    // Shows only these displays (the others are unplugged).
    void showOnly(const std::set<std::string>& identifiers) {
        std::erase_if(system->snapshot.displays, [&](const SpaceContinuitySnapshot::Display& display) {
            return !identifiers.contains(display.displayIdentifier);
        });
        screens = identifiers;
    }

    void build(bool injected = true) {
        engine = std::make_shared<SpaceContinuity::SpaceContinuityController>(
            system, std::make_shared<SpaceContinuity::DesktopMigrationStore>(ledger));
        Controller::Closures closures;
        closures.screenIdentifiers = [this] { return screens; };
        closures.isWorkspaceRestoring = [this] { return restoring; };
        closures.isWindowManagementReady = [this] {
            passes.push_back(Concurrency::ContinuousClock::now());
            return ready;
        };
        closures.performRestore = [this](Controller::Operation operation) { return perform(std::move(operation)); };
        monitor = SpaceContinuity::SpaceContinuityRecordingMonitor::make(
            [](const std::vector<SpaceContinuity::SpaceContinuityRecording::Screen>&) {
                return SpaceContinuity::SpaceContinuityRecording::Frozen{};
            });
        std::optional<Combine::AnyPublisher<Signal>> signals;
        if (injected) {
            signals = subject.eraseToAnyPublisher();
        }
        controller = Controller::make(system, engine, monitor, std::move(closures), signals);
    }

    // Records the operation and answers from the script without running it.
    Task<DesktopRestoreResult> perform([[maybe_unused]] Controller::Operation operation) {
        ++performed;
        if (script.empty()) {
            ADD_FAILURE() << "an operation was not expected";
            throw SpaceContinuityError::unavailable();
        }
        auto step = script.front();
        script.pop_front();
        if (step.error) {
            std::rethrow_exception(step.error);
        }
        co_return step.result;
    }

    template <class Body> static auto run(Body body) { return Concurrency::TestRuntime::run(std::move(body)); }

    std::shared_ptr<FakeContinuitySystem> system = std::make_shared<FakeContinuitySystem>();
    Foundation::URL ledger = SpaceContinuityTesting::ledgerURL("continuity-controller");
    std::shared_ptr<SpaceContinuity::SpaceContinuityController> engine;
    std::shared_ptr<SpaceContinuity::SpaceContinuityRecordingMonitor> monitor;
    std::shared_ptr<Controller> controller;
    Combine::PassthroughSubject<Signal> subject;
    std::set<std::string> screens;
    bool restoring = false;
    bool ready = true;
    // Each pass starts by asking for readiness: one instant per pass.
    std::vector<Concurrency::Instant> passes;
    std::deque<RestoreStep> script;
    int performed = 0;
};

// The restore-succeeded notifications posted while it lives.
class PostedSuccesses {
public:
    PostedSuccesses()
        : token_(Foundation::NotificationCenter::defaultCenter().addObserver(
              std::string(Controller::restoreSucceededNotification), nullptr,
              [this](const Foundation::Notification& notification) {
                  objects.push_back(notification.object);
                  if (const auto* info =
                          notification.objectForKey<Controller::RestoreSucceededInfo>(
                              std::string(Controller::restoreSucceededInfoKey))) {
                      infos.push_back(*info);
                  }
              })) {}
    ~PostedSuccesses() { Foundation::NotificationCenter::defaultCenter().removeObserver(token_); }
    PostedSuccesses(const PostedSuccesses&) = delete;
    PostedSuccesses& operator=(const PostedSuccesses&) = delete;

    std::vector<Controller::RestoreSucceededInfo> infos;
    std::vector<const void*> objects;

private:
    Foundation::NotificationCenter::ObserverToken token_;
};

} // namespace ContinuityControllerTesting
