/*
 * Checks the text and JSON that VantrelCommandOutput makes from a CLIResponse. render picks the
 * form by which fields are set: lists become tables, other replies short text, and a reply with no
 * text form comes out as JSON even when text is asked for. Table columns line up by display
 * columns rather than bytes, so the widths checked first underlie the exact spacing expected in
 * the table tests.
 */
#include "VantrelCLI/Output/VantrelCommandOutput.hpp"

#include <gtest/gtest.h>

namespace VantrelCommandOutputTests {

using namespace VantrelCLI;

namespace {

// Expected tables give their padding as counts, so the column arithmetic can be checked by
// reading.
std::string spaces(std::size_t count) {
    return std::string(count, ' ');
}

CLIWindow window(std::string id, std::string app, std::string title, std::optional<std::string> display,
                 std::vector<std::string> desktops, CLIPlacement placement) {
    CLIWindow made;
    made.id = std::move(id);
    made.appName = std::move(app);
    made.title = std::move(title);
    made.displayId = std::move(display);
    made.desktopIds = std::move(desktops);
    made.placement = placement;
    return made;
}

} // namespace

TEST(VantrelCommandOutput, DisplayWidth) {
    // Width goes by what is drawn as one character, not by code point: the family of three joined
    // emoji is 2, not 6, and three jamo forming one syllable are 2. A variation selector lifts the
    // heart from 1 to 2. The literal before b is split because \x8Bb would be read as one longer
    // hex escape.
    const std::vector<std::pair<std::string, int>> cases{
        {"", 0},
        {"abc", 3},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6}, // 日本語
        {"\xF0\x9F\x98\x80", 2},                     // 😀
        {"e\xCC\x81", 1},                            // e + combining acute
        {"\xCC\x81", 0},                             // a lone combining acute
        {"\xE2\x9D\xA4", 1},                         // ❤ in text presentation
        {"\xE2\x9D\xA4\xEF\xB8\x8F", 2},             // ❤️
        {"1\xEF\xB8\x8F\xE2\x83\xA3", 2},            // keycap 1️⃣
        {"#\xE2\x83\xA3", 2},                        // keycap without selector
        {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 2},     // flag 🇯🇵
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 2}, // family
        {"\xEF\xBD\xB1", 1},                                                             // halfwidth katakana
        {"\xEF\xBC\xA1", 2},                                                             // fullwidth A
        {"\xED\x95\x9C", 2},                                                             // 한
        {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", 2},                                     // 한 from jamo
        {"\xC2\xAD", 1},                                                                 // soft hyphen
        {"a\xE2\x80\x8B"
         "b",
         2}, // zero width space
        {"\t", 0},
        {"\xFF", 1}, // invalid UTF-8 reads as U+FFFD
    };
    for (const auto& [text, width] : cases) {
        EXPECT_EQ(VantrelCommandOutput::displayWidth(text), width) << text;
    }
}

TEST(VantrelCommandOutput, TableAlignsWideAndEmojiCells) {
    CLIResponse response;
    response.windows = std::vector<CLIWindow>{
        window("w1", "Editor", "Notes \xF0\x9F\x93\x9D", "d1", {"s1", "s2"}, CLIPlacement::tiled),
        window("w22", "\xE5\xBE\xAE\xE4\xBF\xA1", "Line\nbreak\tx", std::nullopt, {}, CLIPlacement::floating),
        window("w3", "Cafe\xCC\x81", "\xE2\x9D\xA4\xEF\xB8\x8F love", "d2", {"s3"}, CLIPlacement::unknown),
    };
    // A column is as wide as its widest cell or heading, plus two spaces; the last is not padded
    // and no line break ends the table. "Line break x" makes TITLE 12 wide, so "Notes" with its
    // emoji, 8 columns, gets 6 spaces. A missing display prints unknown, while an empty desktop
    // list leaves a blank cell of 9 spaces.
    std::string expected =
        "ID" + spaces(3) + "APP" + spaces(5) + "TITLE" + spaces(9) + "DISPLAY" + spaces(2) + "DESKTOP" +
        spaces(2) + "PLACEMENT\n" + "w1" + spaces(3) + "Editor" + spaces(2) + "Notes \xF0\x9F\x93\x9D" +
        spaces(6) + "d1" + spaces(7) + "s1,s2" + spaces(4) + "tiled\n" + "w22" + spaces(2) +
        "\xE5\xBE\xAE\xE4\xBF\xA1" + spaces(4) + "Line break x" + spaces(2) + "unknown" + spaces(2) +
        spaces(9) + "floating\n" + "w3" + spaces(3) + "Cafe\xCC\x81" + spaces(4) +
        "\xE2\x9D\xA4\xEF\xB8\x8F love" + spaces(7) + "d2" + spaces(7) + "s3" + spaces(7) + "unknown";
    EXPECT_EQ(VantrelCommandOutput::render(response, false), expected);

    // A list that is set but empty is still a table, with headings only.
    response.windows = std::vector<CLIWindow>{};
    EXPECT_EQ(VantrelCommandOutput::render(response, false), "ID  APP  TITLE  DISPLAY  DESKTOP  PLACEMENT");
}

TEST(VantrelCommandOutput, TableCleansLineBreaksAndControls) {
    // CR LF becomes a single space; the line separator U+2028, the tab and the bell become a space
    // each, and spaces at the edges are not trimmed. Widths are those of the cleaned text, so
    // column A is 10 wide and "x y" gets 7 + 2 = 9 spaces.
    std::string table = VantrelCommandOutput::table(
        {"A", "B"}, {{"x\r\ny", "1"}, {"\xE2\x80\xA8tab\there\x07", "2"}, {"last\n", "3\n4"}});
    // The widest cleaned cell is " tab here " (10 columns).
    EXPECT_EQ(table, "A" + spaces(11) + "B\n" + "x y" + spaces(9) + "1\n" + " tab here " + spaces(2) + "2\n" +
                         "last " + spaces(7) + "3 4");
    EXPECT_EQ(VantrelCommandOutput::table({"ONLY"}, {}), "ONLY");
}

TEST(VantrelCommandOutput, OtherTables) {
    CLIResponse displays;
    displays.displays = std::vector<CLIDisplay>{
        CLIDisplay{"d1", "1", "Built-in Retina Display", {}, {}, 2, true, "s1"},
        CLIDisplay{"d2", "2", "LG", {}, {}, 1, false, std::nullopt},
    };
    // A display with no current desktop reads unknown instead of leaving the cell blank.
    EXPECT_EQ(VantrelCommandOutput::render(displays, false),
              "ID" + spaces(2) + "NAME" + spaces(21) + "DESKTOP\n" + "d1" + spaces(2) +
                  "Built-in Retina Display" + spaces(2) + "s1\n" + "d2" + spaces(2) + "LG" + spaces(23) +
                  "unknown");

    CLIResponse desktops;
    desktops.desktops = std::vector<CLIDesktop>{CLIDesktop{"s1", "5", 1, "d1", true, false},
                                                CLIDesktop{"s12", "9", 10, "d1", false, true}};
    // NAME is built from the index, not from the id s12 or the native id 9, and a full-screen
    // desktop is labelled in the same way.
    EXPECT_EQ(VantrelCommandOutput::render(desktops, false),
              "ID" + spaces(3) + "NAME" + spaces(8) + "DISPLAY" + spaces(2) + "STATUS\n" + "s1" + spaces(3) +
                  "Desktop 1" + spaces(3) + "d1" + spaces(7) + "active\n" + "s12" + spaces(2) + "Desktop 10" +
                  spaces(2) + "d1" + spaces(7) + "inactive");

    CLIResponse groups;
    groups.groups = std::vector<CLIGroup>{CLIGroup{"g1", "s1", {"w1", "w2"}, "w1", std::nullopt}};
    EXPECT_EQ(VantrelCommandOutput::render(groups, false), "ID" + spaces(2) + "DESKTOP" + spaces(2) +
                                                               "WINDOWS\n" + "g1" + spaces(2) + "s1" +
                                                               spaces(7) + "w1,w2");
}

TEST(VantrelCommandOutput, TextFormsInPriorityOrder) {
    // One response gathers fields step by step, each outranking those already set: state,
    // operation, result, groups, windows, error. The earlier fields stay set, so a changed order
    // of checks in render shows up here.
    CLIResponse response;
    response.requestId = *Foundation::UUID::fromString("0f8a3c1e-2b4d-4e6f-8a9b-0c1d2e3f4a5b");
    response.state = CLIState{};
    response.state->appVersion = "3.2.0";
    response.state->mode = CLIMode::snap;
    response.state->ready = true;
    response.state->layoutPaused = true;
    // Neither layout flag makes the summary read busy, and this one gets no line of its own.
    response.state->layoutRestoreActive = true;
    response.state->windowCount = 7;
    response.state->revision = "r9";
    EXPECT_EQ(
        VantrelCommandOutput::render(response, false),
        "Vantrel 3.2.0\nMode: snap\nReady: true\nBusy: false\nLayout paused: true\nWindows: 7\nRevision: r9");

    CLIOperationRecord operation;
    operation.id = response.requestId;
    operation.status = "running";
    response.operation = operation;
    // The id was parsed from lower case but prints in upper case, with a tab before the status.
    EXPECT_EQ(VantrelCommandOutput::render(response, false), "0F8A3C1E-2B4D-4E6F-8A9B-0C1D2E3F4A5B\trunning");

    // Both lists hold the same two windows and the count is 2, so they are not added together.
    response.result = CLIMutationResult{{"w1", "w2"}, {"w1", "w2"}, {}, std::nullopt, std::nullopt};
    EXPECT_EQ(VantrelCommandOutput::render(response, false),
              "Completed. Affected windows: 2. Request: 0F8A3C1E-2B4D-4E6F-8A9B-0C1D2E3F4A5B.");
    // A mutation that changed nothing still reads as completed.
    response.changed = false;
    EXPECT_TRUE(VantrelCommandOutput::render(response, false).starts_with("Completed."));
    response.changed = true;
    response.result->groupId = "g4";
    EXPECT_EQ(VantrelCommandOutput::render(response, false),
              "Applied group g4. Affected windows: 2. Request: 0F8A3C1E-2B4D-4E6F-8A9B-0C1D2E3F4A5B.");

    // Being set is what counts, not having entries: an empty list still outranks the result.
    response.groups = std::vector<CLIGroup>{};
    EXPECT_EQ(VantrelCommandOutput::render(response, false), "ID  DESKTOP  WINDOWS");
    response.windows = std::vector<CLIWindow>{};
    EXPECT_TRUE(VantrelCommandOutput::render(response, false).starts_with("ID  APP  TITLE"));

    response.error = CLIError("operation_not_found", "The operation is unknown or has expired.");
    EXPECT_EQ(VantrelCommandOutput::render(response, false),
              "operation_not_found: The operation is unknown or has expired.");
}

TEST(VantrelCommandOutput, JSONForms) {
    // State with the command table, or a layout alone, has no text form of its own.
    CLIResponse capabilities;
    capabilities.state = CLIState{};
    capabilities.commands =
        std::vector<CLICommandDefinition>{CLICommandDefinition::forOperation(CLIOperation::focus)};
    std::string text = VantrelCommandOutput::render(capabilities, false);
    EXPECT_TRUE(text.starts_with("{\n  \"commands\" : ["));
    EXPECT_NE(text.find("\"summary\" : \"Focus a window, prev/next/recent, or directional neighbor.\""),
              std::string::npos);
    // Asking for JSON or for text makes no difference when only JSON fits.
    EXPECT_EQ(text, VantrelCommandOutput::render(capabilities, true));

    CLIResponse layout;
    layout.layout = CLILayout{"s1", "geometry", std::nullopt};
    EXPECT_EQ(nlohmann::json::parse(VantrelCommandOutput::render(layout, false))["layout"]["basis"],
              "geometry");

    CLIResponse streamed;
    streamed.event = "layout,window";
    streamed.cursor = 12;
    streamed.state = CLIState{};
    streamed.state->observedAt = Foundation::Date::fromTimeIntervalSince1970(1740821400);
    // A reply with an event and a cursor is written on one line, so a stream can be read line by
    // line; the error reply further down is spread over several.
    std::string line = VantrelCommandOutput::render(streamed, true);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    auto parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed["cursor"], 12);
    // The date is encoded as UTC text, not as the number of seconds it was made from.
    EXPECT_EQ(parsed["state"]["observedAt"], "2025-03-01T09:30:00Z");
    // A streamed reply is still a state summary when text is asked for.
    EXPECT_TRUE(VantrelCommandOutput::render(streamed, false).starts_with("Vantrel \nMode: off"));

    CLIResponse error;
    error.error = CLIError("not_ready", "Layout state is not available for this desktop.", "s1/a");
    std::string pretty = VantrelCommandOutput::render(error, true);
    EXPECT_NE(pretty.find("\"resource\" : \"s1/a\""), std::string::npos);
    EXPECT_NE(pretty.find('\n'), std::string::npos);

    CLIResponse unencodable;
    unencodable.windows = std::vector<CLIWindow>{CLIWindow{}};
    // JSON has no number for infinity, so encoding fails with an error instead of writing a bad
    // value. The window table does not show the process start time, so the same response still
    // renders as text.
    unencodable.windows->front().processStartedAtUnixTime = std::numeric_limits<double>::infinity();
    EXPECT_THROW(VantrelCommandOutput::render(unencodable, true), Foundation::Error);
    EXPECT_NO_THROW(VantrelCommandOutput::render(unencodable, false));
}

} // namespace VantrelCommandOutputTests
