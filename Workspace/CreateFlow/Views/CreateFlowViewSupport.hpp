#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Workspace/CreateFlow/WorkspaceCUViewModel.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayMotion.hpp"

#include <QImage>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QObject;
class QPainter;
class QRectF;

// What the create view, its lanes and the add-layouts sheet share; defined with the lanes. Main thread.
namespace Workspace {

// Runs `read` now and, while `owner` lives, again on the next pass after a tracked value it read changed.
void followCreateFlowObservation(QObject* owner, std::function<void()> read);
// The one look of a display section (lanes and the add-layouts sheet): a faint rounded fill and a dashed line at
// `separatorY` between the side paddings.
void paintCreateFlowDisplaySection(QPainter& painter, const QWidget& section, double separatorY);
// The look of an inline name field (the create header's and the profile editor's) on its host, behind the field:
// a rounded rectangle of radius 6 filled with the system text colour of the host's colour scheme at `fillOpacity`,
// and a 1-point border inside it in the accent colour at `borderOpacity`.
void paintInlineNameFieldLook(QPainter& painter, const QWidget& host, const QRectF& field, double fillOpacity,
                              double borderOpacity);
// "%lld layouts, %lld windows" for the chosen desktops.
std::string createFlowSelectionSummary(const std::vector<WorkspaceCUSpaceSnapshots>& selected);

// A display section's header (lanes and the add-layouts sheet): the "display" symbol in the secondary style and bold
// weight, then the display's name in bold on one line, cut in the middle when it does not fit; 7 points apart.
class CreateFlowDisplayHeader final : public QWidget {
public:
    static constexpr double spacing = 7;

    explicit CreateFlowDisplayHeader(QWidget* parent = nullptr);

    void setName(const QString& name);
    const QString& name() const { return name_; }
    // The name as it is drawn at the present width.
    QString shownName() const;
    // Where the symbol is drawn.
    QRectF symbolRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    std::optional<std::pair<SwiftUI::ColorScheme, int>> symbolKey_;
    QImage symbol_;
};

// A vertical scroll view whose ideal height follows the measured height of its content: `idealHeight` turns the
// content's height into the area's, and with `capsAtContent` it grows no taller than the content. Every change of
// the content's height is measured again and reaches the window through the area's size hint.
class CreateFlowMeasuredScrollArea final : public QScrollArea {
public:
    CreateFlowMeasuredScrollArea(std::function<double(double)> idealHeight, bool capsAtContent,
                                 QWidget* parent = nullptr);

    // The content's height, measured now (none while there is no content).
    std::optional<double> contentHeight() const;
    double idealHeight() const;
    QSize sizeHint() const override;
    // The content changed: measure it again and let the window follow. A shown content's own layout changes
    // arrive here by themselves.
    void contentChanged();

protected:
    bool viewportEvent(QEvent* event) override;

private:
    std::function<double(double)> idealHeight_;
    bool capsAtContent_;
};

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
