#include "Workspace/Restore/WorkspaceRestoreWindowClaim.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestoreWindowClaimsTests {

using namespace Workspace;
using Foundation::UUID;

namespace {

WorkspaceRestoreWindowClaim holding(CGWindowID windowID) {
    WorkspaceRestoreWindowClaim claim;
    claim.claim.windowID = windowID;
    return claim;
}

} // namespace

// Two saved windows may hold one live window; it stays taken until neither does.
TEST(WorkspaceRestoreWindowClaims, AWindowStaysTakenWhileAnyClaimHoldsIt) {
    WorkspaceRestoreWindowClaims claims;
    UUID first, second;
    claims.insert_or_assign(first, holding(7));
    claims.insert_or_assign(second, holding(7));
    claims.insert_or_assign(UUID(), holding(3));
    EXPECT_EQ(claims.windowIDs(), (std::vector<CGWindowID>{3, 7}));

    // A claim replaced by one on another window gives its old window up.
    claims.insert_or_assign(first, holding(9));
    EXPECT_TRUE(claims.holds(7));
    EXPECT_EQ(claims.at(first).claim.windowID, 9u);
    claims.erase(claims.find(second));
    EXPECT_FALSE(claims.holds(7));
    EXPECT_TRUE(claims.holds(9));
    EXPECT_EQ(claims.windowIDs(), (std::vector<CGWindowID>{3, 9}));

    // Replaced with the same window, it is still held once: one erase frees it.
    claims.insert_or_assign(first, holding(9));
    claims.erase(claims.find(first));
    EXPECT_FALSE(claims.holds(9));
    EXPECT_EQ(claims.size(), 1u);

    claims.clear();
    EXPECT_TRUE(claims.empty());
    EXPECT_FALSE(claims.holds(3));
}

} // namespace WorkspaceRestoreWindowClaimsTests
