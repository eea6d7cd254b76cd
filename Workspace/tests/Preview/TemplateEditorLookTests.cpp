#include "Workspace/PreviewViews/TemplateOperationEditors.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowCommandsView.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowInspectorView.hpp"
#include "Workspace/tests/Preview/TemplateCatalogTesting.hpp"

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Views/HoverViewModifier.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace TemplateEditorLookTests {

using namespace TemplateCatalogTesting;

// The commands sheet and the inspector, each in a window of the simulated Mac, over a window of "Notes".
class TemplateEditorLook : public WindowToolsTesting::SimulatedMac {
protected:
    TemplateEditorLook() : SimulatedMac(world(WindowToolsTesting::fullScreenDesktopsWorld)) {
        TestSupport::qtApplication();
        clearTemplateFolders();
        window.appInfo.localizedName = "Notes";
    }
    ~TemplateEditorLook() override {
        if (panel) {
            panel->orderOut();
            panel.reset();
        }
        settle();
        machine->setAppearance(Simulator::Machine::Appearance::light);
        settle();
        restoreShippedTemplates();
    }
    static void settle() {
        for (int round = 0; round < 3; ++round) {
            Concurrency::MainActor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    void setAppearance(bool dark) {
        machine->setAppearance(dark ? Simulator::Machine::Appearance::dark : Simulator::Machine::Appearance::light);
        settle();
    }
    SwiftUI::Binding<AXWindowSnapshot> windowBinding() {
        return {[this] { return window; }, [this](AXWindowSnapshot next) { window = std::move(next); }};
    }
    template <class View> View* place(View* view) {
        panel = NSPanel::make(CGRectMake(40, 40, view->width() + 40, view->height() + 40),
                              NSWindowStyleMaskNonactivatingPanel);
        panel->setContent(std::make_shared<WidgetWindowContent>(view));
        panel->orderFrontRegardless();
        settle();
        return view;
    }
    Workspace::WorkspaceWindowCommandsView* sheet(bool creates) {
        auto* view = new Workspace::WorkspaceWindowCommandsView(windowBinding(), window.appInfo.localizedName,
                                                                creates, true, [] {});
        return place(view);
    }
    QImage picture(double scale = 1) const { return NSWindowImage(*panel, scale); }
    QColor pixel(const QImage& image, const QWidget& widget, QPointF local, double scale = 1) const {
        return image.pixelColor(
            SymbolPictures::rectInWindowPicture(*panel, widget, QRectF(local, QSizeF(0.01, 0.01)), scale).topLeft());
    }

    AXWindowSnapshot window = WorkspaceTesting::window("com.example.Editor");
    std::shared_ptr<NSPanel> panel;
};

// The operation editors: the title in the subheadline font, bold; the mode menu at 0.85 of its size; the script on
// the text background at 66 % in a 6-point rounded rectangle outlined by the separator's hairline, in the callout
// font 3/8 points in; while empty, its prompt over it, 8/7 points in, in the body font and the tertiary colour.
TEST_F(TemplateEditorLook, TheOperationEditorsHeaderAndScriptField) {
    auto* view = sheet(true);
    auto* launch = view->launchApplicationEditor();
    ASSERT_TRUE(launch);
    EXPECT_EQ(QFontInfo(launch->titleLabel().font()).pixelSize(), 11);
    EXPECT_TRUE(launch->titleLabel().font().bold());
    QComboBox natural;
    for (int index = 0; index < launch->modeMenu().count(); ++index) {
        natural.addItem(launch->modeMenu().itemText(index));
    }
    EXPECT_NEAR(launch->modeMenu().height(), natural.sizeHint().height() * 0.85, 1);
    EXPECT_NEAR(launch->modeMenu().width(), natural.sizeHint().width() * 0.85, 1);
    EXPECT_EQ(launch->modeMenu().geometry().right(), launch->width() - 1) << "its trailing edge kept";

    auto& script = launch->scriptEditor();
    EXPECT_EQ(QFontInfo(script.editor().font()).pixelSize(), 12) << "callout";
    EXPECT_TRUE(QFontInfo(script.editor().font()).fixedPitch());
    EXPECT_EQ(script.editor().geometry().topLeft(), QPoint(3, 8));
    script.editor().setPlainText(QString());
    settle();
    auto& prompt = script.promptLabel();
    EXPECT_TRUE(prompt.isVisibleTo(&script));
    EXPECT_EQ(prompt.geometry().topLeft(), QPoint(8, 7));
    EXPECT_EQ(QFontInfo(prompt.font()).pixelSize(), 13) << "body";
    EXPECT_TRUE(QFontInfo(prompt.font()).fixedPitch());

    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setAppearance(dark);
        const QImage image = picture();
        const double y = script.height() / 2.0;
        const QColor outside = pixel(image, script, QPointF(-3, y));
        const QColor inside = pixel(image, script, QPointF(1.5, y));
        const QColor edge = pixel(image, script, QPointF(0.5, y));
        // The text background at 66 % over what is behind.
        const QColor text = SFSymbols::symbolQColor(SwiftUI::Color(NSColor::textBackgroundColor()),
                                                    dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light);
        const int expected = static_cast<int>(0.66 * text.lightness() + 0.34 * outside.lightness());
        EXPECT_NEAR(inside.lightness(), expected, 6) << inside.name().toStdString();
        EXPECT_GT(SymbolPictures::colourDistance(edge, inside), 4) << "the hairline";
        const QImage fine = picture(2);
        EXPECT_LE(SymbolPictures::colourDistance(pixel(fine, script, QPointF(0.2, 0.2), 2),
                                                 pixel(fine, script, QPointF(0.2, -1), 2)),
                  3)
            << "a rounded corner";
        // The prompt in the tertiary colour: a faint ink.
        const QRect words = SymbolPictures::rectInWindowPicture(*panel, prompt, QRectF(prompt.rect()), 1);
        const QColor ink = SymbolPictures::inkColour(image, words, inside);
        EXPECT_GT(SymbolPictures::colourDistance(ink, inside), 25) << "drawn";
        EXPECT_LT(SymbolPictures::colourDistance(ink, inside), 150) << "tertiary, not the text colour";
    }
    script.editor().setPlainText(QStringLiteral("open -a Notes"));
    EXPECT_FALSE(prompt.isVisibleTo(&script)) << "gone once there is text";
}

// The sheet: in the dark appearance on the quinary tone, in the light one on nothing of its own; in view mode the
// template's text lies on the text background in a 6-point rounded rectangle; Bundle IDs grow from one line to three.
TEST_F(TemplateEditorLook, TheSheetsBackgroundsAndTheGrowingBundleIDs) {
    addTemplate(false, "Editor", officialEditor);
    auto* view = sheet(false);
    auto* text = view->templateTextView();
    ASSERT_TRUE(text && text->parentWidget());
    auto* content = text->parentWidget();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setAppearance(dark);
        const QImage image = picture();
        const QColor expected = SFSymbols::symbolQColor(SwiftUI::Color(NSColor::textBackgroundColor()),
                                                        dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light);
        const QColor inside = pixel(image, *content, QPointF(content->width() - 8, content->height() / 2.0));
        EXPECT_LE(SymbolPictures::colourDistance(inside, expected), 3) << inside.name().toStdString();
        EXPECT_GT(SymbolPictures::colourDistance(pixel(image, *content, QPointF(0.3, 0.3)), expected), 3)
            << "rounded";
        // The sheet's own background beside the content, over the window's.
        const QColor sheetTone = pixel(image, *view, QPointF(6, view->height() / 2.0));
        const QColor window = SFSymbols::symbolQColor(SwiftUI::Color(NSColor::windowBackgroundColor()),
                                                      dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light);
        if (dark) {
            EXPECT_GT(sheetTone.lightness(), window.lightness() + 3) << "the quinary tone";
            EXPECT_LE(sheetTone.lightness() - window.lightness(), 20);
        } else {
            EXPECT_LE(SymbolPictures::colourDistance(sheetTone, window), 2) << "clear";
        }
    }

    panel->orderOut();
    auto* form = sheet(true);
    auto* field = form->bundleIdentifiersField();
    ASSERT_TRUE(field);
    const int one = field->height();
    field->setPlainText(QStringLiteral("a\nb\nc"));
    const int three = field->height();
    field->setPlainText(QStringLiteral("a\nb\nc\nd\ne"));
    EXPECT_EQ(field->height(), three) << "no more than three lines";
    const int line = field->fontMetrics().lineSpacing();
    EXPECT_EQ(three - one, 2 * line);
    field->setPlainText(QStringLiteral("a"));
    EXPECT_EQ(field->height(), one);
}

// The inspector's close button takes the hover button style in an 8-point rounded rectangle; the footer's divider
// runs 12 points past the footer's padding, over its whole width, while the button keeps the padding.
TEST_F(TemplateEditorLook, TheInspectorsCloseButtonAndFooterDivider) {
    auto* inspector = place(new Workspace::WorkspaceWindowInspectorView(windowBinding(), true, [] {}, [](bool) {}));
    inspector->resize(260, 500);
    settle();
    ASSERT_TRUE(inspector->closeButton() && inspector->closeButtonHover());
    EXPECT_FALSE(inspector->closeButtonHover()->isHovered());
    EXPECT_EQ(Workspace::WorkspaceWindowInspectorView::closeButtonCornerRadius, 8);
    // Under the pointer: the highlight fills the button's square, its corners rounded off, the symbol over it.
    auto* close = inspector->closeButton();
    const auto content = machine->windowServerRect(panel->contentRectForFrameRect(panel->frame()));
    const QPointF centre = close->mapTo(close->window(), QPointF(close->width() / 2.0, close->height() / 2.0));
    machine->input().movePointer(CGPointMake(content.origin.x + centre.x(), content.origin.y + centre.y()));
    settle();
    ASSERT_TRUE(inspector->closeButtonHover()->isHovered());
    const QImage image = picture(2);
    const QColor fill = pixel(image, *close, QPointF(3, close->height() / 2.0), 2);
    const QColor corner = pixel(image, *close, QPointF(0.2, 0.2), 2);
    const QColor beside = pixel(image, *close, QPointF(-2, close->height() / 2.0), 2);
    EXPECT_GT(fill.blue(), fill.red() + 80) << "the accent: " << fill.name().toStdString();
    EXPECT_LE(SymbolPictures::colourDistance(corner, beside), 12) << "a rounded corner";
    const QRect square = SymbolPictures::rectInWindowPicture(*panel, *close, QRectF(close->rect()), 2);
    EXPECT_GT(SymbolPictures::inkColour(image, square, fill).lightness(), 200) << "the symbol, light over it";
    auto* footer = inspector->footer();
    auto* divider = inspector->footerDivider();
    ASSERT_TRUE(footer && divider && inspector->templateButton());
    footer->layout()->activate();
    const int padding = Workspace::WorkspaceWindowInspectorView::footerPadding;
    EXPECT_GT(Workspace::WorkspaceWindowInspectorView::footerDividerOverhang, padding);
    // Past the padding on both sides, as far as the footer's edges.
    EXPECT_EQ(divider->geometry().left(), 0);
    EXPECT_EQ(divider->geometry().right(), footer->width() - 1);
    EXPECT_EQ(inspector->templateButton()->geometry().right(), footer->width() - 1 - padding);
}

} // namespace TemplateEditorLookTests
