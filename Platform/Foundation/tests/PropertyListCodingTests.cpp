/*
 * Checks that property lists survive the way between bytes, generic values and typed records, in
 * both the XML and the binary form. The sample record supplies its own decode and encode
 * functions, which the decoder and encoder call, and errors on that way carry a kind and a path to
 * the failing place. The last test covers the lookup of bundles by identifier, which goes through
 * a locator function installed for the whole process and therefore has to be uninstalled again.
 */
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Coding/PropertyListDecoder.hpp"
#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace PropertyListCodingTests {

namespace {

using Foundation::Data;
using Foundation::DecodingError;
using Foundation::PropertyListDecoder;
using Foundation::PropertyListEncoder;
using Foundation::PropertyListFormat;
using Foundation::PropertyListNode;
using Foundation::PropertyListValue;

// A small record with one required, one optional and one checked field.
struct PlistSampleRecord {
    std::string name;
    std::vector<std::int64_t> indexes;
    std::optional<std::string> note;

    // The two plain decode calls throw when their key is missing, while decodeIfPresent gives
    // nullopt. Fields are read in the order written, so a missing name is reported before anything
    // about the indexes.
    static PlistSampleRecord decodePropertyList(const PropertyListNode& node) {
        PlistSampleRecord record{node.decode<std::string>("name"), node.decode<std::vector<std::int64_t>>("indexes"),
                                 node.decodeIfPresent<std::string>("note")};
        if (record.name.empty()) {
            // Reporting through the child node puts "name" into the error's path. Reporting on the
            // record's own node would leave that path empty.
            node["name"].dataCorrupted("An empty name.");
        }
        return record;
    }
    PropertyListValue encodePropertyList() const {
        PropertyListValue::Dictionary entries{{"name", name},
                                              {"indexes", Foundation::PropertyListCoding<std::vector<std::int64_t>>::encode(indexes)}};
        // An absent note leaves its key out altogether, which decodeIfPresent turns back into
        // nullopt.
        if (note) {
            entries.emplace("note", *note);
        }
        return entries;
    }
    friend bool operator==(const PlistSampleRecord&, const PlistSampleRecord&) = default;
};

// Holds the value types the tests compare, with an escaped ampersand, text beyond ASCII and an
// empty nested array. It must stay in step with plistSampleValue, which spells out the same
// content.
const char* const plistSampleXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>text</key><string>a &amp; b, é, 星</string>
  <key>numbers</key><array><integer>-7</integer><integer>9007199254740993</integer><real>2.5</real></array>
  <key>flags</key><array><true/><false/></array>
  <key>bytes</key><data>AAEC/w==</data>
  <key>when</key><date>2001-01-01T00:01:40Z</date>
  <key>nested</key><dict><key>empty</key><array/></dict>
</dict>
</plist>)";

// The large number is 2^53 + 1, which a double cannot hold, so it would come back changed if
// integers passed through floating point. The date lies 1 minute 40 seconds after the reference
// date, hence 100.
PropertyListValue plistSampleValue() {
    return PropertyListValue::Dictionary{
        {"text", "a & b, é, 星"},
        {"numbers", PropertyListValue::Array{-7, std::int64_t{9007199254740993}, 2.5}},
        {"flags", PropertyListValue::Array{true, false}},
        {"bytes", Data{0, 1, 2, 255}},
        {"when", Foundation::Date::fromTimeIntervalSinceReferenceDate(100)},
        {"nested", PropertyListValue::Dictionary{{"empty", PropertyListValue::Array{}}}},
    };
}

} // namespace

TEST(PropertyListDecoder, ReadsTheXMLAndTheBinaryFormAlike) {
    // Starts with the form that is not expected, so the check below fails if parse leaves the
    // variable untouched.
    PropertyListFormat format = PropertyListFormat::binary;
    auto fromXML = PropertyListDecoder::parse(Data(plistSampleXML), &format);
    EXPECT_EQ(format, PropertyListFormat::xml);
    EXPECT_EQ(fromXML, plistSampleValue());

    auto binary = PropertyListEncoder::serialize(plistSampleValue(), PropertyListFormat::binary);
    EXPECT_EQ(binary.view().substr(0, 8), "bplist00");
    // The variable still says xml from the first parse, so this call has to change it again.
    EXPECT_EQ(PropertyListDecoder::parse(binary, &format), plistSampleValue());
    EXPECT_EQ(format, PropertyListFormat::binary);

    auto xml = PropertyListEncoder::serialize(plistSampleValue(), PropertyListFormat::xml);
    EXPECT_NE(xml.view().find("<plist"), std::string_view::npos);
    EXPECT_EQ(PropertyListDecoder::parse(xml), plistSampleValue());
}

TEST(PropertyListDecoder, BytesThatAreNoPropertyListAreCorruptedData) {
    // The inputs are empty, plain text, a correct binary header with no usable content, and two
    // raw bytes. The last one needs its length given, because a view made from the bare literal
    // would stop at the leading zero byte.
    for (std::string_view bytes : {std::string_view(""), std::string_view("hello world"),
                                   std::string_view("bplist00 and then nothing of use"), std::string_view("\x00\x01", 2)}) {
        try {
            PropertyListDecoder::parse(Data(bytes));
            ADD_FAILURE() << "accepted " << testing::PrintToString(std::string(bytes));
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_NE(error.debugDescription().find("not a valid property list"), std::string::npos);
        }
    }
}

TEST(PropertyListDecoder, DecodingErrorsSayWhatWentWrongAndWhere) {
    struct Case {
        const char* body;
        DecodingError::Kind kind;
        std::vector<std::string> path;
    };
    // The path leads to the container or element at fault. A missing key is reported on the
    // dictionary that lacks it, here the root, so the path is empty. "Index 1" is the second array
    // element, counted from zero.
    const Case cases[] = {
        {"<dict><key>indexes</key><array/></dict>", DecodingError::Kind::keyNotFound, {}},
        {"<dict><key>name</key><string>x</string><key>indexes</key><array><integer>1</integer><string>2</string>"
         "</array></dict>",
         DecodingError::Kind::typeMismatch,
         {"indexes", "Index 1"}},
        {"<dict><key>name</key><string></string><key>indexes</key><array/></dict>", DecodingError::Kind::dataCorrupted,
         {"name"}},
        {"<array/>", DecodingError::Kind::typeMismatch, {}},
    };
    for (const auto& sample : cases) {
        // The cases hold just the body, and the surrounding plist element is added here.
        auto data = Data(std::string("<plist version=\"1.0\">") + sample.body + "</plist>");
        try {
            PropertyListDecoder().decode<PlistSampleRecord>(data);
            ADD_FAILURE() << "decoded " << sample.body;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), sample.kind) << sample.body;
            EXPECT_EQ(error.codingPath(), sample.path) << sample.body;
        }
    }
}

TEST(PropertyListEncoder, RecordsRoundTripThroughTheBinaryFormByDefault) {
    // One record lacks the note and has a negative index, the other has a note and no indexes, so
    // both forms of each field make the trip.
    const PlistSampleRecord records[] = {{"first", {0, -1, 42}, std::nullopt}, {"second", {}, "a note"}};
    for (const auto& record : records) {
        auto data = PropertyListEncoder().encode(record);
        EXPECT_EQ(data.view().substr(0, 8), "bplist00");
        EXPECT_EQ(PropertyListDecoder().decode<PlistSampleRecord>(data), record);
    }
    // A narrower integer refuses a number it cannot hold.
    auto wide = PropertyListEncoder().encode(std::vector<std::int64_t>{std::int64_t{1} << 40});
    EXPECT_THROW(PropertyListDecoder().decode<std::vector<std::int32_t>>(wide), DecodingError);
}

TEST(Bundle, SystemBundlesAreFoundByIdentifierThroughTheInstalledLocator) {
    auto folder = makeTestFolder("Glyphs.bundle");
    std::filesystem::create_directories(folder.path() + "/Contents/Resources");
    Data(R"({"CFBundleIdentifier": "com.example.glyphs"})")
        .write(Foundation::URL::fileURLWithPath(folder.path() + "/Contents/Info.json", false));
    Data("list").write(Foundation::URL::fileURLWithPath(folder.path() + "/Contents/Resources/order.plist", false));

    EXPECT_FALSE(Foundation::Bundle::withIdentifier("com.example.glyphs")) << "no locator, no system bundles";
    // Records each question put to the locator, so the end of the test can tell which lookups went
    // through it.
    std::vector<std::string> asked;
    // The locator gives the same folder for whatever it is asked. Rejecting a wrong identifier is
    // therefore left to the bundle lookup.
    Foundation::Bundle::setSystemBundleLocator([&](std::string_view identifier) -> std::optional<Foundation::URL> {
        asked.emplace_back(identifier);
        return folder;
    });
    auto bundle = Foundation::Bundle::withIdentifier("com.example.glyphs");
    // A folder that carries another identifier is not the bundle asked for.
    auto other = Foundation::Bundle::withIdentifier("com.example.other");
    auto main = Foundation::Bundle::withIdentifier("com.quorvane.Deskloom");
    // The locator refers to local variables, so it is taken out before they go. Doing this ahead
    // of the assertions matters, since a failed ASSERT returns from the test at once.
    Foundation::Bundle::setSystemBundleLocator(nullptr);

    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->pathForResource("order", "plist"), folder.path() + "/Contents/Resources/order.plist");
    EXPECT_FALSE(bundle->pathForResource("missing", "plist"));
    // The file Contents/Info.json does exist one level above Resources, so the empty result shows
    // that a name cannot climb out of that folder.
    EXPECT_FALSE(bundle->pathForResource("../Info", "json"));
    EXPECT_FALSE(other);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->bundlePath(), Foundation::Bundle::main().bundlePath());
    // The main bundle's identifier is missing from this list, because it was answered without
    // asking the locator.
    EXPECT_EQ(asked, (std::vector<std::string>{"com.example.glyphs", "com.example.other"}));
}

} // namespace PropertyListCodingTests
