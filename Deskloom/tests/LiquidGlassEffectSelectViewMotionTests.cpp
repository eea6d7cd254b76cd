#include "Deskloom/Settings/LiquidGlassEffectSelectView.hpp"
#include "Deskloom/Settings/VariantSlider.hpp"
#include "Deskloom/tests/SettingsLookTesting.hpp"

#include <QToolButton>

namespace LiquidGlassEffectSelectViewMotionTests {

using Concurrency::Task;
using SettingsLookTesting::inkBounds;
using SwiftUI::ColorScheme;
using Utils::LiquidGlassStyle;
using Editor = Deskloom::LiquidGlassEffectSelectView;

Task<void> wait(double seconds) { co_await Concurrency::sleep(Concurrency::seconds(seconds)); }

// The editor on a settings page of a window in the Mac's appearance, 600 points wide, from macOS 26 on.
class EditorOnScreen : public SettingsLookTesting::SettingsLookTest {
protected:
    Editor* shownEditor(SettingsLookTesting::Appearance appearance) {
        machine->setAppearance(appearance);
        auto* editor = new Editor(SwiftUI::Binding<LiquidGlassStyle>::stored(style));
        editor->resize(600, 232);
        showInMachineAppearance(editor, CGSizeMake(600, 232));
        return editor;
    }

    SettingsTesting::SystemVersion tahoe{26};
    std::shared_ptr<LiquidGlassStyle> style = std::make_shared<LiquidGlassStyle>(3);
};

class LiquidGlassEffectSelectViewMotion : public EditorOnScreen {};
class VariantSliderLook : public EditorOnScreen {};

// Choosing light in a dark window: the indicator slides from the system option to the light one on a 0.18 s
// ease-in-out (half way at 0.09 s), and the controls go over from the dark scheme to the light one with the default
// animation: half way through it, the capsule's ground is between its dark and its light colour.
TEST_F(LiquidGlassEffectSelectViewMotion, TheIndicatorSlidesAndTheSchemeChangeFades) {
    run([&]() -> Task<void> {
        auto* editor = shownEditor(SettingsLookTesting::Appearance::dark);
        co_await settle();
        // Beside the moon symbol, inside the capsule, where the indicator never passes on its way to light.
        auto* moon = editor->schemeButton(ColorScheme::dark);
        const QPointF spot(3, moon->height() / 2.0);
        const auto capsule = [&] { return ViewTestSupport::WindowPicture(*window).at(*moon, spot); };
        const QColor before = capsule();
        EXPECT_EQ(editor->shownIndicatorOffset(), 0);
        EXPECT_EQ(editor->schemeFadeOpacity(), 0);

        editor->schemeButton(ColorScheme::light)->click();
        EXPECT_EQ(editor->effectiveScheme(), ColorScheme::light) << "the controls' scheme changes at once";
        co_await wait(0.09);
        EXPECT_NEAR(editor->shownIndicatorOffset(), 16, 1.5);
        co_await wait(0.085);
        EXPECT_NEAR(editor->shownDarkness(), 0.5, 0.08);
        EXPECT_NEAR(editor->schemeFadeOpacity(), 0.5, 0.08) << "the controls as drawn dark, fading out";
        const QColor halfway = capsule();
        co_await wait(0.3);
        const QColor after = capsule();
        EXPECT_EQ(editor->shownIndicatorOffset(), 32);
        EXPECT_EQ(editor->schemeFadeOpacity(), 0);
        EXPECT_GT(qGray(after.rgb()) - qGray(before.rgb()), 40) << before.name().toStdString() << " to "
                                                                << after.name().toStdString();
        const double middle = (qGray(before.rgb()) + qGray(after.rgb())) / 2.0;
        EXPECT_NEAR(qGray(halfway.rgb()), middle, (qGray(after.rgb()) - qGray(before.rgb())) / 4.0)
            << halfway.name().toStdString();

        // The host's own appearance changing is not a choice in the editor: no fade.
        editor->schemeButton(std::nullopt)->click();
        co_await wait(0.5);
        machine->setAppearance(SettingsLookTesting::Appearance::light);
        co_await settle();
        EXPECT_EQ(editor->schemeFadeOpacity(), 0);
        EXPECT_EQ(editor->shownDarkness(), 0);
    });
}

// The slider's thumb fades in on its 0.25 s spring (half way about 67 ms in) when the pointer comes over the
// controls, and out again; the track's filled part is tinted in the primary colour of the card's scheme, not the
// accent; the number keeps its digits in cells of one width.
TEST_F(VariantSliderLook, TheThumbFadesOnItsSpringAndTheTrackIsPrimary) {
    run([&]() -> Task<void> {
        for (auto scheme : {ColorScheme::dark, ColorScheme::light}) {
            SCOPED_TRACE(scheme == ColorScheme::dark ? "dark card" : "light card");
            style->setColorScheme(scheme);
            // In a window of the same appearance: the glass plate follows its window.
            auto* editor = shownEditor(scheme == ColorScheme::dark ? SettingsLookTesting::Appearance::dark
                                                                   : SettingsLookTesting::Appearance::light);
            co_await settle();
            auto* row = editor->variantSlider();
            auto* slider = row->slider();
            const QRect thumb = slider->thumbRect();
            const auto at = [&](QPointF point) { return ViewTestSupport::WindowPicture(*window).at(*slider, point); };
            // How far the thumb's square of the picture is from how it looked with the thumb hidden.
            const auto thumbPicture = [&] {
                const ViewTestSupport::WindowPicture picture(*window);
                std::vector<int> greys;
                for (double y = thumb.top(); y < thumb.bottom(); y += 0.5) {
                    for (double x = thumb.left(); x < thumb.right(); x += 0.5) {
                        greys.push_back(qGray(picture.at(*slider, QPointF(x, y)).rgb()));
                    }
                }
                return greys;
            };
            const auto distance = [](const std::vector<int>& a, const std::vector<int>& b) {
                int sum = 0;
                for (std::size_t index = 0; index < a.size(); ++index) {
                    sum += std::abs(a[index] - b[index]);
                }
                return sum;
            };
            EXPECT_EQ(row->thumbOpacity(), 0);
            const auto hidden = thumbPicture();

            editor->setShowSliderThumb(true);
            co_await wait(0.067);
            EXPECT_NEAR(row->thumbOpacity(), 0.5, 0.08);
            const auto halfway = thumbPicture();
            co_await wait(0.5);
            EXPECT_NEAR(row->thumbOpacity(), 1, 1e-3);
            const auto shown = thumbPicture();
            const int change = distance(shown, hidden);
            EXPECT_GT(change, 500) << "the thumb is not drawn";
            EXPECT_NEAR(distance(halfway, hidden), change / 2.0, change / 6.0);

            editor->setShowSliderThumb(false);
            co_await wait(0.067);
            EXPECT_NEAR(row->thumbOpacity(), 0.5, 0.08);
            co_await wait(0.5);
            EXPECT_NEAR(row->thumbOpacity(), 0, 1e-3);
            EXPECT_LT(distance(thumbPicture(), hidden), change / 20) << "the thumb is still drawn";

            // The filled part of the track, between its start and the thumb.
            const QColor filled = at(QPointF((thumb.left() + 2) / 2.0, slider->height() / 2.0));
            EXPECT_LT(std::abs(filled.blue() - filled.red()), 24) << "tinted with the accent: " << filled.name().toStdString();
            if (scheme == ColorScheme::dark) {
                EXPECT_GT(qGray(filled.rgb()), 150) << filled.name().toStdString();
            } else {
                EXPECT_LT(qGray(filled.rgb()), 110) << filled.name().toStdString();
            }

            // "11" and "81": the last digit stands where it stood, whatever the digit before it.
            auto* number = row->numberLabel();
            const auto digitsInk = [&](std::int64_t variant) {
                row->setSliderValue(static_cast<double>(variant));
                number->repaint();
                const ViewTestSupport::WindowPicture picture(*window);
                EXPECT_TRUE(picture.write(outputPath("glass-editor-number-" + std::to_string(variant) + ".png")));
                const QColor ground = picture.at(*number, QPointF(number->width() - 1, 1));
                return inkBounds(picture, *number, QRectF(number->rect()), ground, 100);
            };
            const auto eleven = digitsInk(11);
            const auto eightyOne = digitsInk(81);
            CO_ASSERT_TRUE(eleven && eightyOne);
            EXPECT_NEAR(eleven->right, eightyOne->right, 0.5);
            Deskloom::MonospacedDigitsLabel widest(QStringLiteral("88"));
            widest.setFont(number->font());
            EXPECT_EQ(number->sizeHint().width(), widest.sizeHint().width());
            window->close();
            co_await settle();
        }
    });
}

} // namespace LiquidGlassEffectSelectViewMotionTests
