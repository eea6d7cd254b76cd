#include "Workspace/Stash/WorkspaceSystemStashAppController.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"

#include <gtest/gtest.h>

namespace WorkspaceSystemStashAppControllerOrderTests {

// Names that a numeric or a case-sensitive order would sort otherwise, in launch order; two names differ only in
// case.
const char* orderWorld = R"({
  "displays": [{"id": 1, "uuid": "DISPLAY-A", "frame": [[0, 0], [1440, 900]], "desktops": [{"uuid": "A1"}]}],
  "applications": [
    {"bundleIdentifier": "com.example.zeta", "name": "zeta"},
    {"bundleIdentifier": "com.example.app9", "name": "App 9"},
    {"bundleIdentifier": "com.example.mail-upper", "name": "Mail"},
    {"bundleIdentifier": "com.example.app10", "name": "App 10"},
    {"bundleIdentifier": "com.example.mail-lower", "name": "mail"},
    {"bundleIdentifier": "com.example.banana", "name": "banana"}
  ]
})";

class WorkspaceSystemStashAppControllerOrder : public WindowToolsTesting::SimulatedMac {
protected:
    WorkspaceSystemStashAppControllerOrder() : SimulatedMac(world(orderWorld)) {}
};

TEST_F(WorkspaceSystemStashAppControllerOrder, NamesSortIgnoringCaseWithDigitsOneByOneAndTiesKeepTheRunningOrder) {
    std::vector<std::string> names;
    for (const auto& candidate : Workspace::WorkspaceSystemStashAppController().runningQuitCandidates()) {
        names.push_back(candidate.localizedName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"App 10", "App 9", "banana", "Mail", "mail", "zeta", "Finder"}));
}

} // namespace WorkspaceSystemStashAppControllerOrderTests
