#pragma once

#include "Deskloom/DeskloomContinuityController.hpp"
#include "Deskloom/tests/ContinuityControllerTesting.hpp"

#include <memory>
#include <set>
#include <string>

// A continuity controller over a scripted window server that never moves a desktop: the host controllers' tests
// see only whether it runs.
namespace HostControllerTesting {

struct ScriptedContinuity {
    std::shared_ptr<ContinuityControllerTesting::FakeContinuitySystem> system =
        std::make_shared<ContinuityControllerTesting::FakeContinuitySystem>();
    Combine::PassthroughSubject<Deskloom::DeskloomContinuityController::Signal> signals;
    std::shared_ptr<Deskloom::DeskloomContinuityController> controller;

    explicit ScriptedContinuity(const std::string& ledgerName) {
        using Controller = Deskloom::DeskloomContinuityController;
        system->snapshot.primaryDisplayIdentifier = "DISPLAY-A";
        auto engine = std::make_shared<SpaceContinuity::SpaceContinuityController>(
            system, std::make_shared<SpaceContinuity::DesktopMigrationStore>(
                        SpaceContinuityTesting::ledgerURL(ledgerName)));
        Controller::Closures closures;
        closures.screenIdentifiers = [] { return std::set<std::string>{"DISPLAY-A", "DISPLAY-B"}; };
        closures.isWorkspaceRestoring = [] { return false; };
        closures.isWindowManagementReady = [] { return true; };
        closures.performRestore = [](Controller::Operation) -> Concurrency::Task<SpaceContinuity::DesktopRestoreResult> {
            throw SpaceContinuity::SpaceContinuityError::unavailable();
        };
        auto monitor = SpaceContinuity::SpaceContinuityRecordingMonitor::make(
            [](const std::vector<SpaceContinuity::SpaceContinuityRecording::Screen>&) {
                return SpaceContinuity::SpaceContinuityRecording::Frozen{};
            });
        controller = Controller::make(system, engine, monitor, std::move(closures), signals.eraseToAnyPublisher());
    }
    ~ScriptedContinuity() { controller->stop(); }
    ScriptedContinuity(const ScriptedContinuity&) = delete;
    ScriptedContinuity& operator=(const ScriptedContinuity&) = delete;
};

} // namespace HostControllerTesting
