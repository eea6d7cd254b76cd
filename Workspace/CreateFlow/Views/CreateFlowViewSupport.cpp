#include "Workspace/CreateFlow/Views/CreateFlowViewSupport.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace Workspace {

void followCreateFlowObservation(QObject* owner, std::function<void()> read) {
    QPointer<QObject> weak(owner);
    Observation::withObservationTracking([&] { read(); },
                                         [weak, read] {
                                             // Told before the change: read again on the next pass.
                                             Foundation::DispatchQueue::main().async([weak, read] {
                                                 if (weak) {
                                                     followCreateFlowObservation(weak.data(), read);
                                                 }
                                             });
                                         });
}

void paintCreateFlowDisplaySection(QPainter& painter, const QWidget& section, double separatorY) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(section.rect()), 8, 8);
    QColor fill = section.palette().color(QPalette::WindowText);
    fill.setAlphaF(0.045f);
    painter.fillPath(background, fill);
    QPen dash(section.palette().color(QPalette::Mid), 1, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    dash.setDashPattern({4, 2});
    dash.setMiterLimit(10);
    painter.setPen(dash);
    painter.drawLine(QPointF(12, separatorY), QPointF(section.width() - 12, separatorY));
}

std::string createFlowSelectionSummary(const std::vector<WorkspaceCUSpaceSnapshots>& selected) {
    long long windows = 0;
    for (const auto& option : selected) {
        windows += static_cast<long long>(option.windows.size());
    }
    return WorkspaceResourceBundle::localizedFormat("%lld layouts, %lld windows",
                                                    {static_cast<long long>(selected.size()), windows});
}

CreateFlowAnimatedValue::CreateFlowAnimatedValue(double value, CreateFlowMotion::Timing timing,
                                                 std::function<void(double)> changed)
    : value_(value), target_(value), timing_(timing), changed_(std::move(changed)) {}

CreateFlowAnimatedValue::~CreateFlowAnimatedValue() { stop(); }

void CreateFlowAnimatedValue::stop() {
    if (animation_ != 0) {
        CAAnimationDriver::shared().cancelTimedAnimation(std::exchange(animation_, 0));
    }
}

void CreateFlowAnimatedValue::set(double value) {
    stop();
    target_ = value;
    if (value_ != value) {
        value_ = value;
        if (changed_) {
            changed_(value_);
        }
    }
}

void CreateFlowAnimatedValue::animate(double target, std::function<void()> arrived) {
    if (target == target_) {
        return;
    }
    stop();
    target_ = target;
    const double from = value_;
    const double duration = timing_.totalDuration();
    if (duration <= 0 || from == target) {
        set(target);
        if (arrived) {
            arrived();
        }
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    const auto timing = timing_;
    animation_ = CAAnimationDriver::shared().addTimedAnimation(
        duration,
        [this, alive, from, target, duration, timing](double progress) {
            if (alive.expired()) {
                return;
            }
            value_ = progress >= 1 ? target : from + (target - from) * timing.progress(progress * duration);
            if (changed_) {
                changed_(value_);
            }
        },
        [this, alive, target, arrived = std::move(arrived)](bool finished) {
            if (alive.expired() || !finished) {
                return;
            }
            animation_ = 0;
            if (value_ != target) {
                value_ = target;
                if (changed_) {
                    changed_(value_);
                }
            }
            if (arrived) {
                arrived();
            }
        });
}

Concurrency::TaskHandle<void> loadCreateFlowLiveSpaces(std::shared_ptr<WorkspaceCUViewModel> model, QObject* owner,
                                                       std::function<void()> loaded) {
    QPointer<QObject> weak(owner);
    return Concurrency::spawn(Concurrency::MainActor::shared(),
                              [model = std::move(model), weak, loaded = std::move(loaded)]() -> Concurrency::Task<void> {
                                  co_await model->refresh();
                                  if (Concurrency::isCancelled()) {
                                      co_return;
                                  }
                                  if (weak && loaded) {
                                      loaded();
                                  }
                                  co_await model->poll(false);
                              });
}

} // namespace Workspace
