#pragma once

#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Deskloom/Settings/SettingsPageSupport.hpp"
#include "Deskloom/Settings/SettingsScreenPresence.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayMotion.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>

class CADisplayLink;
class QCheckBox;
class QPushButton;
class QButtonGroup;

namespace Deskloom {

// The stages of the concept demo, in picker and cycle order.
enum class SpaceContinuityDemoPhase : int { connected = 0, disconnected = 1, reconnected = 2 };

// Nothing outside 0…2.
std::optional<SpaceContinuityDemoPhase> spaceContinuityDemoPhase(int rawValue);
std::string title(SpaceContinuityDemoPhase phase);
// 4.5 s for `disconnected`, 3.5 s otherwise.
Concurrency::Duration holdDuration(SpaceContinuityDemoPhase phase);
SpaceContinuityDemoPhase next(SpaceContinuityDemoPhase phase);

// Where the scene's parts stand for a width and a stage, in the scene's own points (origin top-left).
struct SpaceContinuityConceptGeometry {
    struct Desktop {
        CGPoint center;
        double scale = 1;
        friend bool operator==(const Desktop&, const Desktop&) = default;
    };

    double monitorWidth = 0;   // m
    double monitorHeight = 0;  // mh
    CGRect laptopScreen;
    CGRect externalScreen;
    double desktopWidth = 0;   // ds
    double mainInset = 0;
    double externalInset = 0;
    std::array<Desktop, 3> desktops;
    double monitorOpacity = 1;
    std::string linkSymbol;
    CGPoint linkSymbolCenter;
    CGPoint mainLabelCenter;
    CGPoint externalLabelCenter;

    static SpaceContinuityConceptGeometry make(double width, SpaceContinuityDemoPhase phase);
};

// The desktop's title and colour (RGB): "Existing" gray, "Desktop A" blue, else "Desktop B" orange.
struct SpaceContinuityConceptDesktop {
    int index = 0;
    std::string title() const;
    std::array<int, 3> colour() const;
};

// The scene: a laptop, an external monitor and three desktops, drawn for `phase`. A new stage fades the monitor and
// its caption, then moves the desktops once the fade is over; the symbol changes at once. Frames are drawn only
// while something moves.
class SpaceContinuityConceptScene final : public NSView {
public:
    explicit SpaceContinuityConceptScene(QWidget* parent = nullptr);
    ~SpaceContinuityConceptScene() override;

    SpaceContinuityDemoPhase phase() const { return phase_; }
    void setPhase(SpaceContinuityDemoPhase phase);

    // The stage's geometry for the current width, with the monitor's opacity and the desktops' placement where
    // their animations stand now.
    SpaceContinuityConceptGeometry presentation() const;
    // Whether frames are being drawn for a running animation.
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    using MotionValue = Workspace::WorkspaceRestoreOverlayMotion::MotionValue;
    struct DesktopMotion {
        MotionValue x;
        MotionValue y;
        MotionValue scale;
    };

    // Everything stands at the stage's geometry for the current width, without animation.
    void jumpToPhase();
    void startFrames();
    bool isMoving(double now) const;

    SpaceContinuityDemoPhase phase_ = SpaceContinuityDemoPhase::connected;
    MotionValue monitorOpacity_{1};
    std::array<DesktopMotion, 3> desktops_;
    std::unique_ptr<CADisplayLink> frames_;
};

// The self-running illustration: the scene, a stage picker and a play/pause button. The cycle runs only while
// the demo is on screen, playing, and the application is active; otherwise nothing runs. Main thread only.
class SpaceContinuityConceptDemo final : public NSView {
public:
    explicit SpaceContinuityConceptDemo(QWidget* parent = nullptr);
    ~SpaceContinuityConceptDemo() override;

    SpaceContinuityDemoPhase phase() const { return phase_; }
    bool isPlaying() const { return isPlaying_; }
    bool isApplicationActive() const { return isApplicationActive_; }
    // Whether a cycle task runs now.
    bool isCycling() const { return static_cast<bool>(cycle_) && !cycle_.isFinished(); }

    // The picker: pauses, then shows the stage.
    void choosePhase(SpaceContinuityDemoPhase phase);
    // The button.
    void togglePlaying();

    // MARK: Widgets (for tests)
    SpaceContinuityConceptScene* scene() const { return scene_; }
    QPushButton* playButton() const { return playButton_; }
    QPushButton* segment(SpaceContinuityDemoPhase phase) const;

    void viewDidMoveToWindow() override;

private:
    void setPhase(SpaceContinuityDemoPhase phase);
    void setApplicationActive(bool active);
    void update();
    // Starts or stops the cycle after its key (playing and active) or the screen presence changed.
    void restartCycle();

    SpaceContinuityDemoPhase phase_ = SpaceContinuityDemoPhase::connected;
    bool isPlaying_ = true;
    bool isApplicationActive_ = false;
    SpaceContinuityConceptScene* scene_ = nullptr;
    QButtonGroup* segments_ = nullptr;
    QPushButton* playButton_ = nullptr;
    Concurrency::TaskHandle<void> cycle_;
    SettingsActivationObserver activation_;
    SettingsScreenPresence presence_;
};

// The "Desktop Migration" settings page: the automatic migration switch and the concept demo.
class SpaceContinuitySettingView final : public NSView {
public:
    explicit SpaceContinuitySettingView(DeskloomPreferences& preferences, QWidget* parent = nullptr);

    QCheckBox* migrationToggle() const { return toggle_; }
    SpaceContinuityConceptDemo* conceptDemo() const { return demo_; }

    void viewDidMoveToWindow() override;

private:
    DeskloomPreferences& preferences_;
    QCheckBox* toggle_ = nullptr;
    SpaceContinuityConceptDemo* demo_ = nullptr;
    Combine::AnyCancellable observation_;
};

} // namespace Deskloom
