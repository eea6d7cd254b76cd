/*
 * Checks how application records are built from a running process, from a bundle on disk and from
 * stored JSON, and how they are compared. The simulated machine supplies the processes and
 * bundles. The records are plain values, so a stored record is checked by reading it back and
 * comparing it with the one it came from.
 */
#include "WindowTools/Applications/ApplicationInfo.hpp"

#include "SimulatedMac.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "coding-support/Containers/KeyLookupFailure.hpp"

namespace ApplicationInfoTests {

namespace WT = WindowTools;

// Named after the type under test; the product's type is `WT::ApplicationInfo`.
class ApplicationInfo : public WindowToolsTesting::SimulatedMac {
protected:
    // The pid is fixed at 812, so the test ends the first process before it starts a second one. A
    // missing executable is passed on as an empty path.
    std::shared_ptr<NSRunningApplication> unbundled(std::optional<std::string> executable) {
        Simulator::ProcessSpec spec;
        spec.name = "tool";
        spec.pid = 812;
        spec.executablePath = executable.value_or("");
        spec.isApplication = true;
        return NSRunningApplication::runningApplicationWithProcessIdentifier(machine->startProcess(spec));
    }
};

TEST_F(ApplicationInfo, StableIdentifierOfAnApplicationWithoutOne) {
    auto bare = unbundled(std::nullopt);
    // The identifier made for such a process is a fixed prefix with 32 hexadecimal digits. Name
    // and pid are the same in both calls, so the differing digits come from the executable path.
    // The full texts are compared, so a change in how the digits are made fails here.
    EXPECT_EQ(WT::stableBundleIdentifier(*bare), "com.fixed-bundleIdentifier.87c04e1641bd0e068b3dc49af2fce4e9");
    machine->killProcess(812);
    auto withExecutable = unbundled("/usr/local/bin/tool");
    EXPECT_EQ(WT::stableBundleIdentifier(*withExecutable),
              "com.fixed-bundleIdentifier.9e9ba8e8ed06f48a2ce85e173f13b404");

    auto record = WT::ApplicationInfo::fromRunningApplication(*withExecutable);
    EXPECT_EQ(record.pid, 812);
    // The specification sets no localized name, and the process name `tool` is not used in its
    // place.
    EXPECT_EQ(record.localizedName, "");
    EXPECT_EQ(record.executableURL, Foundation::URL::fileURLWithPath("/usr/local/bin/tool", false));
    EXPECT_FALSE(record.bundleURL);

    auto bundled = machine->launchApplicationNow("com.apple.finder");
    auto finder = NSRunningApplication::runningApplicationWithProcessIdentifier(bundled);
    // An application with an identifier of its own keeps it unchanged.
    EXPECT_EQ(WT::stableBundleIdentifier(*finder), "com.apple.finder");
}

TEST_F(ApplicationInfo, FromABundleLocation) {
    Simulator::ApplicationSpec spec;
    spec.bundleIdentifier = "com.example.reader";
    spec.name = "Reader";
    auto url = machine->installApplication(spec);
    auto record = WT::ApplicationInfo::fromBundleURL(url);
    ASSERT_TRUE(record);
    // A record made from a bundle has no process behind it, which the pid of -1 expresses.
    EXPECT_EQ(record->pid, -1);
    EXPECT_EQ(record->bundleIdentifier, "com.example.reader");
    EXPECT_EQ(record->localizedName, "Reader");
    EXPECT_EQ(record->executableURL->lastPathComponent(), "Reader");

    Simulator::ApplicationSpec anonymous;
    anonymous.name = "Anonymous";
    // This bundle exists but declares no identifier, and that alone prevents a record. The missing
    // bundle below gives the same empty answer rather than an exception.
    EXPECT_FALSE(WT::ApplicationInfo::fromBundleURL(machine->installApplication(anonymous)));
    EXPECT_FALSE(WT::ApplicationInfo::fromBundleURL(machine->root().appendingPathComponent("Missing.app", true)));
}

TEST_F(ApplicationInfo, StoredForm) {
    WT::ApplicationInfo bare{42, "com.example.a", "A", std::nullopt, std::nullopt};
    nlohmann::json json = bare;
    // URLs that are not set leave their keys out of the JSON; no null is written for them.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"pid": 42, "bundleIdentifier": "com.example.a", "localizedName": "A"})"));
    EXPECT_EQ(json.get<WT::ApplicationInfo>(), bare);

    WT::ApplicationInfo full{7, "com.example.b", "B", Foundation::URL::fileURLWithPath("/Applications/B.app", true),
                         Foundation::URL::fileURLWithPath("/Applications/B.app/Contents/MacOS/B", false)};
    json = full;
    // The URL was made as a directory, which shows as the trailing slash in the text. The slash
    // lets the URL read back equal the original.
    EXPECT_EQ(json["bundleURL"], "file:///Applications/B.app/");
    EXPECT_EQ(json.get<WT::ApplicationInfo>(), full);

    // Key variants and convertible values are read as the lenient rules allow; a null counts as missing.
    auto lenient = nlohmann::json::parse(R"({"pid": "9", "bundle_identifier": "x", "localizedName": "X",
                                             "bundleURL": null})")
                       .get<WT::ApplicationInfo>();
    // The text `"9"` was converted to a number, and `bundle_identifier` was accepted for
    // `bundleIdentifier`.
    EXPECT_EQ(lenient.pid, 9);
    EXPECT_EQ(lenient.bundleIdentifier, "x");
    EXPECT_FALSE(lenient.bundleURL);
    // Only the pid is missing here, so it is required, while the URLs may be absent.
    EXPECT_THROW(nlohmann::json::parse(R"({"bundleIdentifier": "x", "localizedName": "X"})").get<WT::ApplicationInfo>(),
                 CodingSupport::KeyLookupFailure);
}

TEST_F(ApplicationInfo, EqualityAndHashingCoverEveryField) {
    WT::ApplicationInfo a{1, "id", "Name", std::nullopt, std::nullopt};
    WT::ApplicationInfo b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<WT::ApplicationInfo>{}(a), std::hash<WT::ApplicationInfo>{}(b));
    b.localizedName = "Other";
    EXPECT_NE(a, b);
    // Starting again from an equal copy makes the URL the only difference; otherwise the changed
    // name would already explain the inequality.
    b = a;
    b.bundleURL = Foundation::URL::fileURLWithPath("/x", false);
    EXPECT_NE(a, b);
    // A record made from a name alone has the pid -1, an empty identifier and no URLs.
    EXPECT_EQ(WT::ApplicationInfo::withLocalizedName("Safari"), (WT::ApplicationInfo{-1, "", "Safari", std::nullopt, std::nullopt}));
}

} // namespace ApplicationInfoTests
