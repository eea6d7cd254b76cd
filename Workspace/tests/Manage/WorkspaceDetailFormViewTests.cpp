#include "Workspace/Manage/Views/WorkspaceDetailFormView.hpp"
#include "Workspace/Manage/Views/WorkspaceRestoreModePickerView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutDetailPreviewView.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorTesting.hpp"
#include "Workspace/tests/StashPictureTesting.hpp"

#include "Platform/TestSupport/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <filesystem>
#include <functional>

namespace WorkspaceDetailFormViewTests {

using namespace ProfilesEditorTesting;
using Concurrency::Task;

// A form over a profile of the test's own ("Work": a layout with a window on a desktop, one with a window in
// the pool and an empty one).
class WorkspaceDetailFormViewTest : public ProfilesEditorTest {
protected:
    WorkspaceDetailFormViewTest() {
        (void)TestSupport::qtApplication();
        storeProfiles();
        work.bindings.push_back(layout(display("DISPLAY-A"), {}));
        shown = std::make_shared<WorkspaceProfile>(work);
        model = makeModel(work.id);
        model->refreshAvailableSpaces();
    }
    ~WorkspaceDetailFormViewTest() override {
        form.reset();
        Concurrency::MainActor::shared().drain();
        QCoreApplication::processEvents();
    }
    void open(bool isEditable) {
        form = std::make_unique<WorkspaceDetailFormView>(SwiftUI::Binding<WorkspaceProfile>::stored(shown),
                                                         model, isEditable);
    }
    // Inside a run on the virtual clock, where the form's timers run.
    static Task<void> pause(double seconds) {
        co_await Concurrency::sleep(Concurrency::seconds(seconds));
        QCoreApplication::processEvents();
    }
    Foundation::UUID layoutID(std::size_t index) const { return shown->bindings.at(index).id; }

    std::shared_ptr<WorkspaceProfile> shown;
    std::shared_ptr<WorkspaceProfilesViewModel> model;
    std::unique_ptr<WorkspaceDetailFormView> form;
};

TEST_F(WorkspaceDetailFormViewTest, AReadOnlyFormShowsNoEditingParts) {
    for (bool isEditable : {true, false}) {
        SCOPED_TRACE(isEditable);
        open(isEditable);
        EXPECT_EQ(form->isEditable(), isEditable);
        EXPECT_EQ(form->addDisplayButton() != nullptr, isEditable);
        EXPECT_EQ(form->addDisplayHint() != nullptr, isEditable);
        EXPECT_EQ(form->canvasFooter() != nullptr, isEditable);
        EXPECT_EQ(form->triggerSection() != nullptr, isEditable);
        EXPECT_EQ(form->deleteSection() != nullptr, isEditable);
        ASSERT_TRUE(form->canvas() && form->restoreModePicker());
        EXPECT_EQ(form->launchMissingWindowsToggle()->isEnabled(), isEditable);
        EXPECT_EQ(form->focusWindowPicker()->isEnabled(), isEditable);
        // Nothing a read-only form is asked to write reaches the profile.
        const auto before = *shown;
        form->launchMissingWindowsToggle()->click();
        EXPECT_EQ(*shown == before, !isEditable);
        *shown = work;
    }
}

TEST_F(WorkspaceDetailFormViewTest, AddDisplayListsTheConnectedDisplaysTheProfileLacks) {
    *shown = home;
    open(true);
    const auto available = model->availableDisplays();
    ASSERT_FALSE(available.empty());
    EXPECT_TRUE(form->addDisplayHint()->isVisibleTo(form.get()));
    auto actions = form->addDisplayButton()->menu()->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(available.size()));
    EXPECT_TRUE(form->addDisplayButton()->isEnabled());

    actions.front()->trigger();
    ASSERT_EQ(shown->displays.size(), 1u);
    EXPECT_EQ(shown->displays.front().display.displayIdentifier, available.front().displayIdentifier);
    EXPECT_FALSE(form->addDisplayHint()->isVisibleTo(form.get()));
    EXPECT_EQ(form->addDisplayButton()->menu()->actions().size(),
              static_cast<qsizetype>(available.size() - 1));
    EXPECT_EQ(form->addDisplayButton()->isEnabled(), available.size() > 1);
    EXPECT_EQ(WorkspaceDetailFormView::addableDisplays(*shown, available).size(), available.size() - 1);
}

TEST_F(WorkspaceDetailFormViewTest, APreviewOpensThirtyTwoMillisecondsAfterTheClickOnALayoutWithWindows) {
    onTheVirtualClock([&]() -> Task<void> {
        open(true);
        form->handlePreviewLayout(layoutID(0));
        EXPECT_EQ(form->selectedLayoutID(), layoutID(0));
        EXPECT_EQ(form->pendingPreviewLayoutID(), layoutID(0));
        EXPECT_FALSE(form->isLayoutPreviewExpanded());
        co_await pause(0.031);
        EXPECT_FALSE(form->isLayoutPreviewExpanded());
        co_await pause(0.002);
        EXPECT_TRUE(form->isLayoutPreviewExpanded());
        EXPECT_FALSE(form->pendingPreviewLayoutID());
        EXPECT_NE(form->layoutPreviewPanel(), nullptr);
        EXPECT_EQ(form->layoutPreviewPanel() ? form->layoutPreviewPanel()->height() : -1,
                  static_cast<int>(form->layoutPreviewHeight() +
                                   WorkspaceDetailFormView::layoutPreviewHeaderHeight));

        // While open, another layout shows at once; the same one again closes the preview.
        form->handlePreviewLayout(layoutID(1));
        EXPECT_TRUE(form->isLayoutPreviewExpanded());
        EXPECT_EQ(form->selectedLayoutID(), layoutID(1));
        form->handlePreviewLayout(layoutID(1));
        EXPECT_FALSE(form->isLayoutPreviewExpanded());
        EXPECT_FALSE(form->selectedLayoutID());
        EXPECT_EQ(form->layoutPreviewPanel(), nullptr);
    });
}

TEST_F(WorkspaceDetailFormViewTest, TheSectionsScrollAndThePreviewStaysAtTheBottomEdge) {
    open(true);
    auto* sections = form->findChild<QWidget*>("detailFormSections");
    auto* scroll = form->findChild<QScrollArea*>("detailFormScrollArea");
    ASSERT_TRUE(sections && scroll);
    EXPECT_EQ(scroll->widget(), sections);
    // However tall the sections, the form does not ask for their height: a window holding it fits its screen. It
    // still asks for their width, which only scrolls up and down.
    EXPECT_LT(form->minimumSizeHint().height(), sections->minimumSizeHint().height());
    EXPECT_GT(form->minimumSizeHint().width(), sections->minimumSizeHint().width());

    onTheVirtualClock([&]() -> Task<void> {
        form->handlePreviewLayout(layoutID(0));
        // Moved all the way in.
        co_await pause(0.6);
    });
    ASSERT_TRUE(form->layoutPreviewPanel());
    // Below the scroll area, not scrolled away with the sections.
    EXPECT_FALSE(sections->isAncestorOf(form->layoutPreviewPanel()));
    form->resize(800, 700);
    form->layout()->activate();
    auto* preview = form->layoutPreviewPanel();
    const QRect inForm(preview->mapTo(form.get(), QPoint(0, 0)), preview->size());
    EXPECT_EQ(inForm.bottom(), form->rect().bottom());
    EXPECT_EQ(scroll->geometry().bottom() + 1, inForm.top());
}

TEST_F(WorkspaceDetailFormViewTest, OnlyTheLastClickWithinTheDelayOpensAndAnEmptyLayoutOnlySelects) {
    onTheVirtualClock([&]() -> Task<void> {
        open(true);
        form->handlePreviewLayout(layoutID(0));
        co_await pause(0.01);
        form->handlePreviewLayout(layoutID(1));
        co_await pause(0.025);
        EXPECT_FALSE(form->isLayoutPreviewExpanded());
        co_await pause(0.01);
        EXPECT_TRUE(form->isLayoutPreviewExpanded());
        EXPECT_EQ(form->selectedLayoutID(), layoutID(1));
        form->collapseLayoutPreview();

        form->handlePreviewLayout(layoutID(2));
        EXPECT_EQ(form->selectedLayoutID(), layoutID(2));
        EXPECT_FALSE(form->pendingPreviewLayoutID());
        co_await pause(1);
        EXPECT_FALSE(form->isLayoutPreviewExpanded());

        // A click elsewhere before the delay ends cancels the opening.
        form->handlePreviewLayout(layoutID(0));
        form->handlePreviewLayout(std::nullopt);
        co_await pause(1);
        EXPECT_FALSE(form->isLayoutPreviewExpanded());
        EXPECT_FALSE(form->selectedLayoutID());
    });
}

TEST_F(WorkspaceDetailFormViewTest, RemovingThePreviewedLayoutMovesThePreviewOnOrClosesIt) {
    onTheVirtualClock([&]() -> Task<void> {
        open(true);
        form->handlePreviewLayout(layoutID(1));
        co_await pause(0.05);
        EXPECT_TRUE(form->isLayoutPreviewExpanded());
        const auto first = layoutID(0);
        shown->bindings.erase(shown->bindings.begin() + 1);
        form->reload();
        EXPECT_TRUE(form->isLayoutPreviewExpanded());
        EXPECT_EQ(form->selectedLayoutID(), first);

        // Selected but not open: the selection goes with the layout.
        form->collapseLayoutPreview();
        form->handlePreviewLayout(layoutID(1));
        EXPECT_FALSE(form->isLayoutPreviewExpanded());
        shown->bindings.pop_back();
        form->reload();
        EXPECT_FALSE(form->selectedLayoutID());
        EXPECT_FALSE(form->isLayoutPreviewExpanded());

        // The last layout going closes an open preview.
        form->handlePreviewLayout(first);
        co_await pause(0.05);
        EXPECT_TRUE(form->isLayoutPreviewExpanded());
        shown->bindings.clear();
        form->reload();
        EXPECT_FALSE(form->isLayoutPreviewExpanded());
        EXPECT_FALSE(form->selectedLayoutID());
        EXPECT_EQ(form->layoutPreviewPanel(), nullptr);
    });
}

// How many pixels of `image` inside `area` are ink: far from `paper`.
int inkIn(const QImage& image, const QRect& area, const QColor& paper) {
    int count = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - paper.red()) + std::abs(pixel.green() - paper.green()) +
                             std::abs(pixel.blue() - paper.blue()) > 60
                         ? 1
                         : 0;
        }
    }
    return count;
}

// The form drawn over magenta, which shows wherever nothing of the form draws.
QImage overMagenta(QWidget& form) { return StashPictureTesting::renderedOver(form, Qt::magenta); }

// The preview panel lies on glass; its header's chevron points down while it is open; the pane keeps 26 points
// at its sides and 10 below.
TEST_F(WorkspaceDetailFormViewTest, ThePreviewPanelIsGlassWithAChevronAndAPaddedPane) {
    open(true);
    form->resize(800, 700);
    onTheVirtualClock([&]() -> Task<void> {
        form->handlePreviewLayout(layoutID(0));
        co_await pause(0.05);
    });
    auto* panel = form->layoutPreviewPanel();
    ASSERT_TRUE(panel);
    // Shown as in its window, so every layout inside it runs.
    form->setAttribute(Qt::WA_DontShowOnScreen);
    form->show();
    QCoreApplication::processEvents();
    auto* pane = form->layoutDetailPane();
    const QRect inPanel(pane->mapTo(panel, QPoint(0, 0)), pane->size());
    EXPECT_EQ(inPanel.left(), 26);
    EXPECT_EQ(panel->width() - inPanel.right() - 1, 26);
    EXPECT_EQ(pane->height(), static_cast<int>(form->layoutPreviewHeight()) - 10);
    EXPECT_GE(inPanel.top(), static_cast<int>(WorkspaceDetailFormView::layoutPreviewHeaderHeight));
    // The header with its divider and the pane's full height fill the panel, h + 37 high, to its last point.
    const int headerHeight = static_cast<int>(WorkspaceDetailFormView::layoutPreviewHeaderHeight);
    const int paneHeight = static_cast<int>(form->layoutPreviewHeight());
    auto* holder = panel->findChild<QWidget*>("layoutPreviewPaneHolder");
    ASSERT_TRUE(holder);
    EXPECT_EQ(panel->height(), paneHeight + headerHeight);
    EXPECT_EQ(holder->geometry().top(), headerHeight);
    EXPECT_EQ(holder->height(), paneHeight);
    EXPECT_EQ(holder->geometry().bottom(), panel->height() - 1) << "the pane's last point lies inside the panel";

    const QImage picture = overMagenta(*form);
    picture.save(QString::fromStdString(
        (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "detail-form-layout-preview.png").string()));
    const QPoint panelOrigin = panel->mapTo(form.get(), QPoint(0, 0));
    // The glass under the header and in the pane's side padding: no magenta shows there.
    for (QPoint probe : {QPoint(panel->width() / 2, 4), QPoint(10, inPanel.center().y())}) {
        const QColor seen = picture.pixelColor(panelOrigin + probe);
        EXPECT_FALSE(seen.red() > 200 && seen.green() < 60 && seen.blue() > 200) << probe.x() << "," << probe.y();
    }
    // The chevron at the header's trailing edge points down: in its middle column the ink lies low.
    auto* header = panel->findChild<QWidget*>("layoutPreviewHeader");
    ASSERT_TRUE(header);
    const QPoint headerOrigin = header->mapTo(form.get(), QPoint(0, 0));
    const int centreX = headerOrigin.x() + header->width() - 20 - 6;
    const int centreY = headerOrigin.y() + header->height() / 2;
    const QColor paper = picture.pixelColor(headerOrigin.x() + header->width() - 60, centreY);
    int upper = 0;
    int lower = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        upper += inkIn(picture, QRect(centreX + dx, centreY - 6, 1, 6), paper);
        lower += inkIn(picture, QRect(centreX + dx, centreY + 1, 1, 6), paper);
    }
    EXPECT_GT(upper + lower, 0) << "a chevron is drawn";
    EXPECT_GT(lower, upper) << "pointing down while the preview is open";
    // The divider is the header's last row: darker than the glass just above it.
    const int x = headerOrigin.x() + header->width() / 3;
    EXPECT_LT(picture.pixelColor(x, headerOrigin.y() + header->height() - 1).lightness(),
              picture.pixelColor(x, headerOrigin.y() + header->height() - 3).lightness());
}

// The rows' images: the hint's green arrow, the open-missing row's "play.circle", the "display" of Add Display.
TEST_F(WorkspaceDetailFormViewTest, TheRowsShowTheirImages) {
    *shown = home;
    open(true);
    form->resize(800, 900);
    form->layout()->activate();
    const QImage picture = overMagenta(*form);
    picture.save(QString::fromStdString(
        (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "detail-form-row-images.png").string()));
    const auto area = [&](QWidget* widget) { return QRect(widget->mapTo(form.get(), QPoint(0, 0)), widget->size()); };

    auto* arrow = form->addDisplayHint()->findChild<QLabel*>("arrow.right");
    ASSERT_TRUE(arrow);
    int green = 0;
    const QRect arrowArea = area(arrow);
    for (int y = arrowArea.top(); y <= arrowArea.bottom(); ++y) {
        for (int x = arrowArea.left(); x <= arrowArea.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            green += pixel.green() > pixel.red() + 60 && pixel.green() > pixel.blue() + 60 ? 1 : 0;
        }
    }
    EXPECT_GT(green, 8) << "the green arrow after the hint";

    auto* play = form->findChild<QLabel*>("play.circle");
    ASSERT_TRUE(play);
    const QRect playArea = area(play);
    const QColor paper = picture.pixelColor(playArea.topLeft() - QPoint(2, 0));
    EXPECT_GT(inkIn(picture, playArea, paper), 20) << "play.circle before \"Open missing windows\"";

}

// The form drawn over white paper.
QImage overWhite(QWidget& widget) { return StashPictureTesting::renderedOver(widget, Qt::white); }

// The lowest green value in `area`: black text at full strength reaches near 0, secondary text (black at half
// opacity) stays near the middle.
int darkestIn(const QImage& image, const QRect& area) {
    int darkest = 255;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            darkest = std::min(darkest, image.pixelColor(x, y).green());
        }
    }
    return darkest;
}

QLabel* labelWithText(QWidget& root, const char* text) {
    for (auto* label : root.findChildren<QLabel*>()) {
        if (label->text() == QString::fromUtf8(text)) {
            return label;
        }
    }
    return nullptr;
}

// Add Display is a bordered prominent button in the accent colour: its white symbol, 4 points, its white title,
// and no menu indicator.
TEST_F(WorkspaceDetailFormViewTest, AddDisplayIsAProminentButtonWithItsSymbolApartFromItsTitle) {
    *shown = home;
    open(true);
    auto* button = form->addDisplayButton();
    button->resize(button->sizeHint());
    const QImage picture = overWhite(*button);
    const int middle = button->height() / 2;
    const QColor fill = picture.pixelColor(3, middle);
    EXPECT_TRUE(std::abs(fill.red() - 0) <= 12 && std::abs(fill.green() - 122) <= 12 && std::abs(fill.blue() - 255) <= 12)
        << fill.name().toStdString();
    // Columns holding white ink on the fill (whose red is nil), inside its rounded edge, from the leading edge: the
    // symbol, a gap, then the title.
    std::vector<std::pair<int, int>> runs;
    for (int x = 6; x < picture.width() - 6; ++x) {
        bool inked = false;
        for (int y = 3; y < picture.height() - 3; ++y) {
            inked = inked || picture.pixelColor(x, y).red() > 90;
        }
        if (inked && (runs.empty() || runs.back().second != x - 1)) {
            runs.push_back({x, x});
        } else if (inked) {
            runs.back().second = x;
        }
    }
    ASSERT_GE(runs.size(), 2u);
    EXPECT_GE(runs[0].second - runs[0].first + 1, 8) << "the display symbol";
    EXPECT_GE(runs[1].first - runs[0].second - 1, 3) << "the symbol keeps apart from the title";
    EXPECT_LE(runs.back().second, picture.width() - 10) << "nothing drawn at the trailing end, where an indicator would be";
}

// The rows' captions are small and secondary; "Delete profile" is semibold, "This cannot be undone." secondary.
TEST_F(WorkspaceDetailFormViewTest, TheCaptionsAreSecondaryAndTheDeleteRowLeads) {
    open(true);
    form->resize(800, 1400);
    form->layout()->activate();
    const QImage picture = overWhite(*form);
    const auto area = [&](QWidget* widget) { return QRect(widget->mapTo(form.get(), QPoint(0, 0)), widget->size()); };
    for (const char* caption : {"Open missing apps and windows when restoring this workspace.",
                                "Restore using the selected restore mode when this display is connected, even if it "
                                "is not bound to this workspace.",
                                "This cannot be undone."}) {
        SCOPED_TRACE(caption);
        auto* label = labelWithText(*form, caption);
        ASSERT_TRUE(label);
        const int darkest = darkestIn(picture, area(label));
        EXPECT_LT(darkest, 200) << "drawn";
        EXPECT_GE(darkest, 100) << "secondary";
    }
    auto* title = labelWithText(*form, "Open missing windows");
    ASSERT_TRUE(title);
    EXPECT_LE(darkestIn(picture, area(title)), 60) << "the row's title is primary";
    // The caption's letters are smaller than the title's.
    auto* caption = labelWithText(*form, "Open missing apps and windows when restoring this workspace.");
    EXPECT_LT(QFontMetrics(caption->font()).capHeight(), QFontMetrics(title->font()).capHeight());

    // Semibold: more ink than the same words in the regular weight.
    auto* deleteTitle = labelWithText(*form, "Delete profile");
    ASSERT_TRUE(deleteTitle);
    QLabel regular(deleteTitle->text());
    QFont font = deleteTitle->font();
    font.setWeight(QFont::Normal);
    regular.setFont(font);
    regular.resize(deleteTitle->size());
    const QImage plain = overWhite(regular);
    const QImage bold = overWhite(*deleteTitle);
    const QRect whole(QPoint(0, 0), deleteTitle->size());
    EXPECT_GT(inkIn(bold, whole, Qt::white), inkIn(plain, whole, Qt::white) * 11 / 10);
}

// "Open missing windows" is switched by a switch: a 38 × 22 capsule, the accent with the knob at its trailing end
// while on, a faint track with the knob at its leading end while off.
TEST_F(WorkspaceDetailFormViewTest, OpenMissingWindowsIsASwitch) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        shown->launchMissingWindows = on;
        open(true);
        auto* toggle = form->launchMissingWindowsToggle();
        EXPECT_EQ(toggle->sizeHint(), QSize(38, 22));
        toggle->resize(toggle->sizeHint());
        EXPECT_EQ(toggle->isChecked(), on);
        const QImage picture = overWhite(*toggle);
        const QColor leading = picture.pixelColor(10, 11);
        const QColor trailing = picture.pixelColor(27, 11);
        const auto accent = [](const QColor& colour) { return colour.blue() > 200 && colour.red() < 60; };
        const auto white = [](const QColor& colour) { return colour.red() > 240 && colour.blue() > 240; };
        EXPECT_EQ(accent(leading), on) << leading.name().toStdString();
        EXPECT_EQ(white(trailing), on) << trailing.name().toStdString();
        EXPECT_TRUE(white(on ? trailing : leading)) << "the knob";
        if (!on) {
            EXPECT_FALSE(accent(leading) || accent(trailing)) << "off shows no accent";
        }
        toggle->click();
        EXPECT_EQ(shown->launchMissingWindows, !on);
        *shown = work;
    }
}

// The sections scroll under the system's overlay scroll bar: it lies over the content (which keeps its full width),
// draws a thin knob and no arrow buttons.
TEST_F(WorkspaceDetailFormViewTest, TheSectionsScrollUnderAnOverlayScrollBar) {
    open(true);
    form->resize(800, 300);
    form->setAttribute(Qt::WA_DontShowOnScreen);
    form->show();
    QCoreApplication::processEvents();
    auto* scroll = form->findChild<QScrollArea*>("detailFormScrollArea");
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "the sections are taller than the form";
    EXPECT_EQ(scroll->viewport()->width(), scroll->width()) << "the bar takes no room from the content";
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.pageStep = bar->pageStep();
    for (auto arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
        EXPECT_TRUE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty());
    }
    const QRect knob = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    const QImage picture = overWhite(*bar);
    // Across the knob's middle: a few grey columns; at the bar's far end, where an arrow would be, nothing.
    int inked = 0;
    for (int x = 0; x < picture.width(); ++x) {
        inked += picture.pixelColor(x, knob.center().y()).green() < 200 ? 1 : 0;
    }
    EXPECT_GE(inked, 4);
    EXPECT_LE(inked, 8) << "a thin knob";
    EXPECT_LT(knob.bottom(), bar->height() - 14);
    EXPECT_EQ(inkIn(picture, QRect(0, bar->height() - 12, bar->width(), 12), Qt::white), 0) << "no arrow button";
    form->hide();
}

} // namespace WorkspaceDetailFormViewTests
