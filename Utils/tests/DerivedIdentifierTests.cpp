#include "Utils/Identifiers/UUID+Derived.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace DerivedIdentifierTests {

using Foundation::UUID;

namespace {
UUID parsed(const char* text) {
    auto uuid = UUID::fromString(text);
    EXPECT_TRUE(uuid.has_value()) << text;
    return uuid.value_or(Utils::zeroUUID);
}
} // namespace

TEST(UUIDDerived, NameBasedIsTheMarkedSHA256OfNamespaceBarName) {
    struct Case {
        const char* name;
        const char* nameSpace;
        const char* expected;
    };
    // Known values of SHA-256("namespace|name"), first 16 bytes, version 5 and variant bits set.
    const Case cases[] = {
        {"name", "ns", "768CB5C8-55E7-5C91-A24C-367220ADFC83"},
        {"", "", "CBE5CFDF-7C21-58A9-83D7-8EF1D684F3AF"}, // the one-character text "|"
        {"c", "a|b", "A52DD81B-FD5E-5E66-996B-9F598382F6CB"},
        {"b|c", "a",
         "A52DD81B-FD5E-5E66-996B-9F598382F6CB"}, // no escaping: the same text, the same identifier
    };
    for (const auto& test : cases) {
        auto uuid = Utils::nameBased(test.name, test.nameSpace);
        EXPECT_EQ(uuid.uuidString(), test.expected) << test.nameSpace << " | " << test.name;
        EXPECT_EQ(Utils::nameBased(test.name, test.nameSpace), uuid);
    }
    EXPECT_NE(Utils::nameBased("name", "ns"), Utils::nameBased("ns", "name"));
}

TEST(UUIDDerived, NameBasedAlwaysCarriesVersionFiveAndTheVariantAndIsNeverZero) {
    for (int i = 0; i < 200; ++i) {
        auto text = Utils::nameBased("window-" + std::to_string(i), "profile").uuidString();
        EXPECT_EQ(text[14], '5') << text; // the 13th hexadecimal digit
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text; // the 17th
        EXPECT_FALSE(Utils::isZero(Utils::nameBased("window-" + std::to_string(i), "profile")));
    }
}

TEST(UUIDDerived, ZeroIsAllZeroBytes) {
    EXPECT_EQ(Utils::zeroUUID.uuidString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(Utils::isZero(Utils::zeroUUID));
    EXPECT_TRUE(Utils::isZero(parsed("00000000-0000-0000-0000-000000000000")));
    EXPECT_FALSE(Utils::isZero(parsed("00000000-0000-0000-0000-000000000001")));
}

TEST(UUIDDerived, AdvancedAddsAsOneBigEndianNumberAndWraps) {
    struct Case {
        const char* start;
        std::uint64_t amount;
        const char* expected;
    };
    constexpr auto maximum = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {"12345678-9ABC-5DEF-8123-4567890ABCFF", 1, "12345678-9ABC-5DEF-8123-4567890ABD00"},
        {"12345678-9ABC-5DEF-8123-4567890ABCDE", 0, "12345678-9ABC-5DEF-8123-4567890ABCDE"},
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", 1, "00000000-0000-0000-0000-000000000000"},
        {"00000000-0000-0000-FFFF-FFFFFFFFFFFF", 1, "00000000-0000-0001-0000-000000000000"},
        {"00000000-0000-0000-0000-000000000000", maximum, "00000000-0000-0000-FFFF-FFFFFFFFFFFF"},
        {"00000000-0000-0000-0000-000000000001", maximum, "00000000-0000-0001-0000-000000000000"},
        // The version and variant bits change like any other when a carry reaches them.
        {"00000000-0000-50FF-FFFF-FFFFFFFFFFFF", 1, "00000000-0000-5100-0000-000000000000"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Utils::advanced(parsed(test.start), test.amount).uuidString(), test.expected)
            << test.start << " + " << test.amount;
    }
}

} // namespace DerivedIdentifierTests
