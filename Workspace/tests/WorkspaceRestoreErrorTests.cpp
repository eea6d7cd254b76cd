#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WorkspaceRestoreErrorTests {

using Workspace::WorkspaceRestoreError;

// The cases raised on live windows: each text names the application (or the display), with the fallback
// when the payload leaves the name empty, as the window operator does.
TEST(WorkspaceRestoreError, LiveWindowCasesNameTheirApplicationOrTheFallback) {
    struct Case {
        WorkspaceRestoreError::Case value;
        std::string text;
    };
    std::vector<Case> cases{
        {WorkspaceRestoreError::WindowIDNotFound{7, ""}, "Cannot find a window for Unknown application"},
        {WorkspaceRestoreError::WindowIDNotFound{7, "Editor"}, "Cannot find a window for Editor"},
        {WorkspaceRestoreError::MissingTargetDisplay{"", "DISPLAY-A", ""},
         "Cannot restore windows on Unknown display. Check that the display is connected."},
        {WorkspaceRestoreError::MissingTargetDisplay{"", "DISPLAY-A", "Built-in"},
         "Cannot restore windows on Built-in. Check that the display is connected."},
        {WorkspaceRestoreError::MoveFailed{7, "SPACE-A2", "Editor"},
         "Could not move a window for Editor to the target desktop."},
        {WorkspaceRestoreError::FrameFailed{
             7, "The application did not keep the requested window position or size.", ""},
         "Could not set the window position or size for Unknown application. Reason: The application did not "
         "keep "
         "the requested window position or size."},
        {WorkspaceRestoreError::MinimizeFailed{7, "Editor"}, "Could not minimize a window for Editor."},
        {WorkspaceRestoreError::FullScreenFailed{7, "Editor"},
         "Could not change full-screen mode for Editor."},
        {WorkspaceRestoreError::AppHideFailed{7, ""}, "Could not hide Unknown application."},
    };
    for (const auto& test : cases) {
        WorkspaceRestoreError error(test.value);
        EXPECT_EQ(error.errorDescription(), test.text);
    }

    // Each accessor answers its fallback for the cases without its name.
    WorkspaceRestoreError display(WorkspaceRestoreError::MissingTargetDisplay{"", "DISPLAY-A", "Built-in"});
    EXPECT_EQ(display.displayName(), "Built-in");
    EXPECT_EQ(display.applicationName(), "Unknown application");
    WorkspaceRestoreError window(WorkspaceRestoreError::MoveFailed{7, "SPACE-A2", "Editor"});
    EXPECT_EQ(window.applicationName(), "Editor");
    EXPECT_EQ(window.displayName(), "Unknown display");
    // The desktop key of a failed move serves equality, not the text.
    EXPECT_NE(window, WorkspaceRestoreError(WorkspaceRestoreError::MoveFailed{7, "SPACE-A1", "Editor"}));
}

} // namespace WorkspaceRestoreErrorTests
