#include "Platform/Simulator/Viewer/HostEventLoopActivity.hpp"

#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace HostEventLoopActivityTests {

using Concurrency::Runtime;
using Simulator::HostEventLoopActivity;

// Posts itself an event on each delivery until `left` runs out, as a layout pass posts the next one up the tree.
class Chain final : public QObject {
public:
    explicit Chain(int links) : left(links) {}
    int left;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) {
            return QObject::event(event);
        }
        if (--left > 0) {
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        }
        return true;
    }
};

// One pass of the loop: what was posted before it is delivered, what that posts waits for the next.
void pass() { QCoreApplication::sendPostedEvents(); }

TEST(HostEventLoopActivity, TheLoopCountsAsBusyUntilAPassDeliversNothingButTheProbe) {
    TestSupport::qtApplication();
    pass();
    HostEventLoopActivity activity;
    auto before = Runtime::activityCount();
    Chain chain(4);
    QCoreApplication::postEvent(&chain, new QEvent(QEvent::User));
    int passes = 0;
    while (chain.left > 0 && passes < 10) {
        pass();
        ++passes;
        EXPECT_TRUE(activity.isHolding()) << "pass " << passes;
        EXPECT_EQ(Runtime::activityCount(), before + 1) << "pass " << passes;
    }
    EXPECT_EQ(passes, 4);
    // The probe reposted after the last link comes back alone.
    pass();
    EXPECT_FALSE(activity.isHolding());
    EXPECT_EQ(Runtime::activityCount(), before);
    // Quiet stays quiet: nothing is posted once the loop has no work.
    pass();
    EXPECT_EQ(Runtime::activityCount(), before);
}

TEST(HostEventLoopActivity, ABlockingWaitOnTheMainThreadLetsTheHoldGoAndTheEndReleasesIt) {
    TestSupport::qtApplication();
    pass();
    auto before = Runtime::activityCount();
    {
        HostEventLoopActivity activity;
        Chain chain(1);
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&chain, &event);
        ASSERT_TRUE(activity.isHolding());
        EXPECT_EQ(Runtime::activityCount(), before + 1);
        {
            // A semaphore or a synchronous dispatch would block here: virtual time may move to its deadline.
            Concurrency::BlockingScope blocked;
            EXPECT_EQ(Runtime::activityCount(), before);
        }
        EXPECT_EQ(Runtime::activityCount(), before + 1);
    }
    EXPECT_EQ(Runtime::activityCount(), before);
    pass();
    EXPECT_EQ(Runtime::activityCount(), before);
}

} // namespace HostEventLoopActivityTests
