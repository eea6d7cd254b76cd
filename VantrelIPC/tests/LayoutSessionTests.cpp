#include "VantrelIPC/tests/LinkWorld.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

namespace LayoutSessionTests {

using namespace Concurrency;
using namespace LinkTesting;
using namespace ProtocolTestValues;

// The host ends a session on every exit path, but a cancelled task sends nothing, so an `endLayoutRestore`
// after a cancelled restore never leaves. The session still ends: the cancelled request, or the host closing
// the client, closes the connection, and the server ends its owner's session on close.
TEST(VantrelClient, ASessionWhoseTaskIsCancelledEndsInTheServiceExactlyOnce) {
    SocketFolder folder;
    auto later = uuid("88888888-0000-0000-0000-000000000000");
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder);
        co_await world.server->start();
        auto ended = [&world](const Foundation::UUID& id) {
            return world.service->count("end " + id.uuidString());
        };

        // Cancelled in the middle of a request.
        auto host = world.client();
        world.service->held.insert("applyLayout");
        auto restore = spawn(MainActor::shared(), [host]() -> Task<std::string> {
            co_await host->beginLayoutRestore(session);
            auto applied = co_await outcomeOf(host->applyLayout(layoutRestore()));
            // Every exit path ends the session; from a cancelled task this sends nothing.
            auto end = co_await outcomeOf(host->endLayoutRestore(session));
            co_return applied + " " + end;
        });
        co_await settle();
        CO_ASSERT_EQ(world.service->waiting("applyLayout"), 1u);
        restore.cancel();
        EXPECT_EQ(co_await restore.value(), "cancelled cancelled");
        EXPECT_FALSE(host->isConnected());
        world.service->release("applyLayout");
        co_await settle();
        EXPECT_EQ(ended(session), 1u);
        EXPECT_FALSE(world.server->restoreOwner());

        // Cancelled while idle, then closed by the host.
        auto second = world.client();
        auto idle = spawn(MainActor::shared(), [second, later]() -> Task<std::string> {
            co_await second->beginLayoutRestore(later);
            auto waited = co_await outcomeOf(Concurrency::sleep(seconds(3600)));
            auto end =
                co_await outcomeOf(second->endLayoutRestore(later)); // the exit path, from a cancelled task
            co_return waited + " " + end;
        });
        co_await settle();
        EXPECT_TRUE(world.server->restoreOwner());
        idle.cancel();
        EXPECT_EQ(co_await idle.value(), "cancelled cancelled");
        co_await settle();
        EXPECT_EQ(ended(later), 0u);
        EXPECT_TRUE(second->isConnected());
        second->close(); // as the host does when it lets the link go
        co_await settle();
        EXPECT_EQ(ended(later), 1u);

        // A new client begins one.
        auto third = world.client();
        co_await third->beginLayoutRestore(session);
        EXPECT_EQ(world.server->restoreOwner()->sessionID, session);
        co_await third->endLayoutRestore(session);
        EXPECT_EQ(ended(session), 2u);
        co_await world.finish();
    });
}

} // namespace LayoutSessionTests
