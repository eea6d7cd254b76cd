/*
 * Runs the picker's content over a colour the test owns, on a simulated machine that provides the
 * eyedropper. Edits come in through channel and hex bindings, change the components and go out as
 * a colour to the selection; a colour changed from outside is taken in by selectionChanged. The
 * components hold more than the colour does, such as the hue of a grey, so the picker's own writes
 * must not be read back over them. Eyedropper answers arrive on the main queue and need a drain
 * before they take effect.
 */
#include "FigmaColorPicker/Inputs/HexInputGroup.hpp"
#include "FigmaColorPicker/Inputs/NumberInput.hpp"
#include "FigmaColorPicker/Picker/PickerContent.hpp"
#include "FigmaColorPicker/tests/ChannelStorage.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace PickerContentTests {

using namespace FigmaColorPicker;
using FigmaColorPickerTestSupport::CountedStorage;

// A picker over a colour the test owns, on a Mac of its own (for the eyedropper).
class PickerContentTest : public ::testing::Test {
protected:
    // The comma operator drains the main queue before the machine is made, so work left by an
    // earlier test cannot run against the new machine.
    PickerContentTest()
        : machine((Concurrency::MainActor::shared().drain(), Simulator::Machine::make())),
          installation(machine) {}
    ~PickerContentTest() override { Concurrency::MainActor::shared().drain(); }

    std::shared_ptr<PickerContent> open(NSColor color) {
        // New storage starts the write count at 0. It has to be in place before the content is
        // made, because the binding captures the storage's pointers; content opened earlier keeps
        // the old storage and cannot disturb the new one.
        selection = CountedStorage<NSColor>(std::move(color));
        auto content = PickerContent::make(selection.binding());
        content->appear();
        return content;
    }
    // What a redraw does after a change: the content looks at its binding again.
    void write(PickerContent& content, ColorChannel channel, double value) {
        content.channelBinding(channel).set(value);
        content.selectionChanged();
    }

    std::shared_ptr<Simulator::Machine> machine;
    // Declared after the machine because it is built from it and must be destroyed before it;
    // members follow declaration order.
    Simulator::Machine::Installation installation;
    CountedStorage<NSColor> selection{NSColor::blackColor()};
};

TEST_F(PickerContentTest, ChannelWritesAreClampedAndStoreTheComponentsColour) {
    struct Case {
        ColorChannel channel;
        double written;
        double stored;
    };
    // Red 7 is clamped to 1 and then turned into hue, saturation and brightness, so reading red
    // back also checks that round trip.
    for (const auto& c : std::vector<Case>{
             {ColorChannel::hue, 1.5, 1},
             {ColorChannel::hue, -0.2, 0},
             {ColorChannel::alpha, 2, 1},
             {ColorChannel::brightness, 0.25, 0.25},
             {ColorChannel::red, 7, 1},
         }) {
        auto content = open(NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 0.5));
        write(*content, c.channel, c.written);
        EXPECT_DOUBLE_EQ(content->components().value(c.channel), c.stored) << c.written;
        EXPECT_EQ(*selection.value, content->components().nsColor());
        // One write and no more: selectionChanged must not store again what it has just looked at.
        EXPECT_EQ(*selection.writes, 1);
    }
    // A value that is not a number is refused outright.
    auto content = open(NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 0.5));
    write(*content, ColorChannel::saturation, std::nan(""));
    EXPECT_EQ(*selection.writes, 0);
    EXPECT_DOUBLE_EQ(content->components().saturation, 2.0 / 3);
}

TEST_F(PickerContentTest, OwnWritesKeepAGreysHueAndTheRememberedSaturation) {
    auto content = open(NSColor::colorWithSRGBRed(0, 0, 1, 1));
    write(*content, ColorChannel::saturation, 0); // the field dragged to its left edge: grey
    // The stored colour is now plain white, saturation 0 at brightness 1, which has no hue. The
    // 2/3 can come only from components kept across selectionChanged.
    EXPECT_DOUBLE_EQ(content->components().hue, 2.0 / 3);
    // Had the hue been reread as 0, full saturation would give red here instead of blue.
    write(*content, ColorChannel::saturation, 1);
    EXPECT_EQ(*selection.value, NSColor::colorWithSRGBRed(0, 0, 1, 1));

    content = open(NSColor::whiteColor());
    // White looks the same at any HSL saturation, so 0.8 has to be remembered until lightness 0.5
    // makes it visible, with brightness 0.5 + 0.8 * 0.5 = 0.9.
    write(*content, ColorChannel::hslSaturation, 0.8);
    write(*content, ColorChannel::lightness, 0.5);
    EXPECT_NEAR(content->components().hslSaturation(), 0.8, 1e-9);
    EXPECT_NEAR(content->components().brightness, 0.9, 1e-9);
}

TEST_F(PickerContentTest, AColourFromOutsideReplacesTheComponentsWithoutAWrite) {
    auto content = open(NSColor::colorWithSRGBRed(0, 0, 0.5, 1));
    write(*content, ColorChannel::saturation, 0);
    *selection.value = NSColor::colorWithDisplayP3Red(1, 0.5, 0, 0.25);
    // The selection no longer matches what the picker last wrote, so hue, alpha and colour space
    // are all taken anew.
    content->selectionChanged();
    EXPECT_EQ(content->components().colorSpace, ColorSpace::displayP3);
    EXPECT_NEAR(content->components().hue, 30.0 / 360, 1e-9);
    EXPECT_EQ(content->components().alpha, 0.25);
    // The single write is the saturation edit above; taking over the outside colour adds none.
    EXPECT_EQ(*selection.writes, 1);
    // A grey from outside has no hue to keep.
    *selection.value = NSColor::colorWithSRGBRed(0.5, 0.5, 0.5, 1);
    content->selectionChanged();
    EXPECT_EQ(content->components().hue, 0);
}

TEST_F(PickerContentTest, DisplayP3IsKeptAndEveryOtherColourIsWrittenAsSRGB) {
    struct Case {
        const char* label;
        NSColor color;
        const NSColorSpace* written;
    };
    for (const auto& c : std::vector<Case>{
             {"Display P3", NSColor::colorWithDisplayP3Red(0.2, 0.4, 0.6, 1),
              &NSColorSpace::displayP3ColorSpace()},
             {"extended sRGB",
              NSColor::colorWithColorSpace(NSColorSpace::extendedSRGBColorSpace(), 0.2, 0.4, 0.6, 1),
              &NSColorSpace::sRGBColorSpace()},
             {"grey", NSColor::colorWithWhite(0.5, 1), &NSColorSpace::sRGBColorSpace()},
             {"catalog",
              NSColor::colorWithName(
                  "systemBlueColor",
                  [](const NSAppearance&) { return NSColor::colorWithDisplayP3Red(0, 0.4, 1, 1); }),
              &NSColorSpace::sRGBColorSpace()},
         }) {
        auto content = open(c.color);
        // The hue edit forces a write, and the space of the written colour tells which one the
        // picker works in.
        write(*content, ColorChannel::hue, 0.1);
        ASSERT_NE(selection.value->colorSpace(), nullptr) << c.label;
        EXPECT_EQ(selection.value->colorSpace(), c.written) << c.label;
    }
}

TEST_F(PickerContentTest, TheHexBindingStoresTheColourRebuiltFromItsComponents) {
    auto content = open(NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 0.5));
    NSColor typed = NSColor::colorWithSRGBRed(1, 136.0 / 255, 0, 0.5);
    content->hexColorBinding().set(typed);
    // The typed colour passes through hue, saturation and brightness, which may change its last
    // bits, so the stored one is compared with the same conversion and not with the typed value.
    EXPECT_EQ(*selection.value, ColorComponents(typed).nsColor());
    EXPECT_EQ(content->hexColorBinding().get(), content->components().nsColor());
}

TEST_F(PickerContentTest, SwitchingTheModelSwapsFieldsAndLeavesTheColour) {
    auto content = open(NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 0.5));
    EXPECT_EQ(content->model(), ColorModel::hex);
    EXPECT_TRUE(channelFields(ColorModel::hex).empty());
    content->setModel(ColorModel::hsb);
    EXPECT_EQ(saturationFieldChannels(content->model()),
              (SaturationFieldChannels{ColorChannel::saturation, ColorChannel::brightness}));
    content->setModel(ColorModel::hsl);
    EXPECT_EQ(saturationFieldChannels(content->model()),
              (SaturationFieldChannels{ColorChannel::hslSaturation, ColorChannel::lightness}));
    std::vector<std::string> labels;
    for (const auto& field : channelFields(content->model())) {
        labels.push_back(field.label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"H", "S", "L", "A"}));
    // The S of HSL is a channel of its own, not the HSB saturation.
    EXPECT_EQ(channelFields(ColorModel::hsl)[1].channel, ColorChannel::hslSaturation);
    EXPECT_EQ(channelFields(ColorModel::rgb)[0].range, ClosedIntegerRange(0, 255));
    EXPECT_EQ(*selection.writes, 0);
}

TEST_F(PickerContentTest, FieldsOverTheBindingsFollowSlidersAndWriteBack) {
    auto content = open(NSColor::colorWithSRGBRed(1, 0, 0, 1));
    NumberInput hue("H", content->channelBinding(ColorChannel::hue), ClosedIntegerRange(0, 360));
    write(*content, ColorChannel::hue, 0.5); // the hue slider
    // The field was built at hue 0 and learns of the new one here: 0.5 * 360 = 180. Return with 90
    // then writes 90 / 360 = 0.25.
    hue.update();
    EXPECT_EQ(hue.text(), "180");
    hue.focus();
    hue.submit("90");
    EXPECT_DOUBLE_EQ(content->components().hue, 0.25);
    EXPECT_EQ(*selection.value, content->components().nsColor());
}

TEST_F(PickerContentTest, ClickingThroughTheHexFieldWritesNothing) {
    // A grey that remembers a hue: rounding it through its hex text would lose both the hue and the value.
    auto content = open(NSColor::colorWithSRGBRed(0, 0, 0.5, 1));
    // Leaves a grey of 0.5 with the hue 2/3 remembered. Its hex text 808080 stands for 128 / 255,
    // about 0.502, so a write from the text would show up as a changed brightness.
    write(*content, ColorChannel::saturation, 0);
    // A baseline, since the saturation edit has already been counted.
    int writes = *selection.writes;
    HexInputGroup hex(content->hexColorBinding());
    hex.shown();
    hex.setFocused(true);
    hex.setFocused(false);
    hex.setFocused(true);
    hex.submit();
    hex.exitCommand();
    EXPECT_EQ(*selection.writes, writes);
    EXPECT_DOUBLE_EQ(content->components().hue, 2.0 / 3);
    EXPECT_EQ(content->components().brightness, 0.5);
}

TEST_F(PickerContentTest, CancellingTheEyedropperChangesNothing) {
    auto content = open(NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 0.5));
    content->startSampling();
    EXPECT_TRUE(content->isSampling());
    EXPECT_TRUE(machine->colorSampling().isOpen());
    // The single cancel below has to end the sampling, so a second start must not open another.
    content->startSampling(); // the button is disabled meanwhile
    ASSERT_TRUE(machine->colorSampling().cancel());
    EXPECT_TRUE(content->isSampling()); // the answer comes on the main queue
    Concurrency::MainActor::shared().drain();
    EXPECT_FALSE(content->isSampling());
    EXPECT_FALSE(machine->colorSampling().isOpen());
    EXPECT_EQ(*selection.writes, 0);
}

TEST_F(PickerContentTest, APickedColourIsConvertedIntoThePickersSpace) {
    auto content = open(NSColor::colorWithDisplayP3Red(0, 0, 0, 0.5));
    content->startSampling();
    ASSERT_TRUE(machine->colorSampling().pick({1, 0, 0, 1}));
    Concurrency::MainActor::shared().drain();
    EXPECT_FALSE(content->isSampling());
    // The sample is given in sRGB, and the same red has other coordinates in Display P3. Storing
    // its numbers unconverted would change the visible colour.
    auto expected =
        *NSColor::colorWithSRGBRed(1, 0, 0, 1).colorUsingColorSpace(NSColorSpace::displayP3ColorSpace());
    EXPECT_EQ(*selection.value, expected);
    EXPECT_EQ(content->components().colorSpace, ColorSpace::displayP3);
    EXPECT_EQ(content->components().alpha, 1); // the sample's alpha replaces the old one
    // The eyedropper can be used again.
    content->startSampling();
    EXPECT_TRUE(machine->colorSampling().isOpen());
}

TEST_F(PickerContentTest, ASampleThatCannotBeConvertedOnlyReenablesTheEyedropper) {
    auto content = open(NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 0.5));
    content->startSampling();
    // Handed over directly, without an answer from the machine. A pattern colour has no components
    // to convert, yet the sampling state must still be cleared or the eyedropper would stay
    // disabled.
    content->applySampledColor(NSColor::colorWithPatternImage(NSImage::initWithSize({4, 4})));
    EXPECT_FALSE(content->isSampling());
    EXPECT_EQ(*selection.writes, 0);
}

TEST_F(PickerContentTest, ThePickersSamplerGoesWithIt) {
    auto content = open(NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 0.5));
    content->startSampling();
    content.reset(); // the popover closed while sampling
    // Dropping the test's reference is enough to close the sampling, so the pending request must
    // not keep the content alive.
    EXPECT_FALSE(machine->colorSampling().isOpen());
    EXPECT_FALSE(machine->colorSampling().pick({1, 0, 0, 1}));
    Concurrency::MainActor::shared().drain();
    EXPECT_EQ(*selection.writes, 0);

    // Answered, but gone before the answer reached the main queue.
    content = open(NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 0.5));
    content->startSampling();
    ASSERT_TRUE(machine->colorSampling().pick({1, 0, 0, 1}));
    content.reset();
    // The answer was queued while the content existed; when it runs it must find the content gone
    // and write nothing.
    Concurrency::MainActor::shared().drain();
    EXPECT_EQ(*selection.writes, 0);
}

} // namespace PickerContentTests
