#pragma once

#include "Workspace/Stage/WorkspaceStagePreviewRailViewModel.hpp"
#include "Workspace/Stage/WorkspaceStageRailLayout.hpp"
#include "Workspace/StageRail/WorkspaceStageFadeScrollView.hpp"
#include "Workspace/StageRail/WorkspaceStagePulsButton.hpp"
#include "Workspace/StageRail/WorkspaceStageStashSection.hpp"

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Utils/Glass/LiquidGlassStyle.hpp"
#include "Utils/Views/FeatheredBlurBackground.hpp"
#include "Utils/Views/ReorderableStack.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Workspace {

class WorkspaceStagePreviewProfileCard;

// The rail panel's content: a glass strip along the configured edge listing the profiles as cards (reordered by
// dragging, each step stored at once), then the "+" button and the stash section. It slides in and out with the
// model's visibility and keeps the model's rail frame (bottom-left screen coordinates) in step with the strip's
// measured size. Main thread only.
class WorkspaceStagePreviewRailView final : public QWidget {
public:
    WorkspaceStagePreviewRailView(std::shared_ptr<NSScreen> screen,
                                  std::shared_ptr<WorkspaceStagePreviewRailViewModel> viewModel,
                                  Utils::LiquidGlassStyle glassEffectStyle, double blurOutset,
                                  std::optional<SwiftUI::ColorScheme> systemColorScheme = SwiftUI::ColorScheme::dark,
                                  QWidget* parent = nullptr);
    ~WorkspaceStagePreviewRailView() override;

    // The inputs of a rail view built anew for the same model: the rail keeps its state (where its slide stands,
    // a shown rail stays shown); the strip is built again when they changed.
    void replaceInputs(std::shared_ptr<NSScreen> screen, Utils::LiquidGlassStyle glassEffectStyle, double blurOutset);
    const std::shared_ptr<WorkspaceStagePreviewRailViewModel>& viewModel() const { return viewModel_; }
    const Utils::LiquidGlassStyle& glassEffectStyle() const { return glassEffectStyle_; }
    // The scheme the view draws in: the style's, else the system's (the one given, or, when none was, the Mac's
    // appearance where the rail is shown, followed as it changes).
    SwiftUI::ColorScheme colorScheme() const;
    CGSize measuredRailSize() const { return measuredRailSize_; }
    bool isShown() const;
    // The strip's offset from its resting place now (y downwards): zero when shown, past the edge when hidden.
    CGSize slideOffset() const;
    QWidget* strip() const { return strip_; }
    // The feathered blur behind the strip; it moves with the strip and takes no pointer events.
    Utils::FeatheredBlurView* backdrop() const { return backdrop_; }
    static Utils::FeatheredBlurConfiguration backdropConfiguration();
    WorkspaceStageFadeScrollView* scrollView() const { return scrollView_; }
    WorkspaceStageStashSection* stashSection() const { return stashSection_; }
    WorkspaceStagePulsButton* createButton() const { return createButton_; }
    // The profile cards in the order shown.
    std::vector<WorkspaceStagePreviewProfileCard*> cards() const;
    bool showsEmptyState() const { return emptyState_ != nullptr; }

    // The strip reported a new size (ignored unless both components are finite and positive).
    void stripSizeChanged(CGSize size);
    // Recomputes the rail frame from the measured size and the screen's current frame.
    void updateRailFrame();
    // A local scroll-wheel event: a mostly vertical turn scrolls a horizontal list sideways.
    void handleScrollWheel(const NSEvent& event);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void forceColorScheme();
    void placeStrip();
    void animateSlide(bool shown);
    QWidget* makeList(QWidget* parent);

    std::shared_ptr<NSScreen> screen_;
    std::shared_ptr<WorkspaceStagePreviewRailViewModel> viewModel_;
    Utils::LiquidGlassStyle glassEffectStyle_;
    double blurOutset_;
    SwiftUI::ColorScheme systemColorScheme_;
    bool followsSystemScheme_;
    CGSize measuredRailSize_{};
    // 1 shown, 0 hidden; animated between.
    double slideProgress_ = 0;
    std::uint64_t slideAnimation_ = 0;
    std::optional<bool> shownState_;
    QPointer<QWidget> strip_;
    QPointer<Utils::FeatheredBlurView> backdrop_;
    QPointer<WorkspaceStageFadeScrollView> scrollView_;
    QPointer<WorkspaceStageStashSection> stashSection_;
    QPointer<WorkspaceStagePulsButton> createButton_;
    QPointer<QWidget> emptyState_;
    QPointer<QWidget> list_;
    QPointer<Utils::ReorderableStack<Foundation::UUID>> stack_;
    std::vector<Combine::AnyCancellable> wheelEvents_;
    // What the strip was built from; a change rebuilds it.
    struct BuiltFrom {
        WorkspaceStageConfiguration::Edge edge = WorkspaceStageConfiguration::Edge::left;
        std::vector<Foundation::UUID> profileIDs;
        std::vector<WorkspaceProfile> profiles;
        bool hasStash = false;
        friend bool operator==(const BuiltFrom&, const BuiltFrom&) = default;
        // The same profiles, unchanged, in another order.
        bool isReorderingOf(const BuiltFrom& other) const;
    };
    std::optional<BuiltFrom> builtFrom_;
};

// Hands the rail panel its view, drawn in `systemColorScheme` where the glass style names none (by default the Mac's
// appearance, followed as it changes): registered once at start-up.
void registerStageRailViews(std::optional<SwiftUI::ColorScheme> systemColorScheme = std::nullopt);

} // namespace Workspace
