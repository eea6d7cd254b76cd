/*
 * Parses flow apply and snap apply command lines with a layout document given on standard input or
 * named by a file path, and checks what comes out. Accepted documents are read back through the
 * returned invocation, while refused ones pass through a helper that turns the thrown CLIError
 * into its message. The later tests move from the exact size limit to files and devices that could
 * not be held in memory, where the limit has to act before or during reading.
 */
#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"

#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileDescriptor.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace VantrelCommandParserLayoutInputTests {

using namespace VantrelCLI;
using Arguments = std::vector<std::string>;

namespace {

// The tabbed node makes this document good for flow and bad for snap, and its own revision r3 lets
// a test agree or conflict with --if-revision.
constexpr std::string_view flowSpec =
    R"({"apiVersion": 1, "desktopId": "s2", "ifRevision": "r3", "unlisted": "floating",
        "layout": {"type": "split", "orientation": "rows", "ratio": 0.3,
                   "children": [{"windowId": "a"}, {"type": "tabbed", "windowIds": ["b", "c"]}]}})";

// A valid document padded with blanks to exactly `size` bytes.
std::string paddedDocument(std::size_t size) {
    std::string document = R"({"layout": {"windowId": "a"}})";
    // The literal takes 29 bytes, so size must be at least 29: the subtraction is unsigned and
    // would wrap to a huge count. Trailing blanks are legal JSON whitespace, so the result still
    // decodes.
    document.append(size - document.size(), ' ');
    return document;
}

std::string writeFile(const std::string& name, std::string_view content) {
    std::string path = makeTestFolder("layout-input").appendingPathComponent(name).path();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is used. Binary mode keeps the byte count exact for the limit tests.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Only CLIError is caught, so a file error of another type escapes and fails the test instead of
// passing as a refusal.
std::string refusal(const Arguments& arguments, const std::optional<Foundation::Data>& input = std::nullopt) {
    try {
        VantrelCommandParser::parse(arguments, input);
    } catch (const CLIError& error) {
        return error.message();
    }
    ADD_FAILURE() << "accepted";
    return {};
}

} // namespace

TEST(VantrelCommandParser, LayoutFromStandardInput) {
    CLIInvocation invocation = VantrelCommandParser::parse(
        {"flow", "apply", "--stdin", "--if-revision", "r3"}, Foundation::Data(flowSpec));
    const auto& spec = invocation.request.arguments.spec;
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(spec->desktopId, "s2");
    EXPECT_EQ(spec->unlisted, "floating");
    EXPECT_EQ(spec->layout.ratio, 0.3);
    // The order follows the tree: the single window first, then the tabs of the second child.
    EXPECT_EQ(spec->layout.allWindowIds(), (std::vector<std::string>{"a", "b", "c"}));

    // The tree's own rules come from the validator.
    EXPECT_EQ(refusal({"snap", "apply", "--stdin"}, Foundation::Data(flowSpec)),
              "Invalid or unsupported tabbed node.");
    // The option r4 disagrees with the document's r3; the equal pair at the top of this test is
    // accepted.
    EXPECT_EQ(refusal({"flow", "apply", "--stdin", "--if-revision", "r4"}, Foundation::Data(flowSpec)),
              "Conflicting revision conditions.");
}

TEST(VantrelCommandParser, LayoutThatIsNotADocument) {
    const std::string prefix = "Invalid layout JSON: ";
    // The array and the bare string are valid JSON but not objects, and the last input has a
    // second value after a complete one.
    for (std::string_view input : {"", "[]", "{\"layout\": ", "\"layout\"", "{} {}"}) {
        std::string message = refusal({"flow", "apply", "--stdin"}, Foundation::Data(input));
        EXPECT_TRUE(message.starts_with(prefix)) << input << " gave " << message;
        EXPECT_GT(message.size(), prefix.size());
    }
    // No standard input reads as empty.
    EXPECT_TRUE(refusal({"flow", "apply", "--stdin"}).starts_with(prefix));
    // An object always decodes; an empty one then lacks a window.
    EXPECT_EQ(refusal({"flow", "apply", "--stdin"}, Foundation::Data(std::string_view("{}"))),
              "Invalid window node.");
}

TEST(VantrelCommandParser, LayoutFromFile) {
    std::string path = writeFile("layout.json", flowSpec);
    CLIInvocation invocation = VantrelCommandParser::parse({"flow", "apply", "--file", path});
    EXPECT_EQ(invocation.request.arguments.spec->desktopId, "s2");
    // Standard input is ignored with --file.
    invocation = VantrelCommandParser::parse({"flow", "apply", "--file=" + path},
                                             Foundation::Data(std::string_view("[")));
    EXPECT_EQ(invocation.request.arguments.spec->ifRevision, "r3");

    // A missing file surfaces as a CocoaError carrying the path, not as a CLIError, so the helper
    // above cannot be used here.
    std::string missing = makeTestFolder("layout-input").appendingPathComponent("missing.json").path();
    try {
        VantrelCommandParser::parse({"flow", "apply", "--file", missing});
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const Foundation::CocoaError& error) {
        EXPECT_EQ(error.code(), Foundation::CocoaError::Code::fileReadNoSuchFile);
        EXPECT_EQ(error.path(), missing);
    }
    EXPECT_THROW(
        VantrelCommandParser::parse({"flow", "apply", "--file", makeTestFolder("layout-input").path()}),
        Foundation::CocoaError);
}

TEST(VantrelCommandParser, LayoutInputLimitIsExactlyEightMiB) {
    const std::size_t limit = 8 * 1024 * 1024;
    ASSERT_EQ(VantrelCommandParser::layoutInputLimit, limit);
    std::string atLimit = paddedDocument(limit);
    EXPECT_NO_THROW(VantrelCommandParser::parse({"snap", "apply", "--stdin"}, Foundation::Data(atLimit)));
    EXPECT_NO_THROW(
        VantrelCommandParser::parse({"snap", "apply", "--file", writeFile("limit.json", atLimit)}));

    // One byte more is refused before decoding: the content here would decode.
    std::string over = paddedDocument(limit + 1);
    EXPECT_EQ(refusal({"snap", "apply", "--stdin"}, Foundation::Data(over)), "Layout input exceeds 8 MiB.");
    EXPECT_EQ(refusal({"snap", "apply", "--file", writeFile("over.json", over)}),
              "Layout input exceeds 8 MiB.");
}

// The file's size is checked before anything is read: a huge sparse file is refused at once, where reading it
// whole first would try to hold 64 GiB.
TEST(VantrelCommandParser, OversizedFileIsRefusedWithoutReadingIt) {
    std::string path = writeFile("sparse.json", "");
    Foundation::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(file.isValid());
    // Extending by ftruncate writes no data. Starting from off_t keeps the product, 68719476736,
    // from overflowing int.
    ASSERT_EQ(::ftruncate(file.get(), off_t{64} * 1024 * 1024 * 1024), 0);
    file.reset();
    EXPECT_EQ(refusal({"flow", "apply", "--file", path}), "Layout input exceeds 8 MiB.");
}

// A source without a size is read no further than the limit: an endless one is refused instead of read
// forever.
TEST(VantrelCommandParser, EndlessInputIsReadOnlyUpToTheLimit) {
    // The device reports no useful size and never ends, so only a bound on the bytes read can stop
    // it.
    EXPECT_EQ(refusal({"flow", "apply", "--file", "/dev/zero"}), "Layout input exceeds 8 MiB.");
}

} // namespace VantrelCommandParserLayoutInputTests
