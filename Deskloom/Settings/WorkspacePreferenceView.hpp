/*
 * Declares a settings page, built as an NSView, that edits the stage part of a DeskloomPreferences
 * container it refers to but does not own. The page shares ownership of a rail controller and
 * keeps the list of screens, the screen options last shown, and a visibility key. Its widgets are
 * held as plain pointers, null at first, which the accessors hand out unchanged. Subscriptions,
 * the observer token and a shared life flag are members too, so their lifetime is tied to that of
 * the page.
 */
#pragma once

#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Deskloom/Settings/SettingsScreenPresence.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/SwiftUI/Binding.hpp"
#include "Workspace/Stage/WorkspaceStageConfiguration.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QButtonGroup;

namespace Workspace {
class WorkspacePreviewWindowController;
}

namespace Deskloom {

class LiquidGlassEffectSelectView;
class SettingsNumberStepper;

// The "Stage" settings page: where and how the stage rail slides in, whether it is hidden, and (macOS 26 on)
// its glass. While the page is on screen it holds the rail visible under a key of its own. Main thread only.
class WorkspacePreferenceView final : public NSView {
public:
    struct ScreenOption {
        std::string title;
        Workspace::WorkspaceStageConfiguration::ScreenSelection selection;
        // The divider after "Any screen".
        bool isDivider = false;
        // Compares title, selection and isDivider together, so the same display under a new title
        // counts as a different option.
        friend bool operator==(const ScreenOption&, const ScreenOption&) = default;
    };

    // `controller` null: the shared rail controller.
    explicit WorkspacePreferenceView(DeskloomPreferences& container,
                                     std::shared_ptr<Workspace::WorkspacePreviewWindowController> controller = nullptr,
                                     QWidget* parent = nullptr);
    ~WorkspacePreferenceView() override;

    // "Any screen", a divider, the connected screens, and a stored display that is not connected.
    static std::vector<ScreenOption>
    screenOptions(const std::vector<std::shared_ptr<NSScreen>>& screens,
                  const Workspace::WorkspaceStageConfiguration::ScreenSelection& current);

    void handleAppear();
    void handleDisappear();
    void refreshScreens();

    // A reference into the view, not a copy: it ends with the view and shows later changes to the
    // list.
    const std::vector<std::shared_ptr<NSScreen>>& screens() const { return screens_; }
    const Foundation::UUID& workspaceStageVisibilityKey() const { return workspaceStageVisibilityKey_; }
    bool didAppear() const { return didAppear_; }

    // MARK: Widgets (for tests)
    QWidget* positionSection() const { return position_; }
    QWidget* visibilitySection() const { return visibility_; }
    QWidget* interactionSection() const { return interaction_; }
    // Null before macOS 26.
    QWidget* appearanceSection() const { return appearance_; }
    LiquidGlassEffectSelectView* glassEditor() const { return glassEditor_; }
    QCheckBox* hideStageToggle() const { return hideStage_; }
    QComboBox* targetScreenPicker() const { return targetScreen_; }
    QButtonGroup* edgePicker() const { return edge_; }
    SettingsNumberStepper* gapStepper() const { return gap_; }
    SettingsNumberStepper* dwellStepper() const { return dwell_; }
    SettingsNumberStepper* dismissStepper() const { return dismiss_; }

    void viewDidMoveToWindow() override;

private:
    void buildLayout();
    void reload();
    void reloadScreenOptions();
    template <class F> void updateStage(F change);
    // Takes a pointer to member, so one function can serve any double field of WorkspaceStage.
    SwiftUI::Binding<double> numberBinding(double DeskloomPreference::WorkspaceStage::*field);

    // Not owned: the container must outlive the view.
    DeskloomPreferences& container_;
    std::shared_ptr<Workspace::WorkspacePreviewWindowController> controller_;
    std::vector<std::shared_ptr<NSScreen>> screens_;
    Foundation::UUID workspaceStageVisibilityKey_;
    bool didAppear_ = false;
    std::vector<ScreenOption> shownOptions_;
    // Members go in reverse order of declaration, so this subscription is cancelled before the
    // options, screens and controller declared above it are destroyed.
    Combine::AnyCancellable observation_;
    std::optional<Foundation::NotificationCenter::ObserverToken> screenParametersObserver_;
    SettingsScreenPresence presence_;
    // Held by shared_ptr so that a callback with its own copy can still read the flag once the
    // view is gone, when reading a member would be invalid.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Null until assigned, and the accessors above pass that null on.
    QWidget* position_ = nullptr;
    QWidget* visibility_ = nullptr;
    QWidget* interaction_ = nullptr;
    QWidget* appearance_ = nullptr;
    LiquidGlassEffectSelectView* glassEditor_ = nullptr;
    QCheckBox* hideStage_ = nullptr;
    QComboBox* targetScreen_ = nullptr;
    QButtonGroup* edge_ = nullptr;
    SettingsNumberStepper* gap_ = nullptr;
    SettingsNumberStepper* dwell_ = nullptr;
    SettingsNumberStepper* dismiss_ = nullptr;
};

} // namespace Deskloom
