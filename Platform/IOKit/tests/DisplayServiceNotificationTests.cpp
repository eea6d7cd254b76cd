/*
 * Drives the display service notifications through the IOKit calls while a simulated machine
 * connects, changes and unplugs displays. The fixture installs a fresh machine with one display
 * and attaches one port to a dispatch queue. The C callbacks receive the fixture's Recorder as
 * refCon and log what they see on that queue. A test changes the machine, waits for the queue to
 * catch up, and then takes the log to compare the order of events. An iterator must be drained
 * before its callback can come, so tests drain a new iterator when they want to hear from it.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/IOKit/IOKitLib.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace DisplayServiceNotificationTests {

namespace {

// What the callbacks saw, in order, and on which queue.
struct Recorder {
    // Callbacks write on the dispatch queue while the test body reads and drains on its own
    // thread, so both sides take this lock.
    std::mutex mutex;
    std::vector<std::string> events;
    // Registry entry IDs in the order they were drained, whether by a callback or by the test
    // body. It is not cleared between steps, so the expected sizes are running totals.
    std::vector<std::uint64_t> drained;
    // When false, matched logs its call but leaves the iterator full, which holds back further
    // calls until the test drains it.
    bool drains = true;
    bool offQueue = false;
    Foundation::DispatchQueue* queue = nullptr;
    // Whether the window server still listed the display when a message arrived.
    Simulator::DisplayID watched = 0;
    std::vector<bool> displayListed;

    void add(std::string event) {
        std::lock_guard lock(mutex);
        // Once set, the flag stays set, so a single check at the end of a test covers all the
        // callbacks before it.
        offQueue = offQueue || !queue->isCurrent();
        events.push_back(std::move(event));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        // Emptying the log here means each comparison sees only the events since the previous one.
        return std::exchange(events, {});
    }
};

std::uint64_t entryID(io_object_t object) {
    std::uint64_t id = 0;
    EXPECT_EQ(IORegistryEntryGetRegistryEntryID(object, &id), KERN_SUCCESS);
    return id;
}

void drain(Recorder& recorder, io_iterator_t iterator) {
    // The loop stops at IO_OBJECT_NULL, which is zero. Reading that far is what lets the iterator
    // call back again, so stopping at the last service would not be enough.
    while (io_object_t service = IOIteratorNext(iterator)) {
        auto id = entryID(service);
        {
            // The lock covers only the append, and the registry calls are made without it.
            std::lock_guard lock(recorder.mutex);
            recorder.drained.push_back(id);
        }
        IOObjectRelease(service);
    }
}

void matched(void* refCon, io_iterator_t iterator) {
    auto& recorder = *static_cast<Recorder*>(refCon);
    recorder.add("matched");
    if (recorder.drains) {
        drain(recorder, iterator);
    }
}

// Unlike matched, this drains whatever the recorder's drains flag says.
void terminated(void* refCon, io_iterator_t iterator) {
    auto& recorder = *static_cast<Recorder*>(refCon);
    recorder.add("terminated");
    drain(recorder, iterator);
}

void interest(void* refCon, io_service_t service, std::uint32_t message, void*) {
    auto& recorder = *static_cast<Recorder*>(refCon);
    recorder.add(message == kIOMessageServiceIsTerminated ? "interest:terminated" : "interest:changed");
    // The service handle must still lead to an entry ID even when the message says that the
    // service is gone.
    EXPECT_NE(entryID(service), 0u);
    // Zero means that no display is being watched, so tests that leave it alone record no
    // listings.
    if (recorder.watched != 0) {
        std::lock_guard lock(recorder.mutex);
        recorder.displayListed.push_back(
            Simulator::Machine::current()->display(recorder.watched).has_value());
    }
}

Simulator::DisplaySpec displaySpec(const std::string& uuid, double x) {
    // Displays differ only in identifier and horizontal position. Each is 1440 wide, so the tests
    // step x by 1440 to set them side by side: 0, 1440, 2880 and so on.
    Simulator::DisplaySpec spec;
    spec.uuid = uuid;
    spec.bounds = CGRectMake(x, 0, 1440, 900);
    return spec;
}

class DisplayServiceNotifications : public ::testing::Test {
protected:
    // The machine has to be installed before the port is made, because IONotificationPortCreate
    // uses the current machine. DISPLAY-A is connected before a test can watch anything, so a
    // first-match iterator already holds its service.
    DisplayServiceNotifications() : installation(machine) {
        machine->connectDisplay(displaySpec("DISPLAY-A", 0));
        recorder.queue = &queue;
        port = IONotificationPortCreate(kIOMainPortDefault);
        IONotificationPortSetDispatchQueue(port, &queue);
    }
    ~DisplayServiceNotifications() override {
        // Calls already queued hold a pointer to the recorder, so they are run first. Detaching
        // the queue then stops new deliveries before the port is destroyed.
        flush();
        IONotificationPortSetDispatchQueue(port, nullptr);
        IONotificationPortDestroy(port);
    }

    // Everything the port has handed to the queue so far has run.
    void flush() {
        // The empty block runs after the blocks queued ahead of it, and sync returns only when it
        // has run.
        queue.sync([] {});
    }

    // The iterator is returned undrained, so the callback stays silent until the test has read it
    // to the end.
    io_iterator_t watch(const char* className, const char* type, IOServiceMatchingCallback callback) {
        io_iterator_t iterator = IO_OBJECT_NULL;
        EXPECT_EQ(IOServiceAddMatchingNotification(port, type, IOServiceMatching(className), callback,
                                                   &recorder, &iterator),
                  KERN_SUCCESS);
        return iterator;
    }

    std::shared_ptr<Simulator::Machine> machine = Simulator::Machine::make();
    // Declared after the machine because it is built from it, and members are initialized in the
    // order of their declaration.
    Simulator::Machine::Installation installation;
    Foundation::DispatchQueue queue{"test.display-services"};
    Recorder recorder;
    IONotificationPortRef port = nullptr;
};

} // namespace

TEST_F(DisplayServiceNotifications, AFirstMatchIteratorStartsWithTheServicesPresentAndCallsBackOnceDrained) {
    auto iterator = watch("IODisplayConnect", kIOFirstMatchNotification, matched);
    // This first drain yields the service of DISPLAY-A and readies the iterator for the next
    // connection.
    drain(recorder, iterator);
    ASSERT_EQ(recorder.drained.size(), 1u);
    auto existing = recorder.drained.front();

    machine->connectDisplay(displaySpec("DISPLAY-B", 1440));
    flush();
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"matched"});
    ASSERT_EQ(recorder.drained.size(), 2u);
    EXPECT_NE(recorder.drained[1], existing);
    EXPECT_FALSE(recorder.offQueue);

    // Not drained: the next services wait in the iterator, with no further call until it is drained.
    recorder.drains = false;
    machine->connectDisplay(displaySpec("DISPLAY-C", 2880));
    machine->connectDisplay(displaySpec("DISPLAY-D", 4320));
    flush();
    // Two displays were connected but one call is expected: the first call leaves the iterator
    // undrained, so the other service only joins it.
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"matched"});
    drain(recorder, iterator);
    // DISPLAY-A and DISPLAY-B gave two entries earlier, and the two services left waiting bring
    // the total to four.
    EXPECT_EQ(recorder.drained.size(), 4u);
    recorder.drains = true;
    machine->connectDisplay(displaySpec("DISPLAY-E", 5760));
    flush();
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"matched"});

    // A released iterator calls no more.
    EXPECT_EQ(IOObjectRelease(iterator), KERN_SUCCESS);
    EXPECT_EQ(IOObjectRelease(iterator), kIOReturnNotFound);
    machine->connectDisplay(displaySpec("DISPLAY-F", 7200));
    flush();
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(machine->displayBus().objectCount(), 1u) << "only the port is left";
}

TEST_F(DisplayServiceNotifications, AnUnplugSendsTheServicesMessagesBeforeTheirTermination) {
    auto b = machine->connectDisplay(displaySpec("DISPLAY-B", 1440));
    auto terminations = watch("AppleDisplay", kIOTerminatedNotification, terminated);
    // Nothing has been unplugged, so there is nothing to read, but without this drain the later
    // termination would not be reported.
    drain(recorder, terminations);
    EXPECT_TRUE(recorder.drained.empty());

    auto matches = watch("AppleDisplay", kIOFirstMatchNotification, matched);
    std::vector<io_object_t> interests;
    // Reading to the end also readies this iterator. The interest notifications stay in force
    // after the service handles are released, as the messages below show.
    while (io_object_t service = IOIteratorNext(matches)) {
        io_object_t notification = IO_OBJECT_NULL;
        EXPECT_EQ(IOServiceAddInterestNotification(port, service, kIOGeneralInterest, interest, &recorder,
                                                   &notification),
                  KERN_SUCCESS);
        interests.push_back(notification);
        IOObjectRelease(service);
    }
    ASSERT_EQ(interests.size(), 2u);

    // Both displays have an interest notification, but only the one whose mode changed may report,
    // so a single event is expected.
    machine->setDisplayMode(b, Simulator::DisplayMode{30, 1, 0x3});
    flush();
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"interest:changed"});

    machine->disconnectDisplay(b);
    flush();
    // The interest message has to come before the termination iterator fires, so that a client
    // hears from the service itself first.
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"interest:terminated", "terminated"}));
    ASSERT_EQ(recorder.drained.size(), 1u);
    // The bus still answers for the display after the unplug, and its last service is the one that
    // the AppleDisplay iterator yielded.
    EXPECT_EQ(recorder.drained.front(), machine->displayBus().services(b).back().entryID);
    EXPECT_FALSE(recorder.offQueue);

    for (auto notification : interests) {
        EXPECT_EQ(IOObjectRelease(notification), KERN_SUCCESS);
    }
    IOObjectRelease(matches);
    IOObjectRelease(terminations);
    // The interest notifications and both iterators have been released, which leaves the port as
    // the one object on the bus.
    EXPECT_EQ(machine->displayBus().objectCount(), 1u);
}

// On a Mac the services go before the window server moves anything: a callback still sees the old layout.
TEST_F(DisplayServiceNotifications, WithHardwareFirstTheMessagesArriveWhileTheDisplayIsStillListed) {
    Concurrency::TestRuntime::run([&]() -> Concurrency::Task<void> {
        auto b = machine->connectDisplay(displaySpec("DISPLAY-B", 1440));
        recorder.watched = b;
        auto matches = watch("IOFramebuffer", kIOFirstMatchNotification, matched);
        io_object_t service = IOIteratorNext(matches);
        // The services come in the order in which the displays were connected, so the second one
        // belongs to the display that is about to be unplugged.
        io_object_t service2 = IOIteratorNext(matches);
        io_object_t notification = IO_OBJECT_NULL;
        EXPECT_EQ(IOServiceAddInterestNotification(port, service2, kIOGeneralInterest, interest, &recorder,
                                                   &notification),
                  KERN_SUCCESS);
        machine->setDisplayHardwareBehaviour({Concurrency::milliseconds(100), false});
        machine->disconnectDisplay(b);
        // The wait of 200 milliseconds outlasts the 100 set above. Afterwards the display is gone
        // from the machine, although the message that came in between still found it listed.
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        EXPECT_EQ(recorder.take(), std::vector<std::string>{"interest:terminated"});
        EXPECT_EQ(recorder.displayListed, std::vector<bool>{true});
        EXPECT_FALSE(machine->display(b));
        for (auto object : {service, service2, notification, matches}) {
            IOObjectRelease(object);
        }
    });
}

TEST_F(DisplayServiceNotifications, PortsAndRegistrationsFailWhenAsked) {
    // The fixture has already made its own port, so this failure falls on the next one and leaves
    // the fixture's port working.
    machine->displayBus().failNextPortCreation();
    EXPECT_EQ(IONotificationPortCreate(kIOMainPortDefault), nullptr);

    machine->displayBus().failNextMatchingNotification("IOFramebuffer",
                                                       Simulator::DisplayBus::Matching::terminated);
    io_iterator_t iterator = IO_OBJECT_NULL;
    EXPECT_EQ(IOServiceAddMatchingNotification(port, kIOTerminatedNotification,
                                               IOServiceMatching("IOFramebuffer"), terminated, &recorder,
                                               &iterator),
              kIOReturnNoResources);
    EXPECT_EQ(iterator, IO_OBJECT_NULL);
    // An unknown notification type is turned down before the bus is asked, hence a bad argument
    // here and not the lack of resources seen above.
    EXPECT_EQ(IOServiceAddMatchingNotification(port, "IOServiceNeverHeardOf",
                                               IOServiceMatching("IOFramebuffer"), terminated, &recorder,
                                               &iterator),
              kIOReturnBadArgument);
    auto matches = watch("IOFramebuffer", kIOFirstMatchNotification, matched);
    io_object_t service = IOIteratorNext(matches);
    ASSERT_NE(service, IO_OBJECT_NULL);
    // The failure is tied to the service's entry ID, so it is not used up by a registration on
    // another service.
    machine->displayBus().failNextInterestNotification(entryID(service));
    io_object_t notification = IO_OBJECT_NULL;
    EXPECT_EQ(IOServiceAddInterestNotification(port, service, kIOGeneralInterest, interest, &recorder,
                                               &notification),
              kIOReturnNoResources);
    // The same call now succeeds, because the requested failure applied to one attempt only. The
    // count of one below shows that the failed attempt left no registration behind.
    EXPECT_EQ(IOServiceAddInterestNotification(port, service, kIOGeneralInterest, interest, &recorder,
                                               &notification),
              KERN_SUCCESS);
    EXPECT_EQ(machine->displayBus().interestNotificationCount(), 1u);
    for (auto object : {service, notification, matches}) {
        IOObjectRelease(object);
    }
}

} // namespace DisplayServiceNotificationTests
