/*
 * Checks the registry that ties recorded windows, named by a profile and an identifier, to live
 * window numbers. It holds two things that can disagree: a mapping from a recorded window to a
 * number, and the ownership of that number, which has a claim identifier. Claims take ownership,
 * rollbacks undo a claim while it still holds, and reconciling drops what no longer matches the
 * live windows. The tests bring the registry into a state, apply one operation, and compare
 * mappings, owners and claim validity. The last test uses a simulated machine, because forgetting
 * a process depends on which launch is running.
 */
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace WorkspaceWindowIDRegistryTests {

using namespace Workspace;
using Registry = WorkspaceWindowIDRegistry;
using Policy = Registry::ClaimPolicy;
using Foundation::UUID;

namespace {

// Sets just the window number, the pid and the launch date; the remaining snapshot fields keep
// their defaults.
AXLiveWindowSnapshot live(CGWindowID windowID, std::int32_t pid, std::optional<Foundation::Date> launch) {
    AXLiveWindowSnapshot window;
    window.windowID = windowID;
    window.snapshot.appInfo.pid = pid;
    window.processLaunchDate = launch;
    return window;
}

// The fractions .25 and .5 are exact in binary, so rounding cannot blur a comparison. The two
// launches lie 100.25 s apart.
const Foundation::Date launchA = Foundation::Date::fromTimeIntervalSince1970(1'700'000'000.25);
const Foundation::Date launchB = Foundation::Date::fromTimeIntervalSince1970(1'700'000'100.5);

// Two profiles with two recorded windows each, and three live windows of one process.
struct Fixture {
    Registry registry;
    UUID profile, other;
    // Tests use these identifiers under either profile, so an owner is the pair: {profile, a} and
    // {other, a} are two different assignments.
    UUID a, b, c;
    Fixture() { registry.reconcile({live(1, 10, launchA), live(2, 10, launchA), live(3, 10, launchA)}); }
    Registry::State state() {
        // The lambda returns by value, so the state is copied while the lock is held and can be
        // compared later without it.
        return registry.withLock([](Registry::Locked& locked) { return locked.state(); });
    }
    // Reports ownership alone. A recorded window may still map to a number that another one owns,
    // so tests ask for the mapping separately.
    std::optional<Registry::Assignment> owner(CGWindowID windowID) {
        auto current = state();
        // The iterator points into the local copy, so changes to the registry cannot invalidate
        // it.
        auto found = current.ownerByWindowID.find(windowID);
        return found == current.ownerByWindowID.end() ? std::nullopt : std::optional(found->second);
    }
};

} // namespace

TEST(WorkspaceWindowIDRegistry, PoliciesDecideWhoMayTakeAnOwnedWindow) {
    enum class Holder { nobody, sameAssignment, sameProfile, otherProfile };
    struct Case {
        Holder holder;
        Policy policy;
        bool granted;
    };
    // ifAvailable takes a free window or one the claimant already owns. takeOverOtherProfiles adds
    // windows owned by another profile but still spares those of its own profile. takeOver takes
    // the window from whoever has it.
    const Case cases[] = {
        {Holder::nobody, Policy::ifAvailable, true},           {Holder::nobody, Policy::takeOver, true},
        {Holder::sameAssignment, Policy::ifAvailable, true},   {Holder::sameAssignment, Policy::takeOverOtherProfiles, true},
        {Holder::sameProfile, Policy::ifAvailable, false},     {Holder::sameProfile, Policy::takeOverOtherProfiles, false},
        {Holder::sameProfile, Policy::takeOver, true},         {Holder::otherProfile, Policy::ifAvailable, false},
        {Holder::otherProfile, Policy::takeOverOtherProfiles, true}, {Holder::otherProfile, Policy::takeOver, true},
    };
    for (const auto& test : cases) {
        Fixture f;
        std::optional<Registry::Claim> first;
        switch (test.holder) {
        case Holder::nobody: break;
        case Holder::sameAssignment: first = f.registry.claim(1, f.profile, f.a, Policy::ifAvailable); break;
        case Holder::sameProfile: first = f.registry.claim(1, f.profile, f.b, Policy::ifAvailable); break;
        case Holder::otherProfile: first = f.registry.claim(1, f.other, f.a, Policy::ifAvailable); break;
        }
        auto before = f.state();
        // Asked before the claim, because a granted claim changes the owner. The list must predict
        // the outcome: window 1 is in it exactly when the claim is refused.
        auto unavailable = f.registry.unavailableWindowIDs(f.profile, f.a, test.policy);
        auto claim = f.registry.claim(1, f.profile, f.a, test.policy);
        // Holder and policy share one number: sameProfile is 2, so with a policy of value 1 the
        // trace reads 21.
        SCOPED_TRACE(static_cast<int>(test.holder) * 10 + static_cast<int>(test.policy));
        EXPECT_EQ(claim.has_value(), test.granted);
        EXPECT_EQ(unavailable.contains(1), !test.granted);
        if (!claim) {
            EXPECT_EQ(f.state(), before); // a refusal changes nothing
            continue;
        }
        EXPECT_TRUE(f.registry.isClaimValid(*claim));
        EXPECT_EQ(f.registry.windowID(f.profile, f.a), 1u);
        // A claim remembers whom it displaced, which rollback needs later. When the same
        // assignment claims again, the previous owner is that assignment itself.
        EXPECT_EQ(claim->previousOwner, first ? std::optional(first->assignment) : std::nullopt);
        if (first) {
            EXPECT_FALSE(f.registry.isClaimValid(*first)); // the newer claim replaces it
        }
    }
}

TEST(WorkspaceWindowIDRegistry, RollingBackATakeOverHandsTheWindowBack) {
    Fixture f;
    auto held = f.registry.claim(1, f.other, f.a, Policy::ifAvailable);
    auto taken = f.registry.claim(1, f.profile, f.a, Policy::takeOver);
    ASSERT_TRUE(held && taken);
    // The previous owner keeps its mapping while it loses ownership.
    EXPECT_EQ(f.registry.windowID(f.other, f.a), 1u);
    EXPECT_EQ(f.owner(1), (Registry::Assignment{f.profile, f.a}));

    f.registry.rollback(*taken);
    EXPECT_EQ(f.owner(1), (Registry::Assignment{f.other, f.a}));
    EXPECT_EQ(f.registry.windowID(f.profile, f.a), std::nullopt);
    // Handed back under a new claim identifier: neither older claim comes back to life.
    EXPECT_FALSE(f.registry.isClaimValid(*held));
    EXPECT_FALSE(f.registry.isClaimValid(*taken));

    // Without the previous owner's mapping on the window, nobody gets it back.
    Fixture g;
    g.registry.claim(1, g.other, g.a, Policy::ifAvailable);
    auto again = g.registry.claim(1, g.profile, g.a, Policy::takeOver);
    // Moves the previous owner's mapping from window 1 to window 2 after the take-over. Handing
    // window 1 back now would make it own a window it no longer maps to, so the rollback leaves
    // window 1 free.
    g.registry.replaceWindowIDs(g.other, {{g.a, 2}});
    g.registry.rollback(*again);
    EXPECT_EQ(g.owner(1), std::nullopt);
}

TEST(WorkspaceWindowIDRegistry, AClaimMovesOnlyFromTheWindowItsRecordedWindowStillOwns) {
    enum class Lost { nothing, takenOver, forgotten, released };
    for (auto lost : {Lost::nothing, Lost::takenOver, Lost::forgotten, Lost::released}) {
        SCOPED_TRACE(static_cast<int>(lost));
        Fixture f;
        f.registry.claim(1, f.profile, f.a, Policy::ifAvailable);
        std::optional<Registry::Claim> taker;
        if (lost == Lost::takenOver) {
            // Window a still maps to 1 but no longer owns it. A move that went by the mapping
            // would wrongly free window 1 and break the claim of b.
            taker = f.registry.claim(1, f.profile, f.b, Policy::takeOver);
        } else if (lost == Lost::forgotten) {
            // No scope is given, so the missing window 1 is forgotten together with its mapping
            // and owner.
            f.registry.reconcile({live(2, 10, launchA), live(3, 10, launchA)});
        } else if (lost == Lost::released) {
            f.registry.release(f.profile, f.a);
        }
        auto moved = f.registry.claim(2, f.profile, f.a, Policy::ifAvailable);
        ASSERT_TRUE(moved);
        // Filled in when window 1 was really given up by this move, so a later rollback has
        // something to return to. In the three lost cases there was nothing left to give up.
        EXPECT_EQ(moved->previousOwnedWindowID, lost == Lost::nothing ? std::optional<CGWindowID>(1) : std::nullopt);
        EXPECT_EQ(f.owner(2), (Registry::Assignment{f.profile, f.a}));
        if (taker) {
            // The window it lost stays with the one that took it, claim and all.
            EXPECT_EQ(f.owner(1), (Registry::Assignment{f.profile, f.b}));
            EXPECT_TRUE(f.registry.isClaimValid(*taker));
        } else {
            EXPECT_EQ(f.owner(1), std::nullopt);
        }
        // Moving on once more gives up the second window alone.
        auto again = f.registry.claim(3, f.profile, f.a, Policy::ifAvailable);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->previousOwnedWindowID, 2u);
        EXPECT_EQ(f.owner(2), std::nullopt);
        EXPECT_EQ(f.owner(1), taker ? std::optional(Registry::Assignment{f.profile, f.b}) : std::nullopt);
    }
}

TEST(WorkspaceWindowIDRegistry, RollingBackAMoveReturnsToTheEarlierWindowWhileItIsUnchanged) {
    enum class Meanwhile { nothing, identityChanged, ownedByAnother };
    for (auto meanwhile : {Meanwhile::nothing, Meanwhile::identityChanged, Meanwhile::ownedByAnother}) {
        Fixture f;
        f.registry.claim(1, f.profile, f.a, Policy::ifAvailable);
        auto moved = f.registry.claim(2, f.profile, f.a, Policy::ifAvailable);
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->previousOwnedWindowID, 1u);
        EXPECT_EQ(moved->previousMapping, 1u);
        EXPECT_EQ(f.owner(1), std::nullopt); // the move gives up the first window
        if (meanwhile == Meanwhile::identityChanged) {
            // Window 2 is not in this list, but the empty scope keeps it from being forgotten.
            // Otherwise the move would no longer hold and the rollback would have nothing to undo.
            f.registry.reconcile({live(1, 11, launchB)}, std::set<CGWindowID>{});
        } else if (meanwhile == Meanwhile::ownedByAnother) {
            // Possible even with ifAvailable, because the move has left window 1 without an owner.
            f.registry.claim(1, f.profile, f.b, Policy::ifAvailable);
        }
        f.registry.rollback(*moved);
        SCOPED_TRACE(static_cast<int>(meanwhile));
        EXPECT_EQ(f.owner(2), std::nullopt);
        switch (meanwhile) {
        case Meanwhile::nothing:
            EXPECT_EQ(f.registry.windowID(f.profile, f.a), 1u);
            EXPECT_EQ(f.owner(1), (Registry::Assignment{f.profile, f.a}));
            break;
        // Number 1 now belongs to another process, so returning to it would tie the recorded
        // window to a stranger's window.
        case Meanwhile::identityChanged:
            EXPECT_EQ(f.registry.windowID(f.profile, f.a), std::nullopt);
            EXPECT_EQ(f.owner(1), std::nullopt);
            break;
        // The mapping goes back to window 1, but ownership stays with b: a rollback restores what
        // was there without taking a window from its present owner.
        case Meanwhile::ownedByAnother:
            EXPECT_EQ(f.registry.windowID(f.profile, f.a), 1u);
            EXPECT_EQ(f.owner(1), (Registry::Assignment{f.profile, f.b}));
            break;
        }
    }
}

TEST(WorkspaceWindowIDRegistry, RollingBackAClaimThatNoLongerHoldsChangesNothing) {
    enum class Lost { claimedAgain, takenOver, released, forgotten };
    for (auto lost : {Lost::claimedAgain, Lost::takenOver, Lost::released, Lost::forgotten}) {
        Fixture f;
        auto claim = f.registry.claim(1, f.profile, f.a, Policy::ifAvailable);
        switch (lost) {
        // Even the same assignment gets a new claim identifier, so the older claim must not undo
        // the newer one.
        case Lost::claimedAgain: f.registry.claim(1, f.profile, f.a, Policy::ifAvailable); break;
        case Lost::takenOver: f.registry.claim(1, f.other, f.a, Policy::takeOver); break;
        case Lost::released: f.registry.release(f.profile, f.a); break;
        case Lost::forgotten: f.registry.reconcile({live(2, 10, launchA)}); break;
        }
        // Taken after the loss and before the rollback, so the comparison covers the whole state:
        // mappings, owners, claim identifiers and window identities.
        auto before = f.state();
        f.registry.rollback(*claim);
        EXPECT_EQ(f.state(), before) << static_cast<int>(lost);
    }
}

TEST(WorkspaceWindowIDRegistry, ReconcileForgetsWindowsThatAreGoneOrChangedHands) {
    Fixture f;
    f.registry.claim(1, f.profile, f.a, Policy::ifAvailable);
    f.registry.replaceWindowIDs(f.other, {{f.b, 2}, {f.c, 3}});

    // A new process behind window 1: everything about it goes before the new identity is kept.
    f.registry.reconcile({live(1, 10, launchB)}, std::set<CGWindowID>{});
    EXPECT_EQ(f.registry.windowID(f.profile, f.a), std::nullopt);
    EXPECT_EQ(f.owner(1), std::nullopt);
    EXPECT_EQ(f.state().identities.at(1), (Registry::WindowIdentity{10, WindowTools::ProcessStartTime::fromDate(launchB)}));
    // The empty scope forgot nothing else.
    EXPECT_EQ(f.registry.windowIDs(f.other).size(), 2u);

    // A scope limits what may be forgotten; without one everything not live goes.
    f.registry.reconcile({live(1, 10, launchB)}, std::set<CGWindowID>{3});
    EXPECT_EQ(f.registry.windowIDs(f.other), (std::map<UUID, CGWindowID>{{f.b, 2}}));
    // The identities go too, which is why the state equals a newly made one.
    f.registry.reconcile({});
    EXPECT_EQ(f.state(), Registry::State{});
}

TEST(WorkspaceWindowIDRegistry, ReplacingAMapKeepsUnchangedOwnershipAndReleasesTheRest) {
    Fixture f;
    f.registry.replaceWindowIDs(f.profile, {{f.a, 1}, {f.b, 2}});
    auto a = f.registry.claim(1, f.profile, f.a, Policy::ifAvailable);
    auto b = f.registry.claim(2, f.profile, f.b, Policy::ifAvailable);
    f.registry.replaceWindowIDs(f.other, {{f.a, 3}});

    // An identical map must not count as a change, or saving the same layout again would void both
    // claims.
    f.registry.replaceWindowIDs(f.profile, {{f.a, 1}, {f.b, 2}});
    EXPECT_TRUE(f.registry.isClaimValid(*a) && f.registry.isClaimValid(*b));

    // Window c maps to 3 while the other profile's a does too. Mappings may overlap between
    // profiles; ownership is what admits one holder.
    f.registry.replaceWindowIDs(f.profile, {{f.a, 1}, {f.c, 3}});
    EXPECT_TRUE(f.registry.isClaimValid(*a));
    EXPECT_FALSE(f.registry.isClaimValid(*b));
    EXPECT_EQ(f.owner(2), std::nullopt);
    EXPECT_EQ(f.registry.windowIDs(f.profile), (std::map<UUID, CGWindowID>{{f.a, 1}, {f.c, 3}}));
    EXPECT_EQ(f.registry.windowIDs(f.other), (std::map<UUID, CGWindowID>{{f.a, 3}})); // other profiles untouched

    // The form with live windows reconciles first: window 3 is gone.
    f.registry.replaceWindowIDs(f.profile, {{f.a, 1}}, {live(1, 10, launchA), live(2, 10, launchA)});
    EXPECT_EQ(f.registry.windowIDs(f.other), (std::map<UUID, CGWindowID>{}));
    EXPECT_TRUE(f.registry.isClaimValid(*a));

    // The set names what to keep. Recorded window a is not in it, so it loses its mapping and its
    // claim.
    f.registry.pruneAssignments(f.profile, {f.b});
    EXPECT_FALSE(f.registry.isClaimValid(*a));
    EXPECT_EQ(f.registry.windowIDs(f.profile), (std::map<UUID, CGWindowID>{}));
    // A profile the registry has never seen gives an empty answer, not an error.
    EXPECT_EQ(f.registry.windowID(UUID(), f.a), std::nullopt);
}

TEST(WorkspaceWindowIDRegistry, ReleaseWithAWindowOnlyWhenTheMappingStillNamesIt) {
    Fixture f;
    auto claim = f.registry.claim(1, f.profile, f.a, Policy::ifAvailable);
    // The mapping names window 1, so a late release meant for window 2 has no effect and the claim
    // survives.
    f.registry.release(f.profile, f.a, 2);
    EXPECT_TRUE(f.registry.isClaimValid(*claim));
    f.registry.release(f.profile, f.a, 1);
    EXPECT_FALSE(f.registry.isClaimValid(*claim));
    EXPECT_EQ(f.registry.windowID(f.profile, f.a), std::nullopt);
}

// Several steps in one hold of the lock: the operations inside never take it again, so nothing deadlocks and no
// other thread sees the state between the steps.
TEST(WorkspaceWindowIDRegistry, WithLockRunsSeveralStepsAsOne) {
    Fixture f;
    auto claim = f.registry.claim(1, f.profile, f.a, Policy::ifAvailable);
    // Checking and rolling back in one hold leaves no gap in which another thread could replace
    // the claim. The lambda's result is passed through to the caller.
    bool rolledBack = f.registry.withLock([&](Registry::Locked& locked) {
        if (!locked.isClaimValid(*claim)) {
            return false;
        }
        locked.rollback(*claim);
        return true;
    });
    EXPECT_TRUE(rolledBack);
    EXPECT_EQ(f.owner(1), std::nullopt);

    // Threads claiming, checking and rolling back at once never see a window owned without its claim identifier,
    // nor an assignment owning two windows.
    std::atomic<bool> broken = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // One identifier per thread, so an identifier seen twice among the owners means one
            // assignment with two windows. Threads 0 and 2 share one profile, 1 and 3 the other.
            UUID mine;
            for (int i = 0; i < 500; ++i) {
                // Steps through windows 1 to 3 with an offset per thread: at i = 1, thread 0 takes
                // window 2 and thread 1 takes window 3. With four threads on three windows,
                // take-overs are frequent.
                auto windowID = static_cast<CGWindowID>(1 + (i + t) % 3);
                if (auto granted = f.registry.claim(windowID, t % 2 ? f.profile : f.other, mine, Policy::takeOver);
                    granted && i % 2) {
                    f.registry.withLock([&](Registry::Locked& locked) {
                        // The lock was free between the claim and this point, so another thread
                        // may have taken the window already; the claim is checked again before the
                        // rollback.
                        if (locked.isClaimValid(*granted)) locked.rollback(*granted);
                    });
                }
                f.registry.withLock([&](Registry::Locked& locked) {
                    const auto& state = locked.state();
                    std::set<UUID> owners;
                    for (const auto& entry : state.ownerByWindowID) {
                        if (!state.claimIDByWindowID.contains(entry.first) ||
                            !owners.insert(entry.second.snapshotUUID).second) {
                            broken = true;
                        }
                    }
                    // The loop finds owners without a claim identifier; comparing the sizes finds
                    // the reverse, a claim identifier left behind without an owner.
                    if (state.claimIDByWindowID.size() != state.ownerByWindowID.size()) broken = true;
                });
            }
        });
    }
    // The threads use the fixture by reference, so they must end before the flag is read and the
    // fixture is destroyed.
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(broken);
}

using WorkspaceWindowIDRegistryOnAMac = WindowToolsTesting::SimulatedMac;

TEST_F(WorkspaceWindowIDRegistryOnAMac, ForgetProcessKeepsOnlyWindowsOfTheLaunchRunningNow) {
    auto pid = startProcess("editor", 1, true);
    auto started = WindowTools::processStartDate(pid);
    ASSERT_TRUE(started);
    Registry registry;
    UUID profile, a, b, c;
    // Three windows with one pid: the first has the launch running now, the second an older
    // launch, the third no known launch.
    registry.reconcile({live(1, pid, started), live(2, pid, launchA), live(3, pid, std::nullopt)});
    registry.replaceWindowIDs(profile, {{a, 1}, {b, 2}, {c, 3}});

    // A matching pid is not enough to stay. A different launch date and a missing one are treated
    // alike, so windows 2 and 3 go.
    registry.forgetProcess(pid);
    EXPECT_EQ(registry.windowIDs(profile), (std::map<UUID, CGWindowID>{{a, 1}}));

    machine->killProcess(pid);
    // With the process gone there is no running launch to match, so the same call now drops window
    // 1 too.
    registry.forgetProcess(pid);
    EXPECT_EQ(registry.windowIDs(profile), (std::map<UUID, CGWindowID>{}));
}

} // namespace WorkspaceWindowIDRegistryTests
