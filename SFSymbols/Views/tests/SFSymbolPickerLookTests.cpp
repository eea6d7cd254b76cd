#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SFSymbolPicker.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "SFSymbols/Views/tests/SymbolViewTestSupport.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace SFSymbolPickerLookTests {

using namespace SymbolViewTestSupport;
using Concurrency::Task;
using ViewTestSupport::WindowPicture;

// A settings form with an appearance of its own, drawn on its window background.
class Form : public QWidget {
public:
    explicit Form(SwiftUI::ColorScheme scheme) : scheme_(scheme) {
        SwiftUI::setEnvironmentValue(*this, SwiftUI::colorSchemeEnvironmentKey, static_cast<int>(scheme));
    }
    QColor background() const { return SFSymbols::SymbolSurfaceColors::of(scheme_).windowBackground; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), background()); }

private:
    SwiftUI::ColorScheme scheme_;
};

class SFSymbolPickerLookTest : public SymbolViewTest {
protected:
    ~SFSymbolPickerLookTest() override { machine->setAppearance(Simulator::Machine::Appearance::light); }
};

// In a form whose appearance differs from its window's, the title, "Select..." and the chosen symbol are
// drawn in the form's: the title in its primary colour, the preview in its accent. The button is plain:
// around its label it shows the form, and the pointer over it or a press on it draws no panel.
TEST_F(SFSymbolPickerLookTest, TheRowIsDrawnInTheFormsAppearanceOnAPlainButton) {
    run([&]() -> Task<void> {
        struct Case {
            Simulator::Machine::Appearance window;
            SwiftUI::ColorScheme form;
            QColor accent;
        };
        for (const auto& test :
             {Case{Simulator::Machine::Appearance::light, SwiftUI::ColorScheme::dark, QColor(10, 132, 255)},
              Case{Simulator::Machine::Appearance::dark, SwiftUI::ColorScheme::light, QColor(0, 122, 255)}}) {
            const bool dark = test.form == SwiftUI::ColorScheme::dark;
            SCOPED_TRACE(dark ? "a dark form" : "a light form");
            machine->setAppearance(test.window);
            auto window = NSWindow::make(CGRectMake(200, 200, 300, 80), NSWindowStyleMaskTitled);
            auto* form = new Form(test.form);
            auto* layout = new QVBoxLayout(form);
            auto chosen = std::make_shared<std::optional<std::string>>();
            auto* picker = new SFSymbols::SFSymbolPicker(
                "Icon",
                {[chosen] { return *chosen; },
                 [chosen](std::optional<std::string> name) { *chosen = std::move(name); }},
                form);
            layout->addWidget(picker);
            NSWindowSetContentView(*window, form);
            window->makeKeyAndOrderFront();
            co_await settle();
            auto* button = picker->previewButton();
            const QColor ground = form->background();

            const WindowPicture plain(*window);
            const QColor selectInk = plain.inkIn(*button, QRectF(button->rect()), ground);
            EXPECT_LE(SymbolPictures::colourDistance(selectInk, test.accent), 6)
                << "\"Select...\" " << selectInk.name().toStdString();
            const QColor title =
                plain.inkIn(*picker->titleLabel(), QRectF(picker->titleLabel()->rect()), ground);
            if (dark) {
                EXPECT_GT(title.lightness(), 190) << "the title light on the dark form";
            } else {
                EXPECT_LT(title.lightness(), 60) << "the title dark on the light form";
            }
            EXPECT_TRUE(ViewTestSupport::nearColor(plain.at(*button, QPointF(1, 1)), ground, 2))
                << "no bezel";

            // The pointer over the button, then a press on it: the picture stays the label alone.
            const auto content = machine->windowServerRect(window->contentRectForFrameRect(window->frame()));
            const QPoint centre = button->mapTo(form, button->rect().center());
            machine->input().movePointer(
                CGPointMake(content.origin.x + centre.x(), content.origin.y + centre.y()));
            co_await settle();
            EXPECT_TRUE(button->underMouse());
            const WindowPicture hovered(*window);
            EXPECT_EQ(hovered.unlike(*button, ground, 12), plain.unlike(*button, ground, 12))
                << "no hover panel";
            EXPECT_TRUE(ViewTestSupport::nearColor(hovered.at(*button, QPointF(1, 1)), ground, 2));
            button->setDown(true);
            const WindowPicture pressed(*window);
            EXPECT_TRUE(ViewTestSupport::nearColor(pressed.at(*button, QPointF(1, 1)), ground, 2))
                << "no press panel";
            button->setDown(false);

            *chosen = "star.fill";
            picker->refresh();
            co_await settle();
            const WindowPicture symbol(*window);
            const QColor symbolInk = symbol.inkIn(*button, QRectF(button->rect()), ground);
            EXPECT_LE(SymbolPictures::colourDistance(symbolInk, test.accent), 6)
                << "the symbol " << symbolInk.name().toStdString();
            EXPECT_GT(symbol.unlike(*button, ground, 60), 100) << "an 18-point symbol";
            window->close();
            co_await settle();
        }
    });
}

} // namespace SFSymbolPickerLookTests
