#include "Workspace/PreviewViews/WorkspaceProfileWindowsPreview.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowInspectorView.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/tests/ProfilesEditor/CanvasWindowTesting.hpp"

#include <QToolButton>

#include <gtest/gtest.h>

namespace WorkspaceLayoutDetailPreviewViewMotionTests {

using namespace CanvasWindowTesting;
using Pane = Workspace::WorkspaceLayoutDetailPreviewView;

class WorkspaceLayoutDetailPreviewViewMotion : public CanvasInTheWindow {
protected:
    // The window's layout preview open on "Work"'s first layout, as a click on its tile opens it.
    Pane* openPreview() {
        auto* canvas = openCanvas();
        if (!canvas || !canvas->fields().previewLayout) {
            return nullptr;
        }
        onTheVirtualClock([&]() -> Concurrency::Task<void> {
            canvas->fields().previewLayout(work.bindings[0].id);
            co_await pause(Workspace::WorkspaceDetailFormView::previewExpansionDelay + 0.01);
        });
        settle();
        return form() ? form()->layoutDetailPane() : nullptr;
    }
    static QToolButton* closeButton(QWidget& inspector) {
        for (auto* button : inspector.findChildren<QToolButton*>()) {
            if (button->accessibleName() == QString::fromStdString(Workspace::WorkspaceResourceBundle::localizedString("Close"))) {
                return button;
            }
        }
        return nullptr;
    }
    static double inspectorX(Pane& pane) { return pane.inspector() ? pane.inspector()->x() : -1; }
};

// Selecting a window slides the inspector in from beyond the trailing edge (30 points further out) on the
// preview's spring; Close slides it out the same way on its own spring. While it moves the preview takes no
// pointer; once it has come to rest it does again.
TEST_F(WorkspaceLayoutDetailPreviewViewMotion, TheInspectorSlidesInAndOutAtTheTrailingEdge) {
    auto* pane = openPreview();
    ASSERT_TRUE(pane && pane->preview());
    const double shown = pane->width() - 260;
    const double away = pane->width() + 30;
    const double half = 0.05;
    struct Seen {
        double inX = -1, inPresence = -1, settledX = -1, outX = -1, outPresence = -1;
        bool inBlocks = false, settledTakes = false, outBlocks = false, goneTakes = false, gone = false;
    } seen;
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        pane->interaction()->select(work.bindings[0].windows[0].uuid);
        // The pane hears of the selection on the next turn.
        QCoreApplication::processEvents();
        co_await pause(half);
        seen.inX = inspectorX(*pane);
        seen.inPresence = pane->shownInspectorPresence();
        seen.inBlocks = pane->preview()->testAttribute(Qt::WA_TransparentForMouseEvents);
        co_await pause(Pane::inspectorTransitionDuration);
        seen.settledX = inspectorX(*pane);
        seen.settledTakes = !pane->preview()->testAttribute(Qt::WA_TransparentForMouseEvents);
        auto* close = pane->inspector() ? closeButton(*pane->inspector()) : nullptr;
        if (!close) {
            ADD_FAILURE() << "no close button";
            co_return;
        }
        close->click();
        co_await pause(half);
        seen.outX = inspectorX(*pane);
        seen.outPresence = pane->shownInspectorPresence();
        seen.outBlocks = pane->preview()->testAttribute(Qt::WA_TransparentForMouseEvents);
        co_await pause(Pane::inspectorTransitionDuration);
        seen.gone = pane->inspector() == nullptr;
        seen.goneTakes = !pane->preview()->testAttribute(Qt::WA_TransparentForMouseEvents);
    });
    settle();
    const double spring = Pane::inspectorSpring.progress(half);
    EXPECT_NEAR(seen.inPresence, spring, 0.15);
    EXPECT_GT(seen.inX, shown + 5);
    EXPECT_LT(seen.inX, away - 5);
    EXPECT_TRUE(seen.inBlocks);
    EXPECT_NEAR(seen.settledX, shown, 1);
    EXPECT_TRUE(seen.settledTakes);
    EXPECT_NEAR(seen.outPresence, 1 - Pane::closeSpring.progress(half), 0.15);
    EXPECT_GT(seen.outX, shown + 5);
    EXPECT_LT(seen.outX, away - 5);
    EXPECT_TRUE(seen.outBlocks);
    EXPECT_TRUE(seen.gone);
    EXPECT_TRUE(seen.goneTakes);
}

// Another layout takes the inspector away without animation: nothing moves, so the preview takes the pointer
// again on the next turn, not a transition's length later.
TEST_F(WorkspaceLayoutDetailPreviewViewMotion, AnotherLayoutTakesTheInspectorAwayAtOnce) {
    auto* pane = openPreview();
    ASSERT_TRUE(pane && pane->preview());
    bool takes = false;
    bool gone = false;
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        pane->interaction()->select(work.bindings[0].windows[0].uuid);
        co_await pause(Pane::inspectorTransitionDuration + 0.05);
        form()->canvas()->fields().previewLayout(work.bindings[1].id);
        co_await pause(0.01);
        takes = !pane->preview()->testAttribute(Qt::WA_TransparentForMouseEvents) && pane->isInspectorSettled();
        gone = pane->inspector() == nullptr;
    });
    settle();
    EXPECT_EQ(pane->fields().selectionID, work.bindings[1].id);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(takes);
}

// The preview comes and goes with the blur-replace transition: half way it is drawn faded (and blurred), the
// one that went as a picture on its way out; at rest it is drawn plainly and the picture has gone.
TEST_F(WorkspaceLayoutDetailPreviewViewMotion, ThePreviewComesAndGoesBlurred) {
    auto* pane = openPreview();
    ASSERT_TRUE(pane && pane->preview());
    const double half = Pane::previewTransitionSpring.response * 0.3;
    struct Seen {
        bool ghost = false, ghostGone = false, effect = false, plain = false;
        double coming = -1;
        QImage half, rest;
    } seen;
    auto fields = pane->fields();
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        auto none = fields;
        none.selectionID = Foundation::UUID();
        pane->setFields(none);
        co_await pause(half);
        seen.ghost = pane->leavingPreview() != nullptr;
        co_await pause(Pane::previewTransitionDuration);
        seen.ghostGone = pane->leavingPreview() == nullptr;
        pane->setFields(fields);
        co_await pause(half);
        seen.coming = pane->shownPreviewPresence();
        seen.effect = pane->preview() && pane->preview()->graphicsEffect() != nullptr;
        seen.half = picture().copy(box(*pane->preview(), QRectF(pane->preview()->rect())));
        co_await pause(Pane::previewTransitionDuration);
        seen.plain = pane->preview() && pane->preview()->graphicsEffect() == nullptr;
        seen.rest = picture().copy(box(*pane->preview(), QRectF(pane->preview()->rect())));
    });
    settle();
    EXPECT_TRUE(seen.ghost);
    EXPECT_TRUE(seen.ghostGone);
    EXPECT_GT(seen.coming, 0.05);
    EXPECT_LT(seen.coming, 0.95);
    EXPECT_TRUE(seen.effect);
    EXPECT_TRUE(seen.plain);
    // Half way the preview's picture is another than at rest: faded and blurred.
    ASSERT_EQ(seen.half.size(), seen.rest.size());
    int differing = 0;
    for (int y = 0; y < seen.rest.height(); ++y) {
        for (int x = 0; x < seen.rest.width(); ++x) {
            differing += SymbolPictures::colourDistance(seen.half.pixelColor(x, y), seen.rest.pixelColor(x, y)) > 12;
        }
    }
    EXPECT_GT(differing, seen.rest.width() * seen.rest.height() / 20);
}

} // namespace WorkspaceLayoutDetailPreviewViewMotionTests
