#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Stash/StashQuitCandidate.hpp"
#include "Workspace/Stash/StashTimeFormatter.hpp"
#include "Workspace/Stash/WorkspaceStashConfiguration.hpp"
#include "Workspace/Stash/WorkspaceStashError.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace StashRecordsTests {

using namespace Workspace;
using nlohmann::json;

TEST(WorkspaceStashConfiguration, CodingOfShortcutsAndRequiredKeys) {
    WorkspaceStashConfiguration configuration;
    configuration.stashShortcut = KeyboardShortcuts::Shortcut{1, 256};
    configuration.mergeOfflineDisplaysToMain = false;
    configuration.defaultExcludedBundleIdentifiers = {"com.example.b", "com.example.a"};
    json written = configuration;
    EXPECT_FALSE(written.contains("resumeShortcut"));
    EXPECT_EQ(written["defaultExcludedBundleIdentifiers"], json::array({"com.example.b", "com.example.a"}));
    auto read = written.get<WorkspaceStashConfiguration>();
    EXPECT_EQ(read, configuration);
    EXPECT_EQ(std::hash<WorkspaceStashConfiguration>{}(read), std::hash<WorkspaceStashConfiguration>{}(configuration));

    // Absent or null shortcuts read as none; unknown keys are ignored.
    json minimal{{"clearAfterRestore", false},
                 {"mergeOfflineDisplaysToMain", true},
                 {"defaultExcludedBundleIdentifiers", json::array()},
                 {"resumeShortcut", nullptr},
                 {"future", 1}};
    auto plain = minimal.get<WorkspaceStashConfiguration>();
    EXPECT_EQ(plain.stashShortcut, std::nullopt);
    EXPECT_EQ(plain.resumeShortcut, std::nullopt);
    EXPECT_FALSE(plain.clearAfterRestore);

    for (const char* key : {"clearAfterRestore", "mergeOfflineDisplaysToMain", "defaultExcludedBundleIdentifiers"}) {
        auto missing = minimal;
        missing.erase(key);
        EXPECT_THROW(missing.get<WorkspaceStashConfiguration>(), Foundation::DecodingError) << key;
    }
    auto wrongType = minimal;
    wrongType["clearAfterRestore"] = "yes";
    EXPECT_THROW(wrongType.get<WorkspaceStashConfiguration>(), Foundation::DecodingError);
}

TEST(StashTimeFormatter, JustNowUnderAMinuteThenTheRelativeText) {
    Foundation::Date now{800000000};
    EXPECT_EQ(StashTimeFormatter::relativeDescription(now.addingTimeInterval(-59), now), "Just now");
    EXPECT_EQ(StashTimeFormatter::relativeDescription(now.addingTimeInterval(30), now), "Just now");
    auto minute = StashTimeFormatter::relativeDescription(now.addingTimeInterval(-60), now);
    EXPECT_NE(minute, "Just now");
    EXPECT_NE(minute.find("1 min"), std::string::npos) << minute;
    EXPECT_NE(minute.find("ago"), std::string::npos) << minute;
    auto hours = StashTimeFormatter::relativeDescription(now.addingTimeInterval(-3 * 3600 - 59), now);
    EXPECT_NE(hours.find("3 hr"), std::string::npos) << hours;

    EXPECT_TRUE(std::regex_match(StashTimeFormatter::absoluteDescription(now),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})")));
}

TEST(WorkspaceStashError, TextsAndTheSharedPermissionText) {
    using Case = WorkspaceStashError::Case;
    EXPECT_EQ(WorkspaceStashError(Case::permissionDenied).errorDescription(),
              WorkspaceRestoreError(WorkspaceRestoreError::AutomationPermissionMissing{}).errorDescription());
    EXPECT_EQ(WorkspaceStashError(Case::operationInProgress).errorDescription(),
              "Another workspace operation is already in progress. Wait for it to finish.");
    EXPECT_EQ(WorkspaceStashError(Case::cancelled).errorDescription(), "Operation cancelled.");
    EXPECT_EQ(WorkspaceStashError(Case::cancelled), WorkspaceStashError(Case::cancelled));
    EXPECT_FALSE(WorkspaceStashError(Case::cancelled) == WorkspaceStashError(Case::noOnlineDisplay));
}

TEST(StashQuitCandidate, FinderIsMatchedExactly) {
    EXPECT_TRUE((StashQuitCandidate{"com.apple.finder", "Finder", std::nullopt}.isFinder()));
    EXPECT_FALSE((StashQuitCandidate{"com.apple.Finder", "Finder", std::nullopt}.isFinder()));
}

} // namespace StashRecordsTests
