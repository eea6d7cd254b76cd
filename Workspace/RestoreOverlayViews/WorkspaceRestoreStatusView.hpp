#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreDismissalState.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayMotion.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreStatusModel.hpp"

#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class QLabel;
class QPainter;
class QPushButton;
class QScrollArea;

namespace BorderBeamKit {
class BorderBeam;
struct BorderBeamParameters;
}

namespace Workspace {

class WorkspaceRestoreAppGridView;
class WorkspaceRestoreEdgeGlow;

// The whole content of one overlay panel: the profile's name, the application grid of this display, two status
// lines that follow the restore, and at the end an outcome pill with a detail text and, when the outcome must be
// acknowledged, a Close button. Behind it the edge glow and the border beam. It re-reads the activity whenever what
// it last read changes; its changes move on the animation clock, with one display link only while something moves.
// Always dark. Main thread.
class WorkspaceRestoreStatusView : public NSView {
public:
    WorkspaceRestoreStatusView(WorkspaceRestoreActivity activity, std::optional<std::string> displayIdentifier,
                               std::function<void()> dismiss,
                               std::shared_ptr<WorkspaceRestoreDismissalState> dismissalState = nullptr,
                               QWidget* parent = nullptr);
    ~WorkspaceRestoreStatusView() override;

    const WorkspaceRestoreStatusModel& model() const { return model_; }
    const std::optional<std::string>& displayIdentifier() const { return model_.displayIdentifier(); }
    const Foundation::UUID& activityID() const { return model_.activity().id; }
    // Null while no row of this display has windows (the placeholder shows).
    WorkspaceRestoreAppGridView* grid() const { return grid_; }
    // The grid's scroll view: as tall as the grid's content, at most the grid height; it scrolls only when the
    // content is taller.
    QScrollArea* gridScrollView() const { return gridScroll_; }
    WorkspaceRestoreEdgeGlow* edgeGlow() const { return glow_; }
    BorderBeamKit::BorderBeam* borderBeam() const { return beam_; }
    // The beam around the card: a pulse outside the border, mono, dark, 1.2 s.
    static BorderBeamKit::BorderBeamParameters borderBeamParameters();
    // Shown only when the outcome must be acknowledged.
    QPushButton* closeButton() const { return closeButton_; }
    // The acknowledged outcome's detail, scrollable and selectable, its lines `detailLineSpacing` apart; hidden
    // otherwise.
    static constexpr int detailLineSpacing = 2;
    QScrollArea* detailScrollView() const { return detailScroll_; }
    QLabel* detailLabel() const { return detailLabel_; }
    bool reduceMotion() const { return reduceMotion_; }
    // The texts the card shows now: the running lines, or once terminal the outcome.
    WorkspaceRestoreStatusModel::StatusSnapshot shownRunningLines() const;
    // The running title's lines: at most two, cut at the end of the second.
    static constexpr int runningTitleLineLimit = 2;
    // The height the running title takes at the card's size: its lines at most.
    double runningTitleHeight() const;
    // Where the running title and the placeholder's symbol lie in the card, at rest.
    QRectF runningTitleRect() const;
    QRectF placeholderSymbolRect() const;
    // The content column's opacity and scale now (it fades and shrinks while the iris runs).
    double columnOpacity() const;
    double columnScale() const;
    // How many times the card re-read the activity.
    int renderCount() const { return renders_; }

    // The profile's name as the card sets it: at most two lines, shrunk down to three quarters of the tier's size
    // before the second line is cut at its end.
    struct TitleLayout {
        double pixelSize = 0;
        double lineHeight = 0;
        std::vector<QString> lines;
        double height() const { return lineHeight * static_cast<double>(lines.size()); }
    };
    static constexpr int titleLineLimit = 2;
    static constexpr double titleMinimumScaleFactor = 0.75;
    static TitleLayout titleLayout(const QString& title, const QFont& font, double tierSize, double width);
    // The layout for the card's present size and profile.
    const TitleLayout& shownTitleLayout() const;
    // The Close button's height: the large control size.
    static constexpr int closeButtonHeight = 28;

    // MARK: Motion

    // The status block's way from running (0) to ended (1), and what it draws there.
    const WorkspaceRestoreOverlayMotion::MotionValue& statusBlockMotion() const { return statusBlock_; }
    WorkspaceRestoreOverlayMotion::StatusBlockFrame statusBlockFrame() const;
    // The pill symbol's scale (0.65 while running, 1 at the end).
    const WorkspaceRestoreOverlayMotion::MotionValue& pillSymbolMotion() const { return pillSymbol_; }
    // The running lines' cross-fades: the share of the new text shown (1 when settled).
    const WorkspaceRestoreOverlayMotion::MotionValue& titleLineMotion() const { return titleLine_.fade; }
    const WorkspaceRestoreOverlayMotion::MotionValue& textLineMotion() const { return textLine_.fade; }
    // The Close button's presence (0 gone, 1 shown) as its transition has it.
    const WorkspaceRestoreOverlayMotion::MotionValue& closeButtonMotion() const { return closeShown_; }
    bool hasMotionTimer() const { return motionLink_ != nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class StatusColumnLayer;
    QFont runningTitleFont(const WorkspaceRestoreStatusModel::Metrics& metrics) const;

    // A line that cross-fades from its previous text to its current one.
    struct FadingLine {
        std::string current;
        std::string previous;
        WorkspaceRestoreOverlayMotion::MotionValue fade{1};
    };

    // Where the column's parts stand in the card.
    struct ColumnGeometry {
        double left = 0;
        double titleTop = 0;
        double titleHeight = 0;
        double gridTop = 0;
        double gridHeight = 0;
        double statusTop = 0;
    };
    ColumnGeometry columnGeometry(const WorkspaceRestoreStatusModel::Metrics& metrics) const;
    void render();
    // Re-reads when the next frame is drawn.
    void renderOnNextFrame();
    void layoutChildren();
    // The height of the outcome pill's title in the card's font at `pixelSize`.
    double pillTextHeight(double pixelSize) const;
    void noteMotion(bool terminal, bool acknowledgement);
    void updateLine(FadingLine& line, const std::string& text, double now);
    void updateMotionTimer();
    void paintColumn(QPainter& painter);

    // Drawing a block of the status area through a blur of `blur` points (directly when there is none).
    void paintBlurred(QPainter& painter, const QRectF& area, double blur, const std::function<void(QPainter&)>& draw);

    WorkspaceRestoreStatusModel model_;
    std::function<void()> dismiss_;
    std::shared_ptr<WorkspaceRestoreDismissalState> dismissalState_;
    bool reduceMotion_ = false;
    WorkspaceRestoreEdgeGlow* glow_ = nullptr;
    BorderBeamKit::BorderBeam* beam_ = nullptr;
    QWidget* column_ = nullptr;
    QScrollArea* gridScroll_ = nullptr;
    WorkspaceRestoreAppGridView* grid_ = nullptr;
    QScrollArea* detailScroll_ = nullptr;
    QLabel* detailLabel_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    std::optional<double> fadeStart_;
    double fadeDuration_ = 0;
    std::unique_ptr<CADisplayLink> fadeLink_;
    std::optional<bool> lastTerminal_;
    std::optional<bool> lastAcknowledgement_;
    WorkspaceRestoreOverlayMotion::MotionValue statusBlock_;
    WorkspaceRestoreOverlayMotion::MotionValue pillSymbol_;
    WorkspaceRestoreOverlayMotion::MotionValue closeShown_;
    FadingLine titleLine_;
    FadingLine textLine_;
    std::unique_ptr<CADisplayLink> motionLink_;
    // Set while a re-read is queued, so a burst of changes re-reads once.
    std::shared_ptr<bool> renderQueued_ = std::make_shared<bool>(false);
    // Runs the queued re-read on the next frame; paused while none is queued.
    std::unique_ptr<CADisplayLink> renderLink_;
    int renders_ = 0;
    // The title's layout and what it was made for (name, tier size, width).
    mutable std::optional<std::tuple<QString, double, double>> titleLayoutKey_;
    mutable TitleLayout titleLayout_;
    // The pill title's height and the pixel size it was measured at.
    mutable std::optional<std::pair<int, double>> pillTextHeight_;
};

} // namespace Workspace
