#include "Workspace/Restore/WorkspaceDesktopManager.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Store/WorkspaceStoreError.hpp"
#include "Workspace/Templates/AppOpenNewWindowError.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/TestSupport/InstalledWorld.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace WorkspaceRestoreErrorTests {

using Workspace::AXWindowSnapshot;
using Workspace::WorkspaceDesktopManager;
using Workspace::WorkspaceDisplaySnapshot;
using Workspace::WorkspaceRestoreError;
using Workspace::WorkspaceRestoreIssueCode;
using Workspace::WorkspaceRestoreResult;
using E = WorkspaceRestoreError;
using Code = WorkspaceRestoreIssueCode;

const Foundation::UUID someUUID = *Foundation::UUID::fromString("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

// Every case in the type's order, with its names given, its text, issue code and live window.
TEST(WorkspaceRestoreError, EveryCaseHasItsTextIssueCodeAndLiveWindow) {
    struct Case {
        E::Case value;
        std::string text;
        Code code;
        std::optional<CGWindowID> liveWindowID;
    };
    const std::vector<Case> cases{
        {E::ProfileNotFound{someUUID}, "Workspace not found. It may have been deleted.", Code::unexpectedFailure, {}},
        {E::InvalidDesktopMapping{someUUID},
         "Cannot restore workspace: a layout has an invalid desktop assignment. Edit the workspace and assign it again.",
         Code::unexpectedFailure, {}},
        {E::Cancelled{}, "Workspace restore cancelled", Code::unexpectedFailure, {}},
        {E::InvalidDesktopCount{-1},
         "Cannot restore workspace: the number of desktops is invalid. Edit the workspace and try again.",
         Code::unexpectedFailure, {}},
        {E::DisplaySpacesUnavailable{"D1", "Studio"},
         "Cannot read desktops on Studio. Check the display connection and try again.",
         Code::displaySpacesUnavailable, {}},
        {E::DesktopCreationTimedOut{"Mission Control to close", "Studio"},
         "Creating desktops on Studio took too long. Try restoring the workspace again.",
         Code::desktopCreationTimedOut, {}},
        {E::DesktopCreationScriptFailed{"no button", "Studio"},
         "Could not create desktops on Studio. Reason: no button", Code::desktopCreationScriptFailed, {}},
        {E::DisplayAutoRestoreConflict{"D1", "Work", "Studio"},
         "Cannot enable automatic restore: Studio is already used by workspace “Work”.", Code::unexpectedFailure, {}},
        {E::UnexpectedFailure{"disk full"}, "Workspace restore failed. Reason: disk full", Code::unexpectedFailure, {}},
        {E::InvalidSnapshotFrame{someUUID, "Mail"},
         "Cannot restore a window for Mail: its saved position or size is invalid.", Code::invalidSnapshotFrame, {}},
        {E::DuplicateLiveWindow{5, "Mail"},
         "Cannot restore a window for Mail: it is already being used by another saved window.",
         Code::duplicateLiveWindow, {}},
        {E::MissingWindowMapping{someUUID, "Mail"}, "Cannot find the saved window for Mail.",
         Code::missingWindowMapping, {}},
        {E::MappedWindowMismatch{5, someUUID, "Mail"},
         "Cannot restore a window for Mail: the matched window belongs to a different application.",
         Code::mappedWindowMismatch, 5},
        {E::WindowIDNotFound{5, "Mail"}, "Cannot find a window for Mail", Code::windowIDNotFound, {}},
        {E::LiveWindowNotRestorable{5, "Mail"},
         "Cannot restore a window for Mail: the window is no longer available.", Code::liveWindowNotRestorable, 5},
        {E::MissingBundleIdentifier{someUUID, "Mail"},
         "Cannot open a window for Mail: the application could not be found. Check that it is installed.",
         Code::missingBundleIdentifier, {}},
        {E::BundleWindowNotFound{"com.example.mail", "Mail", ""}, "Cannot find a matching window for Mail.",
         Code::bundleWindowNotFound, {}},
        {E::AmbiguousBundleMatch{"com.example.mail", "Mail"},
         "Cannot choose a window for Mail: multiple windows match.", Code::ambiguousBundleMatch, {}},
        {E::MissingTargetDisplay{"", "D1", "Studio"},
         "Cannot restore windows on Studio. Check that the display is connected.", Code::missingTargetDisplay, {}},
        {E::MoveFailed{5, "SPACE-2", "Mail"}, "Could not move a window for Mail to the target desktop.",
         Code::moveFailed, 5},
        {E::FrameFailed{5, "kept its size", "Mail"},
         "Could not set the window position or size for Mail. Reason: kept its size", Code::frameFailed, 5},
        {E::LaunchFailed{someUUID, "Mail", "exit 3"}, "Launch Failed: Mail. Reason: exit 3", Code::launchFailed, {}},
        {E::LaunchTimeout{someUUID, "Mail"},
         "Launch Timed Out: Mail. No new window appeared before the time limit.", Code::launchTimeout, {}},
        {E::TargetSpaceNotFound{"SPACE-2", "Studio"},
         "Cannot find the target desktop on Studio. It may have been removed.", Code::targetSpaceNotFound, {}},
        {E::TargetScreenNotFound{"D1", "Studio"}, "Cannot find Studio. Check that the display is connected.",
         Code::targetScreenNotFound, {}},
        {E::TargetSpaceIndexNotFound{"D1", 0, "Studio"}, "Cannot restore workspace: Studio needs at least 1 desktops.",
         Code::targetSpaceIndexNotFound, {}},
        {E::TargetSpaceIsNotDesktop{"SPACE-F", "Studio"},
         "Cannot restore windows on Studio: the target space is a full-screen app, not a desktop.",
         Code::targetSpaceIsNotDesktop, {}},
        {E::SpaceCreationFailed{"D1", "Studio"},
         "Could not create a desktop on Studio. Check permissions and Mission Control settings.",
         Code::spaceCreationFailed, {}},
        {E::SpaceRemovalFailed{"SPACE-3", "Studio"},
         "Could not remove an extra desktop on Studio. Close or minimize its windows and try again.",
         Code::spaceRemovalFailed, {}},
        {E::DesktopTopologyChanged{"D1", "Studio"},
         "The desktops on Studio changed during restore. Try restoring the workspace again.",
         Code::desktopTopologyChanged, {}},
        {E::MinimizeFailed{5, "Mail"}, "Could not minimize a window for Mail.", Code::minimizeFailed, 5},
        {E::FullScreenFailed{5, "Mail"}, "Could not change full-screen mode for Mail.", Code::fullScreenFailed, 5},
        {E::AppHideFailed{5, "Mail"}, "Could not hide Mail.", Code::appHideFailed, 5},
        {E::SpaceSwitchFailed{"SPACE-2", "Studio"}, "Could not switch to the target desktop on Studio.",
         Code::spaceSwitchFailed, {}},
        {E::LayoutFailed{"SPACE-2", "Studio"},
         "Could not restore the desktop layout on Studio. Try restoring the workspace again.", Code::layoutFailed, {}},
        {E::RestoreInProgress{}, "A workspace restore is already in progress. Wait for it to finish.",
         Code::unexpectedFailure, {}},
        // The store and the permissions are this program's: its texts send the user to it.
        {E::StoreUnavailable{}, "Workspace data is unavailable. Reopen Deskloom and try again.",
         Code::unexpectedFailure, {}},
        {E::MissingDesktopMappings{},
         "Cannot restore workspace: no layouts are assigned to desktops. Edit the workspace to assign a layout.",
         Code::unexpectedFailure, {}},
        {E::InvalidDesktopConfiguration{},
         "Cannot restore workspace: its desktop configuration is invalid. Edit the workspace and try again.",
         Code::unexpectedFailure, {}},
        {E::AccessibilityPermissionMissing{},
         "Allow Deskloom in System Settings > Privacy & Security > Accessibility to restore workspaces.",
         Code::unexpectedFailure, {}},
        {E::AutomationPermissionMissing{},
         "Allow Deskloom to control System Events in System Settings > Privacy & Security > Automation to record or "
         "restore workspaces.",
         Code::unexpectedFailure, {}},
        {E::SeparateSpacesDisabled{},
         "Enable “Displays have separate Spaces” in System Settings > Desktop & Dock > Mission Control to restore "
         "workspaces.",
         Code::unexpectedFailure, {}},
        {E::MissionControlAlreadyActive{}, "Mission Control is open. Close it and try restoring the workspace again.",
         Code::unexpectedFailure, {}},
        {E::ApplicationNotResponding{5, "Mail"},
         "Mail is not responding, so its window could not be restored. Try again once it responds.",
         Code::applicationNotResponding, 5},
        {E::WindowNotOpenable{someUUID, "Mail", "Inbox"},
         "Cannot open the window “Inbox” of Mail: the application is running and has no template that opens a new "
         "window.",
         Code::launchFailed, {}},
    };
    ASSERT_EQ(cases.size(), std::variant_size_v<E::Case>);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& test = cases[index];
        SCOPED_TRACE(test.text);
        // The table follows the type's case order.
        EXPECT_EQ(test.value.index(), index);
        WorkspaceRestoreError error(test.value);
        EXPECT_EQ(error.errorDescription(), test.text);
        EXPECT_EQ(error.description(), test.text);
        EXPECT_EQ(error.issueCode(), test.code);
        EXPECT_EQ(error.liveWindowID(), test.liveWindowID);

        // Texts that end with an inserted reason or name, and the cancellation, have no full stop of their own.
        const bool endsWithValue = std::holds_alternative<E::UnexpectedFailure>(test.value) ||
                                   std::holds_alternative<E::DesktopCreationScriptFailed>(test.value) ||
                                   std::holds_alternative<E::FrameFailed>(test.value) ||
                                   std::holds_alternative<E::LaunchFailed>(test.value) ||
                                   std::holds_alternative<E::WindowIDNotFound>(test.value) ||
                                   std::holds_alternative<E::Cancelled>(test.value);
        EXPECT_EQ(test.text.back() == '.', !endsWithValue);
    }
    // A running application whose template asked for the window in vain.
    EXPECT_EQ(E(E::WindowNotOpenable{someUUID, "Mail", "Inbox", true}).description(),
              "Cannot open the window “Inbox” of Mail: the application is running and opened no new window when asked "
              "for one.");
}

TEST(WorkspaceRestoreError, EmptyNamesAndCasesWithoutNamesGiveTheFallbacks) {
    struct Case {
        E::Case value;
        std::string text;
        std::string displayName;
        std::string applicationName;
    };
    const std::vector<Case> cases{
        {E::TargetScreenNotFound{"D1", ""}, "Cannot find Unknown display. Check that the display is connected.",
         "Unknown display", "Unknown application"},
        {E::DisplayAutoRestoreConflict{"D1", "Work", ""},
         "Cannot enable automatic restore: Unknown display is already used by workspace “Work”.", "Unknown display",
         "Unknown application"},
        {E::TargetSpaceIndexNotFound{"D1", 2, ""},
         "Cannot restore workspace: Unknown display needs at least 3 desktops.", "Unknown display",
         "Unknown application"},
        {E::FrameFailed{7, "kept its size", ""},
         "Could not set the window position or size for Unknown application. Reason: kept its size",
         "Unknown display", "Unknown application"},
        {E::LaunchTimeout{someUUID, ""},
         "Launch Timed Out: Unknown application. No new window appeared before the time limit.", "Unknown display",
         "Unknown application"},
        {E::MoveFailed{7, "SPACE-2", "Mail"}, "Could not move a window for Mail to the target desktop.",
         "Unknown display", "Mail"},
        {E::SpaceSwitchFailed{"SPACE-2", "Studio"}, "Could not switch to the target desktop on Studio.", "Studio",
         "Unknown application"},
        {E::StoreUnavailable{}, "Workspace data is unavailable. Reopen Deskloom and try again.", "Unknown display",
         "Unknown application"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        WorkspaceRestoreError error(test.value);
        EXPECT_EQ(error.errorDescription(), test.text);
        EXPECT_EQ(error.displayName(), test.displayName);
        EXPECT_EQ(error.applicationName(), test.applicationName);
    }
}

TEST(WorkspaceRestoreError, EqualityComparesEveryPayloadFieldAndPartialResultsByValue) {
    EXPECT_NE(E(E::UnexpectedFailure{"Disk full"}), E(E::UnexpectedFailure{"disk full"}));
    // The desktop key of a failed move is not shown but still tells two errors apart.
    EXPECT_NE(E(E::MoveFailed{7, "SPACE-2", "Mail"}), E(E::MoveFailed{7, "SPACE-1", "Mail"}));
    EXPECT_NE(E(E::WindowIDNotFound{7, ""}), E(E::WindowIDNotFound{7, "Mail"}));
    EXPECT_NE(E(E::RestoreInProgress{}), E(E::StoreUnavailable{}));

    WorkspaceRestoreResult partial;
    partial.restoredWindowIDs = {4};
    WorkspaceRestoreResult other = partial;
    other.restoredWindowIDs = {4, 5};
    EXPECT_EQ(E(E::Cancelled{}), E(E::Cancelled{}));
    EXPECT_EQ(E(E::Cancelled{partial}), E(E::Cancelled{partial}));
    EXPECT_NE(E(E::Cancelled{}), E(E::Cancelled{partial}));
    EXPECT_NE(E(E::Cancelled{partial}), E(E::Cancelled{other}));
}

TEST(WorkspaceRestoreError, NormalizedClassifiesEveryKindOfError) {
    WorkspaceRestoreResult given;
    given.restoredWindowIDs = {1};
    WorkspaceRestoreResult own;
    own.restoredWindowIDs = {2};
    AXWindowSnapshot mail;
    mail.uuid = someUUID;
    mail.appInfo.localizedName = "Mail";

    using Creation = WorkspaceDesktopManager::CreationError;
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::optional<WorkspaceRestoreResult> partialResult;
        std::optional<AXWindowSnapshot> windowSnapshot;
        E expected;
    };
    const std::vector<Case> cases{
        {"cancellation with a partial result", std::make_exception_ptr(Concurrency::CancellationError()), given, {},
         E(E::Cancelled{given})},
        {"cancellation without one", std::make_exception_ptr(Concurrency::CancellationError()), {}, {},
         E(E::Cancelled{})},
        {"cancelled takes the given result", std::make_exception_ptr(E(E::Cancelled{own})), given, {},
         E(E::Cancelled{given})},
        {"cancelled keeps its own without one", std::make_exception_ptr(E(E::Cancelled{own})), {}, {},
         E(E::Cancelled{own})},
        {"cancelled keeps its own even with a window", std::make_exception_ptr(E(E::Cancelled{own})), {}, mail,
         E(E::Cancelled{own})},
        {"a restore error stays", std::make_exception_ptr(E(E::SpaceCreationFailed{"D1", "Studio"})), given, {},
         E(E::SpaceCreationFailed{"D1", "Studio"})},
        {"invalidTargetCount", std::make_exception_ptr(Creation::invalidTargetCount(-1)), {}, {},
         E(E::InvalidDesktopCount{-1})},
        {"displayNotFound", std::make_exception_ptr(Creation::displayNotFound("D1")), {}, {},
         E(E::TargetScreenNotFound{"D1", ""})},
        {"spacesUnavailable", std::make_exception_ptr(Creation::spacesUnavailable("D1")), {}, {},
         E(E::DisplaySpacesUnavailable{"D1", ""})},
        {"timedOut", std::make_exception_ptr(Creation::timedOut("Mission Control to close")), {}, {},
         E(E::DesktopCreationTimedOut{"Mission Control to close", ""})},
        {"appleScriptFailed", std::make_exception_ptr(Creation::appleScriptFailed("no button")), {}, {},
         E(E::DesktopCreationScriptFailed{"no button", ""})},
        {"separateSpacesDisabled", std::make_exception_ptr(Creation::separateSpacesDisabled()), {}, {},
         E(E::SeparateSpacesDisabled{})},
        {"accessibilityPermissionMissing", std::make_exception_ptr(Creation::accessibilityPermissionMissing()), {},
         {}, E(E::AccessibilityPermissionMissing{})},
        {"missionControlAlreadyActive", std::make_exception_ptr(Creation::missionControlAlreadyActive()), {}, {},
         E(E::MissionControlAlreadyActive{})},
        {"the store's conflict",
         std::make_exception_ptr(Workspace::WorkspaceStoreError({"D1", "Work", "Studio"})), {}, {},
         E(E::DisplayAutoRestoreConflict{"D1", "Work", "Studio"})},
        {"a launch time-out without a window",
         std::make_exception_ptr(Workspace::AppOpenNewWindowError::launchTimeout("com.example.mail")), {}, {},
         E(E::UnexpectedFailure{"Opening a new window timed out."})},
        {"a launch failure without a window",
         std::make_exception_ptr(Workspace::AppOpenNewWindowError::launchFailed("exit 3")), {}, {},
         E(E::UnexpectedFailure{"Launch Failed. Reason: exit 3"})},
        {"a launch time-out with a window",
         std::make_exception_ptr(Workspace::AppOpenNewWindowError::launchTimeout("com.example.mail")), {}, mail,
         E(E::LaunchTimeout{someUUID, "Mail"})},
        {"a launch failure with a window",
         std::make_exception_ptr(Workspace::AppOpenNewWindowError::launchFailed("exit 3")), {}, mail,
         E(E::LaunchFailed{someUUID, "Mail", "exit 3"})},
        {"a foreign error", std::make_exception_ptr(Foundation::Error("The disk is full.")), {}, {},
         E(E::UnexpectedFailure{"The disk is full."})},
        {"a standard exception", std::make_exception_ptr(std::runtime_error("bad state")), {}, {},
         E(E::UnexpectedFailure{"bad state"})},
        {"something that is no exception", std::make_exception_ptr(42), {}, {}, E(E::UnexpectedFailure{"Unknown error"})},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(E::normalized(test.error, test.partialResult, test.windowSnapshot), test.expected);
    }
    // The foreign error's text follows the reason.
    EXPECT_EQ(E::normalized(Foundation::Error("The disk is full.")).errorDescription(),
              "Workspace restore failed. Reason: The disk is full.");
    // A display the creation error names but nobody named shows the fallback.
    EXPECT_EQ(E::normalized(Creation::displayNotFound("D1")).errorDescription(),
              "Cannot find Unknown display. Check that the display is connected.");
}

// The names come from the saved window and from the live screen of the display snapshot.
class WorkspaceRestoreErrorNormalizedNames : public TestSupport::InstalledWorld {
protected:
    WorkspaceRestoreErrorNormalizedNames()
        : InstalledWorld(R"({"displays": [{"id": 1, "name": "Studio", "frame": [[0, 0], [1440, 900]]}]})") {}

    static AXWindowSnapshot windowOf(const std::string& appName) {
        AXWindowSnapshot snapshot;
        snapshot.uuid = someUUID;
        snapshot.appInfo.localizedName = appName;
        return snapshot;
    }
    static WorkspaceDisplaySnapshot displayOf(const std::string& identifier, std::optional<std::string> name) {
        return WorkspaceDisplaySnapshot{identifier, std::move(name), CGRectMake(0, 0, 1440, 900),
                                        CGRectMake(0, 0, 1440, 876), 2.0};
    }
    std::string liveIdentifier() const { return Workspace::WorkspaceDisplaySnapshot::currentDisplays().at(0).displayIdentifier; }
};

TEST_F(WorkspaceRestoreErrorNormalizedNames, NamesAreWrittenOnlyIntoTheCasesThatShowThem) {
    const auto mail = windowOf("Mail");
    const auto connected = displayOf(liveIdentifier(), "Old name");
    const auto gone = displayOf("GONE", "Saved name");
    const auto gonePlain = displayOf("GONE", std::nullopt);
    auto titled = mail;
    titled.title = "Inbox";
    struct Case {
        const char* name;
        E error;
        std::optional<AXWindowSnapshot> window;
        std::optional<WorkspaceDisplaySnapshot> display;
        E expected;
    };
    const std::vector<Case> cases{
        {"a window's name", E(E::WindowIDNotFound{7, ""}), mail, {}, E(E::WindowIDNotFound{7, "Mail"})},
        {"a display alone gives the application fallback", E(E::WindowIDNotFound{7, ""}), {}, gone,
         E(E::WindowIDNotFound{7, "Unknown application"})},
        {"the window's name replaces the raised one", E(E::MoveFailed{7, "SPACE-2", "Other"}), mail, {},
         E(E::MoveFailed{7, "SPACE-2", "Mail"})},
        {"launch failures keep their names", E(E::LaunchFailed{someUUID, "Other", "exit 3"}), mail, connected,
         E(E::LaunchFailed{someUUID, "Other", "exit 3"})},
        {"launch time-outs too", E(E::LaunchTimeout{someUUID, ""}), mail, connected, E(E::LaunchTimeout{someUUID, ""})},
        {"the live screen's name", E(E::TargetScreenNotFound{"D1", ""}), {}, connected,
         E(E::TargetScreenNotFound{"D1", "Studio"})},
        {"the saved name of a display not connected", E(E::SpaceSwitchFailed{"S", ""}), mail, gone,
         E(E::SpaceSwitchFailed{"S", "Saved name"})},
        {"without a resolved name the raised name stays", E(E::SpaceSwitchFailed{"S", "Raised"}), {}, gonePlain,
         E(E::SpaceSwitchFailed{"S", "Raised"})},
        {"a window alone gives the display fallback", E(E::LayoutFailed{"S", ""}), mail, {},
         E(E::LayoutFailed{"S", "Unknown display"})},
        {"cases without names stay", E(E::ProfileNotFound{someUUID}), mail, connected, E(E::ProfileNotFound{someUUID})},
        {"both names in one case", E(E::DisplayAutoRestoreConflict{"D1", "Work", ""}), mail, connected,
         E(E::DisplayAutoRestoreConflict{"D1", "Work", "Studio"})},
        {"a window not found is named by its recorded title", E(E::BundleWindowNotFound{"com.example.mail", "", ""}),
         titled, {}, E(E::BundleWindowNotFound{"com.example.mail", "Mail", "Inbox"})},
        {"a window recorded without a title by its application alone",
         E(E::BundleWindowNotFound{"com.example.mail", "", ""}), mail, {},
         E(E::BundleWindowNotFound{"com.example.mail", "Mail", ""})},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(E::normalized(test.error, std::nullopt, test.window, test.display), test.expected);
    }
    // The text names the window a person can look for.
    EXPECT_EQ(E::normalized(E(E::BundleWindowNotFound{"com.example.mail", "", ""}), std::nullopt, titled).description(),
              "Cannot find the window “Inbox” of Mail.");
}

TEST(WorkspaceDesktopManagerCreationError, TextsArePrefixAndPayload) {
    using Creation = WorkspaceDesktopManager::CreationError;
    const std::vector<std::pair<Creation, std::string>> cases{
        {Creation::invalidTargetCount(-1), "Desktop target count must be nonnegative: -1"},
        {Creation::displayNotFound("D1"), "Display not found: D1"},
        {Creation::spacesUnavailable("D1"), "Cannot read desktop spaces for display: D1"},
        {Creation::timedOut("Mission Control to close"), "Timed out waiting for Mission Control to close"},
        {Creation::appleScriptFailed("no button"), "Desktop creation AppleScript failed: no button"},
        {Creation::separateSpacesDisabled(), "Displays have separate Spaces must be enabled"},
        {Creation::accessibilityPermissionMissing(), "Accessibility permission is required to create desktops"},
        {Creation::missionControlAlreadyActive(), "Mission Control is already in use"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.errorDescription(), text);
    }
    EXPECT_EQ(Creation::timedOut("a"), Creation::timedOut("a"));
    EXPECT_NE(Creation::timedOut("a"), Creation::displayNotFound("a"));
    EXPECT_NE(Creation::invalidTargetCount(1), Creation::invalidTargetCount(2));
}

} // namespace WorkspaceRestoreErrorTests
