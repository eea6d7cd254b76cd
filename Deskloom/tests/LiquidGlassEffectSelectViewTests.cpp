#include "Deskloom/Settings/ColorPickerButton.hpp"
#include "Deskloom/Settings/ColorPickerCheckerBoard.hpp"
#include "Deskloom/Settings/LiquidGlassEffectSelectView.hpp"
#include "Deskloom/Settings/VariantSlider.hpp"
#include "Deskloom/tests/SettingsTesting.hpp"

#include "FigmaColorPicker/Views/PickerContentView.hpp"
#include "FigmaColorPicker/Views/PopoverColorPicker.hpp"
#include "Platform/AppKit/NSWorkspace+DesktopPictures.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

#include <filesystem>

namespace LiquidGlassEffectSelectViewTests {

using Concurrency::Task;
using SettingsTesting::SettingsViewTest;
using SettingsTesting::SystemVersion;
using SwiftUI::ColorScheme;
using Utils::LiquidGlassStyle;
using Editor = Deskloom::LiquidGlassEffectSelectView;

Task<void> wait(double seconds) { co_await Concurrency::sleep(Concurrency::seconds(seconds)); }

// The stored style behind the editor's binding, counting the editor's writes.
struct StoredStyle {
    std::shared_ptr<LiquidGlassStyle> value = std::make_shared<LiquidGlassStyle>(3);
    std::shared_ptr<std::vector<LiquidGlassStyle>> writes = std::make_shared<std::vector<LiquidGlassStyle>>();

    SwiftUI::Binding<LiquidGlassStyle> binding() const {
        return SwiftUI::Binding<LiquidGlassStyle>([value = value] { return *value; },
                                                  [value = value, writes = writes](LiquidGlassStyle style) {
                                                      *value = style;
                                                      writes->push_back(style);
                                                  });
    }
};

using SettingsTesting::writtenPicture;
using ViewTestSupport::nearColor;

class LiquidGlassEffectSelectViewTest : public SettingsViewTest {
protected:
    // The editor in a window of its own, 600 points wide, on screen.
    Editor* showEditor(bool dark = false) {
        auto* editor = new Editor(stored.binding());
        editor->resize(600, 232);
        show(editor, CGSizeMake(600, 232), dark);
        return editor;
    }

    SystemVersion tahoe{26};
    StoredStyle stored;
};

class LiquidGlassEffectSelectView : public LiquidGlassEffectSelectViewTest {};

TEST_F(LiquidGlassEffectSelectView, ADragFrom3To12WritesOnceWith12) {
    run([&]() -> Task<void> {
        auto* editor = showEditor();
        co_await settle();
        EXPECT_TRUE(editor->isSubscribed());
        for (int variant = 4; variant <= 12; ++variant) {
            editor->variantSlider()->setSliderValue(variant);
            EXPECT_EQ(editor->variantSlider()->numberLabel()->text().toInt(), variant) << "the number follows at once";
            co_await wait(0.03);
        }
        EXPECT_TRUE(stored.writes->empty());
        EXPECT_EQ(editor->cardStyle().variant, 3) << "the card waits for the write";
        co_await wait(0.06);
        EXPECT_TRUE(stored.writes->empty());
        co_await wait(0.05);
        CO_ASSERT_EQ(stored.writes->size(), 1u);
        EXPECT_EQ(stored.writes->front().variant, 12);
        EXPECT_EQ(editor->cardStyle().variant, 12);
        co_await wait(1);
        EXPECT_EQ(stored.writes->size(), 1u);
    });
}

TEST_F(LiquidGlassEffectSelectView, LeavingWithin100msStillStoresTheChange) {
    run([&]() -> Task<void> {
        auto* editor = showEditor();
        co_await settle();
        editor->selectScheme(ColorScheme::dark);
        co_await wait(0.05);
        window->close();
        EXPECT_FALSE(editor->isSubscribed());
        CO_ASSERT_EQ(stored.writes->size(), 1u);
        EXPECT_EQ(stored.writes->front().storedColorScheme(), ColorScheme::dark);
        co_await wait(0.2);
        EXPECT_EQ(stored.writes->size(), 1u) << "the cancelled debounce writes nothing more";
    });
}

TEST_F(LiquidGlassEffectSelectView, DestroyingTheEditorStoresAPendingEdit) {
    run([&]() -> Task<void> {
        auto* editor = showEditor();
        co_await settle();
        editor->setColorEnabled(true);
        delete editor;
        CO_ASSERT_EQ(stored.writes->size(), 1u);
        EXPECT_TRUE(stored.writes->front().tintColor.has_value());
        co_await wait(0.2);
        EXPECT_EQ(stored.writes->size(), 1u);
    });
}

TEST_F(LiquidGlassEffectSelectView, AStaleDebouncedValueIsDropped) {
    run([&]() -> Task<void> {
        auto* editor = showEditor();
        co_await settle();
        auto first = *stored.value;
        first.variant = 5;
        auto second = *stored.value;
        second.variant = 9;
        editor->setUpdatingStyle(second);
        editor->commitStyle(first);
        EXPECT_TRUE(stored.writes->empty()) << "no longer the working copy";
        co_await wait(0.11);
        CO_ASSERT_EQ(stored.writes->size(), 1u);
        EXPECT_EQ(stored.writes->front().variant, 9);
    });
}

TEST_F(LiquidGlassEffectSelectView, OutsideWritesReplaceTheWorkingCopyOnlyWhenTheyDiffer) {
    run([&]() -> Task<void> {
        auto* editor = showEditor();
        co_await settle();
        *stored.value = LiquidGlassStyle(7);
        editor->styleDidChange();
        EXPECT_EQ(editor->updatingStyle().variant, 7);
        EXPECT_EQ(editor->cardStyle().variant, 7);
        EXPECT_EQ(editor->variantSlider()->numberLabel()->text().toInt(), 7);

        auto edited = LiquidGlassStyle(11);
        editor->setUpdatingStyle(edited);
        *stored.value = edited;
        editor->styleDidChange();
        EXPECT_EQ(editor->updatingStyle(), edited) << "equal to the working copy: nothing changes";
        co_await wait(0.2);
        EXPECT_TRUE(stored.writes->empty()) << "the binding already holds it";
    });
}

TEST_F(LiquidGlassEffectSelectView, ColorOnAndOff) {
    run([&]() -> Task<void> {
        auto* editor = showEditor();
        co_await settle();
        EXPECT_FALSE(editor->colorToggle()->isChecked());
        EXPECT_FALSE(editor->swatch()->isEnabled());
        EXPECT_DOUBLE_EQ(editor->swatch()->drawnOpacity(), 0.4);
        editor->colorToggle()->setChecked(true);
        auto tint = editor->updatingStyle().tintColor;
        CO_ASSERT_TRUE(tint.has_value());
        auto resolved = tint->resolve({});
        EXPECT_NEAR(resolved.opacity, 0.2, 1e-6) << "the accent colour at 0.2";
        EXPECT_NEAR(resolved.blue, 1, 1e-6);
        EXPECT_TRUE(editor->swatch()->isEnabled());
        EXPECT_DOUBLE_EQ(editor->swatch()->drawnOpacity(), 1.0);

        auto style = editor->updatingStyle();
        style.tintColor = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 1, 0, 0, 0.5);
        editor->setUpdatingStyle(style);
        editor->setColorEnabled(true);
        EXPECT_EQ(editor->updatingStyle().tintColor, style.tintColor) << "turning on keeps an existing tint";

        editor->colorToggle()->setChecked(false);
        EXPECT_FALSE(editor->updatingStyle().tintColor.has_value());
        EXPECT_FALSE(editor->swatch()->isEnabled());
    });
}

TEST_F(LiquidGlassEffectSelectView, SchemeIndicatorOffsetsAndTheCardsScheme) {
    EXPECT_EQ(Editor::indicatorOffset(std::nullopt), 0);
    EXPECT_EQ(Editor::indicatorOffset(ColorScheme::light), 32);
    EXPECT_EQ(Editor::indicatorOffset(ColorScheme::dark), 64);
    run([&]() -> Task<void> {
        auto* editor = showEditor(true);
        co_await settle();
        EXPECT_EQ(editor->shownIndicatorOffset(), 0);
        EXPECT_TRUE(editor->schemeButton(std::nullopt)->property("primary").toBool());
        editor->schemeButton(ColorScheme::light)->click();
        co_await wait(0.2);
        EXPECT_EQ(editor->shownIndicatorOffset(), 32);
        EXPECT_TRUE(editor->schemeButton(ColorScheme::light)->property("primary").toBool());
        EXPECT_FALSE(editor->schemeButton(std::nullopt)->property("primary").toBool());
        EXPECT_FALSE(editor->schemeButton(ColorScheme::dark)->property("primary").toBool());
        EXPECT_EQ(editor->effectiveScheme(), ColorScheme::light) << "light inside a dark window";
        EXPECT_EQ(SwiftUI::environment(*editor->card()).colorScheme, ColorScheme::light);
        editor->selectScheme(ColorScheme::dark);
        co_await wait(0.2);
        EXPECT_EQ(editor->shownIndicatorOffset(), 64);
    });
}

TEST_F(LiquidGlassEffectSelectView, BeforeMacOS26SystemAlwaysShowsAsSelected) {
    SystemVersion sequoia(15);
    run([&]() -> Task<void> {
        auto* editor = showEditor(true);
        co_await settle();
        editor->schemeButton(ColorScheme::light)->click();
        EXPECT_EQ(editor->updatingStyle().storedColorScheme(), ColorScheme::light) << "stored on every system";
        EXPECT_EQ(editor->shownIndicatorOffset(), 0);
        EXPECT_TRUE(editor->schemeButton(std::nullopt)->property("primary").toBool());
        EXPECT_EQ(editor->effectiveScheme(), ColorScheme::dark) << "the card follows the host";
    });
}

TEST_F(LiquidGlassEffectSelectView, TheSliderThumbShowsOnlyWhileThePointerIsOverTheControls) {
    auto* editor = new Editor(stored.binding());
    std::unique_ptr<Editor> owner(editor);
    EXPECT_FALSE(editor->variantSlider()->isThumbShown());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(editor->controlsArea(), &enter);
    EXPECT_TRUE(editor->showSliderThumb());
    EXPECT_TRUE(editor->variantSlider()->isThumbShown());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(editor->controlsArea(), &leave);
    EXPECT_FALSE(editor->variantSlider()->isThumbShown());
}

TEST_F(LiquidGlassEffectSelectView, WallpaperRequests) {
    struct Case {
        const char* label;
        double width, height;
        std::int64_t orientation;
        CGSize preview;
        std::optional<std::pair<std::size_t, std::size_t>> pixels;
    };
    const std::vector<Case> cases = {
        {"the 5120 × 2880 example", 5120, 2880, 1, CGSizeMake(600, 232), std::pair<std::size_t, std::size_t>{1200, 675}},
        {"orientation 6 swaps the sides", 2880, 5120, 6, CGSizeMake(600, 232), std::pair<std::size_t, std::size_t>{1200, 675}},
        {"orientation 3 does not", 2880, 5120, 3, CGSizeMake(600, 232), std::pair<std::size_t, std::size_t>{1200, 2134}},
        {"never above the picture's own size", 800, 450, 1, CGSizeMake(600, 232), std::pair<std::size_t, std::size_t>{800, 450}},
        {"no size yet", 5120, 2880, 1, CGSizeMake(0, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        auto request = Editor::wallpaperRequest(c.width, c.height, c.orientation, c.preview, 2);
        EXPECT_EQ(request.has_value(), c.pixels.has_value()) << c.label;
        if (request && c.pixels) {
            EXPECT_EQ(std::pair(request->pixelWidth, request->pixelHeight), *c.pixels) << c.label;
        }
    }
    EXPECT_DOUBLE_EQ(Editor::wallpaperRequest(5120, 2880, 1, CGSizeMake(600, 232), 2)->scale, 0.234375);
}

TEST_F(LiquidGlassEffectSelectView, WallpaperLoadsTheFirstScreensPictureSizedForTheEditor) {
    auto screens = NSScreen::screens();
    EXPECT_EQ(Editor::loadWallpaperImage(screens, CGSizeMake(600, 232), 2), nullptr) << "no picture anywhere";
    // 720 × 1280 stored, turned upright by orientation 6: 1280 × 720, covering 600 × 232 at 2x with 1200 × 675.
    machine->setDesktopPicture(2, writtenPicture(720, 1280, 6));
    auto image = Editor::loadWallpaperImage(screens, CGSizeMake(600, 232), 2);
    ASSERT_TRUE(image);
    EXPECT_DOUBLE_EQ(image->size().width, 600);
    EXPECT_DOUBLE_EQ(image->size().height, 337.5);
    ASSERT_EQ(image->representations().size(), 1u);
    auto pixels = image->representations().front()->CGImage();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width(), 1200u);
    EXPECT_EQ(pixels->height(), 675u);
    EXPECT_EQ(NSWorkspaceDesktopImageURLForScreen(NSWorkspace::sharedWorkspace(), *screens[0]), std::nullopt);
    machine->setDesktopPicture(2, std::nullopt);
    EXPECT_EQ(NSWorkspaceDesktopImageURLForScreen(NSWorkspace::sharedWorkspace(), *screens[1]), std::nullopt) << "none on demand";

    Editor editor(stored.binding());
    EXPECT_EQ(editor.wallpaper(), nullptr);
    editor.loadWallpaper();
    EXPECT_EQ(editor.wallpaperLoads(), 0) << "before the editor has a size, nothing is loaded";
}

// The editor drawn without and with a wallpaper and with a tint: the backdrop beside the card is the window's
// colour, or the wallpaper once there is one; the selection indicator is the white disc behind the chosen scheme's
// button (first the system option, then light).
TEST_F(LiquidGlassEffectSelectView, PNGsLightDarkTintedWithAndWithoutWallpaper) {
    run([&]() -> Task<void> {
        // The indicator's disc below the button's symbol, and a spot of the backdrop beside the card.
        const auto discSpot = [](const QWidget& button) { return QPointF(button.width() / 2.0, button.height() / 2.0 + 11); };
        const auto backdropSpot = [](const QWidget& editor) { return QPointF(14, editor.height() / 2.0); };
        const QColor white(255, 255, 255);

        auto* plain = showEditor();
        co_await settle();
        EXPECT_EQ(plain->wallpaper(), nullptr);
        {
            const auto picture = picturePNG("glass-editor-light-no-wallpaper.png");
            const QColor window = picture.at(*plain, QPointF(1, 1));
            EXPECT_TRUE(nearColor(picture.at(*plain, backdropSpot(*plain)), window, 4)) << "no wallpaper behind";
            const auto spot = [&](std::optional<ColorScheme> scheme) {
                return picture.at(*plain->schemeButton(scheme), discSpot(*plain->schemeButton(scheme)));
            };
            EXPECT_TRUE(nearColor(spot(std::nullopt), white, 2)) << spot(std::nullopt).name().toStdString();
            EXPECT_LE(qGray(spot(ColorScheme::light).rgb()), qGray(spot(std::nullopt).rgb()) - 4)
                << "the light option has no disc: " << spot(ColorScheme::light).name().toStdString();
        }
        window->close();

        machine->setDesktopPicture(1, writtenPicture(1280, 720, 1));
        auto* dark = showEditor(true);
        co_await settle();
        EXPECT_TRUE(dark->wallpaper());
        {
            const auto picture = ViewTestSupport::WindowPicture(*window);
            EXPECT_TRUE(picture.write(outputPath("glass-editor-dark-wallpaper.png")));
            // The teal-to-violet picture: blue well above red on its left.
            const QColor behind = picture.at(*dark, backdropSpot(*dark));
            EXPECT_GT(behind.blue(), behind.red() + 60) << behind.name().toStdString();
            EXPECT_GT(behind.blue(), 120);
        }
        dark->colorToggle()->setChecked(true);
        dark->schemeButton(ColorScheme::light)->click();
        co_await wait(0.4);
        {
            const auto picture = ViewTestSupport::WindowPicture(*window);
            EXPECT_TRUE(picture.write(outputPath("glass-editor-tinted-light-card.png")));
            auto* light = dark->schemeButton(ColorScheme::light);
            auto* system = dark->schemeButton(std::nullopt);
            EXPECT_TRUE(nearColor(picture.at(*light, discSpot(*light)), white, 2)) << "the disc moved to light";
            EXPECT_LE(qGray(picture.at(*system, discSpot(*system)).rgb()), qGray(picture.at(*light, discSpot(*light)).rgb()) - 4);
        }
        window->close();
    });
}

// MARK: - The card's parts

TEST(VariantSlider, WritesRoundHalvesAwayFromZero) {
    TestSupport::qtApplication();
    auto style = std::make_shared<LiquidGlassStyle>(3, SwiftUI::Color::white(), ColorScheme::dark);
    Deskloom::VariantSlider slider(SwiftUI::Binding<LiquidGlassStyle>::stored(style),
                                   SwiftUI::Binding<bool>::constant(false));
    for (auto [written, variant] : std::vector<std::pair<double, std::int64_t>>{{7.4, 7}, {7.5, 8}, {-7.5, -8}, {12, 12}}) {
        slider.setSliderValue(written);
        EXPECT_EQ(style->variant, variant) << written;
    }
    EXPECT_EQ(style->tintColor, SwiftUI::Color::white()) << "tint and scheme stay";
    EXPECT_EQ(style->storedColorScheme(), ColorScheme::dark);
    EXPECT_EQ(slider.slider()->minimum(), 1);
    EXPECT_EQ(slider.slider()->maximum(), 19);
}

TEST(ColorPickerCheckerBoard, CellsAndGreys) {
    auto cells = Deskloom::ColorPickerCheckerBoard::cells(22, 22, 5);
    EXPECT_EQ(cells.size(), 13u) << "5 × 5 cells, those with an even row plus column";
    EXPECT_EQ(cells.front(), QRectF(0, 0, 5, 5)) << "the top-left cell has the second grey";
    EXPECT_EQ(cells.back(), QRectF(20, 20, 5, 5)) << "the last reaches past the edge";
    EXPECT_TRUE(Deskloom::ColorPickerCheckerBoard::cells(0, 22, 5).empty());
    EXPECT_TRUE(Deskloom::ColorPickerCheckerBoard::cells(22, 0, 5).empty());
    EXPECT_DOUBLE_EQ(Deskloom::ColorPickerCheckerBoard::greys(false).cell, 0.8);
    EXPECT_DOUBLE_EQ(Deskloom::ColorPickerCheckerBoard::greys(true).base, 0.19);

    QImage drawn(22, 22, QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    Deskloom::ColorPickerCheckerBoard::draw(painter, 22, 22, 5, false);
    painter.end();
    EXPECT_EQ(qGray(drawn.pixel(2, 2)), qRound(0.8 * 255)) << "the second grey";
    EXPECT_EQ(qGray(drawn.pixel(7, 2)), qRound(0.95 * 255)) << "the base";
    QImage empty(4, 4, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    QPainter nothing(&empty);
    Deskloom::ColorPickerCheckerBoard::draw(nothing, 0, 4, 5, true);
    nothing.end();
    EXPECT_EQ(qAlpha(empty.pixel(1, 1)), 0) << "a zero size draws nothing";
}

class ColorPickerButton : public SettingsViewTest {};

TEST_F(ColorPickerButton, DisabledAt40PercentAndAClickTogglesThePopover) {
    run([&]() -> Task<void> {
        auto colour = std::make_shared<NSColor>(NSColor::colorWithSRGBRed(1, 0, 0, 0.2));
        auto* host = new QWidget;
        host->resize(100, 100);
        auto* swatch = new Deskloom::ColorPickerButton(SwiftUI::Binding<NSColor>::stored(colour), 22, host);
        swatch->move(40, 20);
        show(host, CGSizeMake(100, 100));
        co_await settle();
        auto click = [&] {
            QPointF centre = QRectF(swatch->rect()).center();
            QMouseEvent press(QEvent::MouseButtonPress, centre, swatch->mapToGlobal(centre), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(swatch, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, centre, swatch->mapToGlobal(centre), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(swatch, &release);
        };
        click();
        co_await settle();
        EXPECT_TRUE(swatch->isPresented());
        EXPECT_TRUE(swatch->popoverAttachment()->popover() && swatch->popoverAttachment()->popover()->isShown());
        click();
        co_await settle();
        EXPECT_FALSE(swatch->isPresented()) << "a second click closes it";

        swatch->setEnabled(false);
        EXPECT_DOUBLE_EQ(swatch->drawnOpacity(), 0.4);
        swatch->toggle();
        EXPECT_FALSE(swatch->isPresented()) << "disabled, it does not open";
    });
}

} // namespace LiquidGlassEffectSelectViewTests
