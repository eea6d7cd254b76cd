#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Workspace/CreateFlow/WorkspaceCUViewModel.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayMotion.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QPainter;
class QWidget;

// What the create view, its lanes and the add-layouts sheet share; defined with the lanes. Main thread.
namespace Workspace {

// Runs `read` now and, while `owner` lives, again on the next pass after a tracked value it read changed.
void followCreateFlowObservation(QObject* owner, std::function<void()> read);
// The one look of a display section (lanes and the add-layouts sheet): a faint rounded fill and a dashed line at
// `separatorY` between the side paddings.
void paintCreateFlowDisplaySection(QPainter& painter, const QWidget& section, double separatorY);
// "%lld layouts, %lld windows" for the chosen desktops.
std::string createFlowSelectionSummary(const std::vector<WorkspaceCUSpaceSnapshots>& selected);

// A task of a view: ended when another takes its place and when the view goes, as a view's tasks end with it.
class CreateFlowViewTask {
public:
    CreateFlowViewTask() = default;
    ~CreateFlowViewTask() { cancel(); }
    CreateFlowViewTask(const CreateFlowViewTask&) = delete;
    CreateFlowViewTask& operator=(const CreateFlowViewTask&) = delete;

    void start(Concurrency::TaskHandle<void> handle) {
        cancel();
        handle_ = std::move(handle);
    }
    void cancel() const {
        if (handle_) {
            handle_->cancel();
        }
    }
    bool wasStarted() const { return handle_.has_value(); }

private:
    std::optional<Concurrency::TaskHandle<void>> handle_;
};

namespace CreateFlowMotion {
using Timing = WorkspaceRestoreOverlayMotion::Timing;
using Spring = WorkspaceRestoreOverlayMotion::Spring;
using Curve = WorkspaceRestoreOverlayMotion::Curve;

// The lane list when lanes come and go.
inline constexpr Spring laneListSpring{0.2, 1.0, 0};
// A card's look when its desktop is chosen or left out.
inline constexpr Spring cardSelectionSpring{0.2, 0.85, 0};
// The name field's fill and border when it is hovered or focused.
inline constexpr Spring headerFieldSpring{0.1, 1.0, 0};
// The cards fading in after the first capture.
inline Curve contentReveal() { return Curve::easeOut(0.2); }
} // namespace CreateFlowMotion

// A number that moves to each new target along a timing on the animation clock (virtual in tests), from where it
// stands; every step hands the new value to `changed`. Nothing runs while it rests, and nothing after it is gone.
class CreateFlowAnimatedValue {
public:
    CreateFlowAnimatedValue(double value, CreateFlowMotion::Timing timing, std::function<void(double)> changed);
    ~CreateFlowAnimatedValue();
    CreateFlowAnimatedValue(const CreateFlowAnimatedValue&) = delete;
    CreateFlowAnimatedValue& operator=(const CreateFlowAnimatedValue&) = delete;

    // Moves to `target`, then runs `arrived` (not when stopped before); the same target again changes nothing.
    void animate(double target, std::function<void()> arrived = {});
    // Stands at `value` at once.
    void set(double value);
    double value() const { return value_; }
    double target() const { return target_; }
    bool isAnimating() const { return animation_ != 0; }

private:
    void stop();

    double value_;
    double target_;
    CreateFlowMotion::Timing timing_;
    std::function<void(double)> changed_;
    std::uint64_t animation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The loading task of a view over `model`: one live capture, then `loaded` (unless the task was cancelled or
// `owner` went meanwhile), then the model's polling until the task is cancelled.
Concurrency::TaskHandle<void> loadCreateFlowLiveSpaces(std::shared_ptr<WorkspaceCUViewModel> model, QObject* owner,
                                                       std::function<void()> loaded);

} // namespace Workspace
