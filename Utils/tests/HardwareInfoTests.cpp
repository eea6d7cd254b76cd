#include "Platform/Simulator/Machine.hpp"
#include "Utils/Hardware/HardwareInfo.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace HardwareInfoTests {

using Utils::HardwareInfo;

namespace {

// A lookup that answers `first` for the length query and `second` (with its bytes) for the value query.
struct FakeSysctl {
    int firstResult = 0;
    std::size_t firstLength = 0;
    int secondResult = 0;
    std::string bytes;
    int calls = 0;

    HardwareInfo::SysctlByName function() {
        return [this](const char* name, void* value, std::size_t* length, const void*, std::size_t) {
            ++calls;
            EXPECT_STREQ(name, "hw.model");
            if (value == nullptr) {
                *length = firstLength;
                return firstResult;
            }
            if (secondResult == 0) {
                std::size_t count = std::min(*length, bytes.size());
                std::memcpy(value, bytes.data(), count);
                *length = count;
            }
            return secondResult;
        };
    }
};

std::shared_ptr<Simulator::Machine> machineWithHardware(const std::string& model, const std::string& uuid) {
    auto machine = Simulator::Machine::make(Simulator::Machine::Options{std::nullopt, false, {}});
    machine->setHardware(Simulator::Machine::Hardware{model, uuid, "C02TEST0000Q"});
    return machine;
}

} // namespace

TEST(HardwareInfo, DeviceModelTakesTheBytesUpToTheFirstZero) {
    struct Case {
        const char* what;
        FakeSysctl sysctl;
        std::optional<std::string> expected;
    };
    Case cases[] = {
        {"terminated", {0, 15, 0, std::string("MacBookPro18,3\0", 15)}, "MacBookPro18,3"},
        {"no terminator", {0, 7, 0, "Mac14,2"}, "Mac14,2"},
        {"starts with zero", {0, 4, 0, std::string("\0abc", 4)}, ""},
        {"invalid UTF-8", {0, 4, 0, std::string("M\xFFz\0", 4)}, "M\xEF\xBF\xBDz"},
        {"failing length query", {-1, 15, 0, "never read"}, std::nullopt},
        {"zero length", {0, 0, 0, ""}, std::nullopt},
        {"failing value query", {0, 15, -1, ""}, std::nullopt},
    };
    for (auto& test : cases) {
        EXPECT_EQ(HardwareInfo::readDeviceModel(test.sysctl.function()), test.expected) << test.what;
    }
    EXPECT_EQ(cases[4].sysctl.calls, 1) << "a failed length query is not followed by a value query";
}

TEST(HardwareInfo, FingerprintIsTheSHA256OfTheLowerCasedUUID) {
    // SHA-256("abc").
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(HardwareInfo::fingerprint("abc"), abc);
    EXPECT_EQ(HardwareInfo::fingerprint("ABC"), abc);

    auto upper = machineWithHardware("Mac14,2", "6E1B4F0C-2A8D-4B7E-9C31-5D2F8A0B7C64");
    auto lower = machineWithHardware("Mac14,2", "6e1b4f0c-2a8d-4b7e-9c31-5d2f8a0b7c64");
    std::optional<std::string> fromUpper;
    {
        Simulator::Machine::Installation installation(upper);
        fromUpper = HardwareInfo::readMachineFingerprint();
    }
    Simulator::Machine::Installation installation(lower);
    ASSERT_TRUE(fromUpper);
    EXPECT_EQ(HardwareInfo::readMachineFingerprint(), fromUpper);
    EXPECT_EQ(fromUpper->size(), 64u);
    EXPECT_EQ(fromUpper->find_first_not_of("0123456789abcdef"), std::string::npos);

    lower->setHardware(Simulator::Machine::Hardware{"Mac14,2", "", ""});
    EXPECT_EQ(HardwareInfo::readMachineFingerprint(), std::nullopt);
}

TEST(HardwareInfo, ValuesAreComputedOnceAndKept) {
    auto machine = machineWithHardware("Mac14,2", "6E1B4F0C-2A8D-4B7E-9C31-5D2F8A0B7C64");
    Simulator::Machine::Installation installation(machine);
    const auto model = HardwareInfo::deviceModel();
    const auto fingerprint = HardwareInfo::machineFingerprint();
    EXPECT_EQ(model, "Mac14,2");
    EXPECT_EQ(fingerprint, HardwareInfo::fingerprint("6E1B4F0C-2A8D-4B7E-9C31-5D2F8A0B7C64"));

    machine->setHardware(Simulator::Machine::Hardware{"Mac15,3", "", ""});
    EXPECT_EQ(HardwareInfo::deviceModel(), model);
    EXPECT_EQ(HardwareInfo::machineFingerprint(), fingerprint);
}

} // namespace HardwareInfoTests
