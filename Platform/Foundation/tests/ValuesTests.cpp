/*
 * These tests pin down how the Foundation value types compare, convert, parse and print: dates,
 * identifiers, byte buffers, URLs and property list values. The tests share no fixture or state.
 * Parsing is checked both ways: good text must come back equal, and bad text must give an empty
 * optional from the factory functions but a DecodingError through JSONDecoder. Only the clock test
 * needs the test runtime. The fork test uses a real child process, and one URL test asks the real
 * file system about a folder.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/PropertyListValue.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace ValuesTests {

using namespace Foundation;

TEST(Date, NowFollowsTheVirtualWallClock) {
    Concurrency::TestRuntime::run([]() -> Concurrency::Task<void> {
        Date start = Date::now();
        // The virtual wall clock starts at 2026-01-01 00:00:00 UTC.
        EXPECT_DOUBLE_EQ(start.timeIntervalSince1970(), 1767225600.0);
        // The sleep moves the virtual clock by its exact length, so the difference can be compared
        // with 90.0 without allowing for scheduling delay.
        co_await Concurrency::sleep(Concurrency::seconds(90));
        EXPECT_DOUBLE_EQ(Date::now().timeIntervalSince(start), 90.0);
    });
}

TEST(Date, ConvertsBetweenEpochsAndDoesArithmetic) {
    // Date stores seconds from 2001-01-01 00:00:00 UTC, which is 978307200 seconds after the Unix
    // epoch. The same number therefore appears below with a minus sign when zero Unix time is
    // converted back.
    Date reference{0};
    EXPECT_DOUBLE_EQ(reference.timeIntervalSince1970(), 978307200.0);
    Date unixEpoch = Date::fromTimeIntervalSince1970(0);
    EXPECT_DOUBLE_EQ(unixEpoch.timeIntervalSinceReferenceDate, -978307200.0);
    EXPECT_LT(unixEpoch, reference);
    EXPECT_EQ(reference + 5.5, Date{5.5});
    EXPECT_DOUBLE_EQ((reference + 5.5) - reference, 5.5);
    // 0.0 and -0.0 compare equal but differ in their sign bit. A hash over the raw bits would put
    // equal dates in different buckets of an unordered container.
    EXPECT_EQ(std::hash<Date>{}(Date{0.0}), std::hash<Date>{}(Date{-0.0}));
}

TEST(UUID, MakesRandomVersion4IdentifiersInUpperCase) {
    UUID first;
    UUID second;
    EXPECT_NE(first, second);
    std::string text = first.uuidString();
    ASSERT_EQ(text.size(), 36u);
    // The text is grouped 8-4-4-4-12, so index 14 opens the third group and holds the version
    // digit. Index 19 opens the fourth group, where the top two bits are fixed at 10 and leave
    // only 8, 9, A or B.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
}

// Randomness is drawn ahead per thread: a forked child must not hand out what its parent will.
TEST(UUID, AForkedChildMakesOtherIdentifiersThanItsParent) {
    UUID before; // the parent's thread now holds randomness drawn ahead
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit and touch no test assertion. Returning from here would
    // let it run the remaining tests a second time, and a normal exit would run the exit handlers
    // it inherited from the parent.
    if (child == 0) {
        UUID made;
        auto written = ::write(pipeEnds[1], made.bytes().data(), made.bytes().size());
        ::_exit(written == static_cast<ssize_t>(made.bytes().size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    UUID::Bytes childBytes{};
    // The parent has closed its own write end, so a child that dies early makes this read return 0
    // instead of blocking forever. Sixteen bytes are far below the pipe's atomic write limit, so
    // one read gets them all.
    auto got = ::read(pipeEnds[0], childBytes.data(), childBytes.size());
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(childBytes.size()));
    // This UUID() is the parent's first draw after the fork. If the child had kept its inherited
    // copy of the randomness, both processes would take the same bytes next and the two would be
    // equal.
    EXPECT_NE(UUID(childBytes), UUID());
    EXPECT_NE(UUID(childBytes), before);
}

// Stored lists and maps keyed by identifiers rely on the bytes' order, first byte first.
TEST(UUID, OrdersAsItsBytesReadFromTheFirst) {
    // Builds an identifier that is zero except for one byte, so that each comparison below depends
    // on a single position.
    auto at = [](std::size_t index, std::uint8_t value) {
        UUID::Bytes bytes{};
        bytes[index] = value;
        return UUID(bytes);
    };
    // The zero bytes have to be passed in, because a default-constructed UUID is a random one.
    const UUID zero(UUID::Bytes{});
    for (std::size_t index = 0; index < 16; ++index) {
        EXPECT_LT(zero, at(index, 1)) << index;
        // 0x80 against 0x7F catches a comparison of signed bytes, where 0x80 would be -128 and
        // sort first.
        EXPECT_GT(at(index, 0x80), at(index, 0x7F)) << index;
        if (index + 1 < 16) {
            // An earlier byte outweighs every later one, across the two halves too.
            EXPECT_GT(at(index, 1), at(index + 1, 0xFF)) << index;
        }
    }
    EXPECT_EQ(at(7, 9) <=> at(7, 9), std::strong_ordering::equal);
    // Each word holds eight bytes with the first one most significant. Byte 0 set to 1 is
    // therefore bit 56 of word 0, and byte 15 set to 2 is simply the value 2 in word 1.
    EXPECT_EQ(at(0, 1).word(0), std::uint64_t{1} << 56);
    EXPECT_EQ(at(15, 2).word(1), 2u);
    std::vector<UUID> random(64);
    std::vector<UUID> sorted = random;
    std::sort(sorted.begin(), sorted.end());
    // Sorting used the identifier's own operator, while this check compares the raw bytes, so the
    // two orders must agree on random values as well as on the hand-made ones above.
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const UUID& left, const UUID& right) {
        return left.bytes() < right.bytes();
    }));
}

TEST(UUID, ParsesCanonicalTextInAnyCaseOnly) {
    auto upper = UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    auto lower = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Every digit reads and writes back, in the string and in the text held in place.
    auto every = UUID::fromString("01234567-89AB-CDEF-0123-456789abcdef");
    ASSERT_TRUE(every);
    EXPECT_EQ(every->uuidString(), "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(every->text().view(), every->uuidString());
    // In turn: empty, no hyphens, one digit short, one digit too many, a letter that is not
    // hexadecimal, a hyphen moved to the end, and a leading space. The last two are still 36
    // characters long, so a length check alone would let them through.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                            "E621E1F8-C36C-495A93FC-0C247A3E6E5F-", " E621E1F8-C36C-495A-93FC-0C247A3E6E5"}) {
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
    }
}

TEST(UUID, OrdersHashesAndCodesAsText) {
    auto a = *UUID::fromString("00000000-0000-0000-0000-000000000001");
    auto b = *UUID::fromString("00000000-0000-0000-0000-000000000002");
    EXPECT_LT(a, b);
    // The second a must be dropped, which needs equal identifiers to have equal hashes.
    std::unordered_set<UUID> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(JSONEncoder().encodeToString(a), "\"00000000-0000-0000-0000-000000000001\"");
    EXPECT_EQ(JSONDecoder().decode<UUID>("\"00000000-0000-0000-0000-000000000002\""), b);
    EXPECT_THROW(JSONDecoder().decode<UUID>("\"not a uuid\""), DecodingError);
}

TEST(Data, Base64RoundTripsAndRejectsMalformedText) {
    struct Case {
        std::string bytes;
        std::string base64;
    };
    // One, two and three bytes cover the endings with two, one and no padding signs, and four
    // bytes start a second group. The last case gives its length because a plain literal would end
    // at the zero byte: 00 FF splits into the six-bit values 0, 15 and 60, which are A, P and 8.
    for (const auto& [bytes, base64] : std::vector<Case>{{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {std::string("\0\xff", 2), "AP8="}}) {
        EXPECT_EQ(Data(bytes).base64EncodedString(), base64);
        auto decoded = Data::fromBase64(base64);
        ASSERT_TRUE(decoded) << base64;
        EXPECT_EQ(decoded->toString(), bytes);
    }
    // In turn: a length that is not a multiple of four, a digit after padding, three padding
    // signs, a character outside the alphabet, and a padded group followed by another group.
    for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zm9v!A==", "Zg==Zg=="}) {
        EXPECT_FALSE(Data::fromBase64(bad)) << bad;
    }
    EXPECT_EQ(JSONEncoder().encodeToString(Data("foo")), "\"Zm9v\"");
}

TEST(URL, FilePathOperations) {
    auto file = URL::fileURLWithPath("/Users/me/Library/Logs/app.log.zip", false);
    EXPECT_TRUE(file.isFileURL());
    EXPECT_EQ(file.path(), "/Users/me/Library/Logs/app.log.zip");
    EXPECT_EQ(file.lastPathComponent(), "app.log.zip");
    EXPECT_EQ(file.pathExtension(), "zip");
    // Only the last extension is removed, so app.log.zip keeps its .log.
    EXPECT_EQ(file.deletingPathExtension().lastPathComponent(), "app.log");
    EXPECT_EQ(file.deletingLastPathComponent(), URL::fileURLWithPath("/Users/me/Library/Logs", true));
    EXPECT_EQ(file.absoluteString(), "file:///Users/me/Library/Logs/app.log.zip");

    auto folder = URL::fileURLWithPath("/Users/me/Application Support", true);
    EXPECT_TRUE(folder.hasDirectoryPath());
    EXPECT_EQ(folder.path(), "/Users/me/Application Support");
    // The path is the decoded form without a closing slash. The absolute string escapes the space
    // and ends in the slash that marks a directory.
    EXPECT_EQ(folder.absoluteString(), "file:///Users/me/Application%20Support/");
    EXPECT_EQ(folder.appendingPathComponent("Logs", true).path(), "/Users/me/Application Support/Logs");
    EXPECT_EQ(folder.appendingPathComponent("a.json").appendingPathExtension("tmp").lastPathComponent(),
              "a.json.tmp");
    // Both have the same path, so equality must also take the directory mark into account.
    EXPECT_NE(folder, URL::fileURLWithPath("/Users/me/Application Support", false));

    // The single dot is dropped and b is cancelled by the two dots after it, which leaves /a/c. In
    // the next case the two dots have nothing above the root to remove, so they vanish.
    EXPECT_EQ(URL::fileURLWithPath("/a/./b/../c/", true).standardized().path(), "/a/c");
    EXPECT_EQ(URL::fileURLWithPath("/../x", false).standardized().path(), "/x");
    EXPECT_EQ(URL::fileURLWithPath("/a//b", false).path(), "/a/b");
    // A leading dot, no dot at all, and a dot with nothing after it all count as having no
    // extension.
    for (const char* name : {".hidden", "noextension", "trailing."}) {
        EXPECT_EQ(URL::fileURLWithPath(std::string("/x/") + name, false).pathExtension(), "") << name;
    }
    EXPECT_EQ(URL::fileURLWithPath("/", true).lastPathComponent(), "/");
    EXPECT_EQ(file.pathComponents(),
              (std::vector<std::string>{"/", "Users", "me", "Library", "Logs", "app.log.zip"}));
}

TEST(URL, FileURLWithoutAHintAsksTheFileSystem) {
    // With no directory argument the answer comes from the disk, so this test needs /tmp to exist
    // as a folder on the machine that runs it.
    auto folder = URL::fileURLWithPath("/tmp");
    EXPECT_TRUE(folder.hasDirectoryPath());
}

TEST(URL, AbsoluteStringURLsKeepTheirParts) {
    auto url = URL::string("https://user@api.example.com:8443/v1/base?x=1#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "api.example.com");
    EXPECT_EQ(url->path(), "/v1/base");
    EXPECT_EQ(url->absoluteString(), "https://user@api.example.com:8443/v1/base?x=1#top");
    EXPECT_EQ(url->port(), 8443);
    // A colon does not have to mean a port. Those inside the brackets belong to an IPv6 address
    // and the one in a:b@ to the user information. An empty port and one above 65535 also read as
    // none.
    for (const auto& [text, port] : std::vector<std::pair<std::string, std::optional<int>>>{
             {"https://example.com/", std::nullopt},
             {"https://[::1]:443/", 443},
             {"https://[::1]/", std::nullopt},
             {"https://example.com:/", std::nullopt},
             {"https://example.com:70000/", std::nullopt},
             {"https://a:b@example.com/", std::nullopt}}) {
        EXPECT_EQ(URL::string(text)->port(), port) << text;
    }
    auto endpoint = URL::string("https://api.example.com/")->appendingPathComponent("v1/analytics/events");
    EXPECT_EQ(endpoint.absoluteString(), "https://api.example.com/v1/analytics/events");

    auto file = URL::string("file:///Applications/Some%20App.app/");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isFileURL());
    EXPECT_EQ(file->path(), "/Applications/Some App.app");
    EXPECT_EQ(*file, URL::fileURLWithPath("/Applications/Some App.app", true));

    // In turn: empty text, a space and no scheme, a relative path, a space in the host, a scheme
    // starting with a digit, a file URL naming a remote host, a broken percent escape, and a raw
    // control character.
    for (const char* bad : {"", "no scheme", "relative/path", "http://a b", "1http://x", "file://remote/x",
                            "http://x/%zz", "http://x/\x01"}) {
        EXPECT_FALSE(URL::string(bad)) << bad;
    }
    EXPECT_EQ(JSONDecoder().decode<URL>("\"file:///tmp/x.json\""),
              URL::fileURLWithPath("/tmp/x.json", false));
    EXPECT_THROW(JSONDecoder().decode<URL>("\"not a url\""), DecodingError);
}

TEST(PropertyListValue, TaggedJSONKeepsEveryKindApart) {
    // The text "1", the integer 1, the real 1.0 and true are easily confused once written out, and
    // JSON has no kind of its own for bytes or dates. The nested empty array checks that tags are
    // kept at every depth.
    PropertyListValue::Dictionary dictionary{
        {"text", "1"},
        {"integer", 1},
        {"real", 1.0},
        {"flag", true},
        {"bytes", Data("\x01")},
        {"date", Date{1.0}},
        {"list", PropertyListValue::Array{1, "a", PropertyListValue::Array{}}},
    };
    PropertyListValue value(dictionary);
    auto restored = PropertyListValue::fromTaggedJSON(value.taggedJSON());
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, value);
    // A known tag with a value of the wrong kind and an unknown tag both give an empty result
    // rather than a guessed value.
    EXPECT_FALSE(PropertyListValue::fromTaggedJSON(nlohmann::json{{"integer", "x"}}));
    EXPECT_FALSE(PropertyListValue::fromTaggedJSON(nlohmann::json{{"unknown", 1}}));
}

} // namespace ValuesTests
