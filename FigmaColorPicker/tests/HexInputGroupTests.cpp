/*
 * Drives a hex text field through the events a user causes and checks when its draft text becomes
 * a colour. A colour owned by the test is bound to the group, the group is shown and focused, and
 * then typing, Return, Escape or leaving the field follow. Valid new text is written once through
 * the binding; rejected text is replaced by the current colour's hex. Selecting the text again
 * happens a main-actor turn later, so the tests drain that queue before they look.
 */
#include "FigmaColorPicker/Inputs/HexInputGroup.hpp"
#include "FigmaColorPicker/tests/ChannelStorage.hpp"
#include "Platform/Concurrency/MainActor.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace HexInputGroupTests {

using namespace FigmaColorPicker;
using FigmaColorPickerTestSupport::CountedStorage;

struct Step {
    enum Kind { type, submit, escape, leave } kind;
    // Read for type steps alone; the other kinds pass an empty string.
    std::string text;
};

struct Case {
    std::string label;
    std::vector<Step> steps;
    // Nothing: the colour is not written at all.
    std::optional<NSColor> written;
    // Six upper-case digits once an edit is applied or dropped, but the text exactly as typed
    // while it is still pending.
    std::string draftAfter;
    bool selectsAllNextTurn = false;
};

class HexInputGroupTest : public ::testing::Test {
protected:
    // The main actor is shared by the whole process, so queued work is run off before and after a
    // test; a leftover could otherwise run in the middle of the next one.
    HexInputGroupTest() { Concurrency::MainActor::shared().drain(); }
    ~HexInputGroupTest() override { Concurrency::MainActor::shared().drain(); }
};

// Its hex text is 336699, and the opacity of 0.5 shows whether six typed digits keep it.
const NSColor startColor = NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 0.5);

NSColor sRGB(double red, double green, double blue, double alpha) {
    return NSColor::colorWithSRGBRed(red, green, blue, alpha);
}

TEST_F(HexInputGroupTest, EventsApplyOnlyNewColours) {
    // Hex 88 is 8 * 16 + 8 = 136, the green of ff8800.
    const double g88 = 136.0 / 255;
    for (const auto& c : std::vector<Case>{
             {"Return applies six digits and keeps the opacity",
              {{Step::type, "ff8800"}, {Step::submit, ""}},
              sRGB(1, g88, 0, 0.5),
              "FF8800"},
             {"a leading hash",
              {{Step::type, "#ff8800"}, {Step::submit, ""}},
              sRGB(1, g88, 0, 0.5),
              "FF8800"},
             {"white space around",
              {{Step::type, " ff8800\n"}, {Step::submit, ""}},
              sRGB(1, g88, 0, 0.5),
              "FF8800"},
             {"leaving the field applies",
              {{Step::type, "ff8800"}, {Step::leave, ""}},
              sRGB(1, g88, 0, 0.5),
              "FF8800"},
             {"eight pasted digits apply at once",
              {{Step::type, "FF880080"}},
              sRGB(1, g88, 0, 128.0 / 255),
              "FF8800"},
             {"six typed digits wait", {{Step::type, "ff8800"}}, std::nullopt, "ff8800"},
             {"Escape drops the edit", {{Step::type, "ff8800"}, {Step::escape, ""}}, std::nullopt, "336699"},
             {"xyz is restored and selected a turn later",
              {{Step::type, "xyz"}, {Step::submit, ""}},
              std::nullopt,
              "336699",
              true},
             {"two hashes", {{Step::type, "##ff8800"}, {Step::submit, ""}}, std::nullopt, "336699", true},
             {"three-digit shorthand",
              {{Step::type, "f80"}, {Step::submit, ""}},
              std::nullopt,
              "336699",
              true},
             {"bad text on leaving", {{Step::type, "xyz"}, {Step::leave, ""}}, std::nullopt, "336699"},
             // The canonical text, however it is spelled, is no edit: nothing is rounded to 8 bits.
             {"in and out untouched", {{Step::leave, ""}}, std::nullopt, "336699"},
             {"Return untouched", {{Step::submit, ""}}, std::nullopt, "336699", true},
             {"Escape untouched", {{Step::escape, ""}}, std::nullopt, "336699"},
             {"the same colour retyped",
              {{Step::type, "#336699"}, {Step::leave, ""}},
              std::nullopt,
              "336699"},
         }) {
        // Storage and group are new for each row, so the write count starts at 0.
        CountedStorage<NSColor> color(startColor);
        HexInputGroup group(color.binding());
        int selectAlls = 0;
        group.setSelectAllAction([&] { ++selectAlls; });
        group.shown();
        EXPECT_EQ(group.draft(), "336699") << c.label;
        group.setFocused(true);
        for (const auto& step : c.steps) {
            switch (step.kind) {
            case Step::type:
                group.editDraft(step.text);
                break;
            case Step::submit:
                group.submit();
                break;
            case Step::escape:
                group.exitCommand();
                break;
            case Step::leave:
                group.setFocused(false);
                break;
            }
        }
        EXPECT_EQ(group.draft(), c.draftAfter) << c.label;
        // An applied edit must reach the binding exactly once. A row without a colour must not
        // touch it, since storing even an equal value would count as a write.
        if (c.written) {
            EXPECT_EQ(*color.value, *c.written) << c.label;
            EXPECT_EQ(*color.writes, 1) << c.label;
        } else {
            EXPECT_EQ(*color.writes, 0) << c.label;
        }
        EXPECT_EQ(selectAlls, 0) << c.label << ": not in the same turn";
        // Runs the queued selection while the counter it refers to still exists.
        Concurrency::MainActor::shared().drain();
        EXPECT_EQ(selectAlls, c.selectsAllNextTurn ? 1 : 0) << c.label;
    }
}

TEST_F(HexInputGroupTest, EscapeTakesTheFocusAway) {
    CountedStorage<NSColor> color(startColor);
    HexInputGroup group(color.binding());
    group.shown();
    group.setFocused(true);
    group.exitCommand();
    EXPECT_FALSE(group.isFocused());
}

TEST_F(HexInputGroupTest, AChangedColourReplacesAnUnfinishedEdit) {
    CountedStorage<NSColor> color(startColor);
    HexInputGroup group(color.binding());
    group.shown();
    group.setFocused(true);
    group.editDraft("ff88");
    // An update with an unchanged colour must leave the half-typed draft alone, or a redraw for
    // some other reason would wipe it.
    group.update(); // nothing changed yet
    EXPECT_EQ(group.draft(), "ff88");
    *color.value = sRGB(0, 1, 0, 1); // a slider moved
    group.update();
    EXPECT_EQ(group.draft(), "00FF00");
    // The display P3 space of a colour is kept for what is typed into it.
    *color.value = NSColor::colorWithDisplayP3Red(0, 0, 0, 0.25);
    group.update();
    // Six digits carry neither alpha nor colour space. Both come from the bound colour, so the
    // result keeps 0.25 and Display P3.
    group.editDraft("ff0000");
    group.submit();
    EXPECT_EQ(*color.value, NSColor::colorWithDisplayP3Red(1, 0, 0, 0.25));
}

} // namespace HexInputGroupTests
