/*
 * Connects the workspace engine to the views and toasts that present it. Registration comes first,
 * because the bootstrap's workspace controller brings the shared store with it, and that store
 * needs the runtime. The services are then filled in and handed to the bootstrap, which falls back
 * on its own defaults for what they leave empty.
 */
#include "Deskloom/App/DeskloomApplicationServices.hpp"

#include "Deskloom/Views/Onboarding/OnboardingPermissionManager.hpp"
#include "Deskloom/Views/Toasts/DeskloomToastPresenter.hpp"
#include "MacToastKit/Views/ToastWindowController.hpp"
#include "Workspace/Controller/WorkspaceAlerts.hpp"
#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/CreateFlow/Views/CreateFlowViewsRegistration.hpp"
#include "Workspace/Manage/IconThemeColor.hpp"
#include "Workspace/Manage/ManageViewsRegistration.hpp"
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreWindowController.hpp"
#include "Workspace/Stash/WorkspaceStasher.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewRailView.hpp"
#include "Workspace/StashViews/StashViewsRegistration.hpp"

namespace Deskloom {

void DeskloomApplicationServices::registerAll() {
    // The runtime first: the shared store is made with it.
    Workspace::WorkspaceSystemRuntime::registerSharedRuntime();
    Workspace::WorkspaceRecorder::registerWithStore();
    Workspace::WorkspaceRestorer::registerFactory();
    Workspace::WorkspaceStasher::registerFactory();
    Workspace::WorkspaceController::registerFactory();
    Workspace::useWorkspaceAlertsForMessages();
    Workspace::registerStashViews();
    Workspace::registerCreateFlowViews();
    Workspace::registerManageViews();
    Workspace::IconThemeColor::installAsApplicationSymbolColorSource();
    Workspace::WorkspaceRestoreWindowController::registerUIHooks();
    Workspace::registerStageRailViews();
    OnboardingPermissionManager::registerAccessibilityAssistant();
}

DeskloomBootstrap::Services DeskloomApplicationServices::standard() {
    DeskloomBootstrap::Services services;
    // This stores the result of calling `presenter()` now, while the next line stores a function
    // that runs anew for each toast.
    services.workspaceParts.engineToastPresenter = DeskloomToastPresenter::presenter();
    services.workspaceParts.continuityToastPresenter = &DeskloomApplicationServices::showRestoreSucceededToast;
    // The fields not set here stay empty, which the bootstrap reads as "use the default": with no
    // `startHeartbeat`, for example, `startServices()` turns to `AppStatsManager::shared()`.
    return services;
}

void DeskloomApplicationServices::showRestoreSucceededToast(const std::string& message,
                                                            const std::shared_ptr<NSScreen>& screen) {
    // The controller is a temporary, gone at the end of the statement, so nothing here can replace
    // or dismiss the toast later.
    MacToastKit::ToastWindowController().show(
        message, nullptr, DeskloomWorkspaceController::restoreSucceededToastDuration,
        MacToastKit::ToastWindowController::ToastPosition::topCenter(DeskloomToastPresenter::topOffset), screen);
}

} // namespace Deskloom
