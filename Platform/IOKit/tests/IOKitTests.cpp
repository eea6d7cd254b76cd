/*
 * Checks registry lookups against a simulated machine: the platform expert is found by class name,
 * its UUID property matches the installed hardware record, and lookups that find nothing come back
 * empty.
 */
#include "Platform/IOKit/IOKitLib.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <gtest/gtest.h>

namespace IOKitTests {

TEST(IOKitLib, ThePlatformExpertAnswersTheMachinesHardwareFacts) {
    auto machine = Simulator::Machine::make();
    Simulator::Machine::Installation installation(machine);
    auto service = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("IOPlatformExpertDevice"));
    ASSERT_NE(service, IO_OBJECT_NULL);
    auto uuid = IORegistryEntryCreateCFProperty(service, "IOPlatformUUID", nullptr, 0);
    ASSERT_TRUE(uuid);
    EXPECT_EQ(*uuid->getIf<std::string>(), machine->hardware().platformUUID);
    // A property the service lacks, a class with no matching service and a null entry each have to
    // give an empty result.
    EXPECT_FALSE(IORegistryEntryCreateCFProperty(service, "IOUnknown", nullptr, 0));
    EXPECT_EQ(IOObjectRelease(service), KERN_SUCCESS);
    EXPECT_EQ(IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("IODisplayConnect")), IO_OBJECT_NULL);
    EXPECT_FALSE(IORegistryEntryCreateCFProperty(IO_OBJECT_NULL, "IOPlatformUUID", nullptr, 0));

    // The record is copied, changed and set back. The next query has to return the new UUID, so a
    // value remembered from the first lookup would fail here.
    auto hardware = machine->hardware();
    hardware.platformUUID = "00000000-1111-2222-3333-444444444444";
    machine->setHardware(hardware);
    EXPECT_EQ(*IORegistryEntryCreateCFProperty(service, "IOPlatformUUID", nullptr, 0)->getIf<std::string>(),
              "00000000-1111-2222-3333-444444444444");
}

} // namespace IOKitTests
