#pragma once

#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"
#include "Platform/SwiftUI/Animation.hpp"
#include "Utils/Views/ReorderableStackState.hpp"
#include "Utils/Views/View+FrameReader.hpp"

#include <QBoxLayout>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Utils {

// One element's place in a reorderable stack: holds its content and turns presses and moves into the stack's
// drag gesture, in window coordinates, once the pointer has moved the minimum distance.
class ReorderableStackSlot final : public QWidget {
public:
    static constexpr double minimumDragDistance = 3;

    struct Gesture {
        std::function<void(const ReorderableDragValue&)> changed;
        std::function<void()> ended;
    };

    ReorderableStackSlot(QWidget* content, std::optional<Gesture> gesture) : gesture_(std::move(gesture)) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(content);
        // The dragged element's slot keeps its room while its content is not shown.
        auto policy = content->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        content->setSizePolicy(policy);
        content_ = content;
    }

    QWidget* content() const { return content_; }

    // Where the stack's layout put the slot, in its parent; it is drawn `displacement` away from there while it
    // moves aside.
    QPoint layoutOrigin() const { return layoutOrigin_; }
    QPoint displacement() const { return displacement_; }
    void setLayoutOrigin(QPoint origin) { layoutOrigin_ = origin; }
    void displace(QPoint displacement) {
        displacement_ = displacement;
        placing_ = true;
        move(layoutOrigin_ + displacement);
        placing_ = false;
    }
    // The slot's frame in the window as the layout has it: a move of its own while it glides does not count.
    CGRect layoutFrameInWindow() const {
        QPoint origin = mapTo(window(), QPoint(0, 0));
        if (placing_) {
            origin -= displacement_;
        }
        return CGRectMake(origin.x(), origin.y(), width(), height());
    }

protected:
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        // The layout placed it: that is its place from now on.
        if (!placing_) {
            layoutOrigin_ = pos();
            displacement_ = {};
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (!gesture_ || event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        pressLocation_ = mapTo(window(), event->position());
        started_ = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressLocation_) {
            return;
        }
        QPointF location = mapTo(window(), event->position());
        QPointF translation = location - *pressLocation_;
        if (!started_ && std::hypot(translation.x(), translation.y()) < minimumDragDistance) {
            return;
        }
        started_ = true;
        gesture_->changed(
            {CGSizeMake(translation.x(), translation.y()), CGPointMake(location.x(), location.y())});
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        bool started = started_;
        pressLocation_.reset();
        started_ = false;
        if (started) {
            gesture_->ended();
        }
    }

private:
    QPointer<QWidget> content_;
    QPoint layoutOrigin_;
    QPoint displacement_;
    bool placing_ = false;
    std::optional<Gesture> gesture_;
    std::optional<QPointF> pressLocation_;
    bool started_ = false;
};

// The elements of a bound list in a vertical stack, a horizontal stack or a grid, reordered by dragging: the
// dragged element lifts out as a floating copy that follows the pointer along the stack's axis, the list is
// rewritten one step at a time as it passes other elements, and on release the copy glides into the element's
// slot. Elements are identified by their value (unique in the list). Main thread only.
template <class Element> class ReorderableStack final : public QWidget {
public:
    using List = std::vector<Element>;
    // Builds one element's view; the flag is true only for the floating copy.
    using Content = std::function<QWidget*(const Element&, bool isDragging)>;

    ReorderableStack(SwiftUI::Binding<List> data, ReorderableForEachStrategy strategy,
                     std::optional<double> spacing, bool allowReordering, Content content,
                     QWidget* parent = nullptr)
        : QWidget(parent), data_(std::move(data)), allowReordering_(allowReordering),
          content_(std::move(content)) {
        QPointer<ReorderableStack> weak(this);
        // The state writes through to the owner, and the stack lays the new order out at once.
        SwiftUI::Binding<List> writesThrough([data = data_] { return data.get(); },
                                             [data = data_, weak](List list) {
                                                 data.set(std::move(list));
                                                 if (weak) {
                                                     // A reorder step: the others move aside.
                                                     weak->reload(true);
                                                 }
                                             });
        state_ = ReorderableStackState<Element>::make(strategy, std::move(writesThrough));
        switch (strategy.kind) {
        case ReorderableForEachStrategy::Kind::vertical:
            layout_ = new QVBoxLayout(this);
            break;
        case ReorderableForEachStrategy::Kind::horizontal:
            layout_ = new QHBoxLayout(this);
            break;
        case ReorderableForEachStrategy::Kind::grid: {
            auto* grid = new QGridLayout(this);
            for (std::size_t column = 0; column < strategy.columns.size(); ++column) {
                const auto& description = strategy.columns[column];
                int index = static_cast<int>(column);
                if (description.width) {
                    grid->setColumnMinimumWidth(index, static_cast<int>(*description.width));
                } else {
                    grid->setColumnStretch(index, 1);
                }
            }
            layout_ = grid;
            break;
        }
        }
        layout_->setContentsMargins(0, 0, 0, 0);
        // Elements keep their own size along the axis; room to spare stays after the last one.
        layout_->setAlignment(strategy.kind == ReorderableForEachStrategy::Kind::horizontal ? Qt::AlignLeft
                                                                                           : Qt::AlignTop);
        if (spacing) {
            layout_->setSpacing(static_cast<int>(*spacing));
        }
        reload();
        observeDrag();
    }

    ~ReorderableStack() override { cancelGlide(); }

    // How a reorder step moves the other elements: the framework's default animation.
    static SwiftUI::Timing reorderTiming() {
        return SwiftUI::Timing::of(
            SwiftUI::Curve::easeInOut(ReorderableStackState<Element>::reorderAnimationDuration));
    }
    // Whether elements are still moving aside after a reorder step.
    bool isMovingAside() const { return asideTicker_.isRunning(); }

    const std::shared_ptr<ReorderableStackState<Element>>& state() const { return state_; }
    // The slot of an element shown now, or null.
    QWidget* slotOf(const Element& element) const {
        auto found = slots_.find(element);
        return found == slots_.end() ? nullptr : found->second.data();
    }
    // The floating copy of the dragged element; null without a drag.
    QWidget* floatingCopy() const { return floating_.data(); }

    // Reads the list again and lays it out; the owner calls it when the list changed outside the stack. Animated,
    // the elements that changed place glide there from where they are drawn now (the dragged one is not seen).
    void reload(bool animated = false) {
        List list = data_.get();
        std::unordered_map<Element, QPoint> drawnAt;
        if (animated) {
            for (const auto& [element, slot] : slots_) {
                if (slot) {
                    drawnAt.emplace(element, slot->pos());
                }
            }
        }
        std::unordered_map<Element, QPointer<ReorderableStackSlot>> kept;
        for (const auto& element : list) {
            auto found = slots_.find(element);
            if (found != slots_.end() && found->second) {
                kept.emplace(element, found->second);
                slots_.erase(found);
            } else {
                kept.emplace(element, makeSlot(element));
            }
        }
        for (auto& gone : slots_) {
            delete gone.second.data();
        }
        slots_ = std::move(kept);
        for (const auto& entry : slots_) {
            layout_->removeWidget(entry.second);
        }
        auto& strategy = state_->strategy();
        int columns = std::max<int>(1, static_cast<int>(strategy.columns.size()));
        for (std::size_t index = 0; index < list.size(); ++index) {
            QWidget* slot = slots_[list[index]];
            if (auto* grid = dynamic_cast<QGridLayout*>(layout_)) {
                int at = static_cast<int>(index);
                grid->addWidget(slot, at / columns, at % columns, alignmentOf(strategy));
            } else {
                static_cast<QBoxLayout*>(layout_)->addWidget(slot, 0, alignmentOf(strategy));
            }
        }
        layout_->activate();
        glideAside(drawnAt);
        // The dragged element left the list: its gesture can no longer end, so the drag ends here.
        if (auto dragged = state_->draggedItem(); dragged && !slots_.count(*dragged)) {
            state_->reset();
        }
        showDrag();
    }

private:
    // One element moving aside: its drawn offset from its layout place, gliding to none.
    struct AsideMotion {
        SwiftUI::MotionValue x;
        SwiftUI::MotionValue y;
    };

    void glideAside(const std::unordered_map<Element, QPoint>& drawnAt) {
        const double now = CACurrentMediaTime();
        auto dragged = state_->draggedItem();
        for (auto& [element, slot] : slots_) {
            if (!slot) {
                continue;
            }
            slot->setLayoutOrigin(slot->pos());
            auto before = drawnAt.find(element);
            const QPoint offset = before == drawnAt.end() ? QPoint() : before->second - slot->pos();
            if (offset.isNull() || (dragged && element == *dragged)) {
                asideMotions_.erase(element);
                continue;
            }
            AsideMotion motion{SwiftUI::MotionValue(offset.x()), SwiftUI::MotionValue(offset.y())};
            motion.x.animate(0, now, reorderTiming());
            motion.y.animate(0, now, reorderTiming());
            asideMotions_.insert_or_assign(element, std::move(motion));
            slot->displace(offset);
        }
        asideTicker_.update();
    }

    bool movingAside(double now) const {
        return std::any_of(asideMotions_.begin(), asideMotions_.end(), [now](const auto& entry) {
            return entry.second.x.isMoving(now) || entry.second.y.isMoving(now);
        });
    }

    void placeMovingAside() {
        const double now = CACurrentMediaTime();
        for (auto entry = asideMotions_.begin(); entry != asideMotions_.end();) {
            auto slot = slots_.find(entry->first);
            if (slot == slots_.end() || !slot->second) {
                entry = asideMotions_.erase(entry);
                continue;
            }
            const bool moving = entry->second.x.isMoving(now) || entry->second.y.isMoving(now);
            slot->second->displace(moving ? QPoint(qRound(entry->second.x.value(now)), qRound(entry->second.y.value(now)))
                                          : QPoint());
            entry = moving ? std::next(entry) : asideMotions_.erase(entry);
        }
    }

    static Qt::Alignment alignmentOf(const ReorderableForEachStrategy& strategy) {
        if (strategy.kind == ReorderableForEachStrategy::Kind::horizontal) {
            switch (strategy.verticalAlignment) {
            case StackVerticalAlignment::top:
                return Qt::AlignTop;
            case StackVerticalAlignment::center:
                return Qt::AlignVCenter;
            case StackVerticalAlignment::bottom:
                return Qt::AlignBottom;
            }
        }
        switch (strategy.horizontalAlignment) {
        case StackHorizontalAlignment::leading:
            return Qt::AlignLeft;
        case StackHorizontalAlignment::center:
            return Qt::AlignHCenter;
        case StackHorizontalAlignment::trailing:
            return Qt::AlignRight;
        case StackHorizontalAlignment::fill:
            return {};
        }
        return {};
    }

    ReorderableStackSlot* makeSlot(const Element& element) {
        std::optional<ReorderableStackSlot::Gesture> gesture;
        if (allowReordering_) {
            std::weak_ptr<ReorderableStackState<Element>> state = state_;
            gesture = ReorderableStackSlot::Gesture{[state, element](const ReorderableDragValue& value) {
                                                        if (auto strong = state.lock()) {
                                                            strong->dragChanged(element, value);
                                                        }
                                                    },
                                                    [state, element] {
                                                        if (auto strong = state.lock()) {
                                                            strong->dragEnded(element);
                                                        }
                                                    }};
        }
        auto* slot = new ReorderableStackSlot(content_(element, false), std::move(gesture));
        slot->setParent(this);
        if (allowReordering_) {
            std::weak_ptr<ReorderableStackState<Element>> state = state_;
            // The layout's frame: where a slot moving aside is drawn does not count.
            onGeometryValueChange<CGRect>(
                slot, [slot](const GeometryProxy&) { return slot->layoutFrameInWindow(); },
                [state, element](const CGRect& frame) {
                    if (auto strong = state.lock()) {
                        strong->recordFrame(element, frame);
                    }
                });
        }
        slot->show();
        return slot;
    }

    // Redraws when an observed field of the state changes (a turn later, as a view's body is evaluated
    // again).
    void observeDrag() {
        QPointer<ReorderableStack> weak(this);
        Observation::withObservationTracking(
            [this] {
                (void)state_->draggedItem();
                (void)state_->draggedItemStartFrame();
                (void)state_->dragTranslation();
            },
            [weak] {
                Foundation::DispatchQueue::main().async([weak] {
                    if (weak) {
                        weak->showDrag();
                        weak->observeDrag();
                    }
                });
            });
    }

    // The dragged element's slot is left empty and its floating copy put where the translation says, locked
    // to the stack's axis; the release's translation change glides there (ease-out) instead of jumping.
    void showDrag() {
        auto dragged = state_->draggedItem();
        for (auto& entry : slots_) {
            if (auto* content = entry.second ? entry.second->content() : nullptr) {
                content->setVisible(!(dragged && entry.first == *dragged));
            }
        }
        auto start = state_->draggedItemStartFrame();
        if (!dragged || !start) {
            cancelGlide();
            delete floating_.data();
            floatingElement_.reset();
            return;
        }
        if (!floating_ || !(floatingElement_ == dragged)) {
            delete floating_.data();
            auto* copy = content_(*dragged, true);
            copy->setParent(this);
            copy->setAttribute(Qt::WA_TransparentForMouseEvents);
            floating_ = copy;
            floatingElement_ = dragged;
            shownTranslation_ = state_->dragTranslation();
            copy->show();
        }
        CGSize target = state_->dragTranslation();
        if (state_->isSettling() && !CGSizeEqualToSize(target, shownTranslation_)) {
            glideTo(target);
        } else if (glide_ == 0) {
            shownTranslation_ = target;
        }
        placeFloatingCopy();
    }

    void placeFloatingCopy() {
        auto start = state_->draggedItemStartFrame();
        if (!floating_ || !start) {
            return;
        }
        QPoint container = mapTo(window(), QPoint(0, 0));
        double x = 0, y = 0;
        double dx = CGRectGetMinX(*start) + shownTranslation_.width - container.x();
        double dy = CGRectGetMinY(*start) + shownTranslation_.height - container.y();
        switch (state_->strategy().kind) {
        case ReorderableForEachStrategy::Kind::vertical:
            y = dy;
            break;
        case ReorderableForEachStrategy::Kind::horizontal:
            x = dx;
            break;
        case ReorderableForEachStrategy::Kind::grid:
            x = dx;
            y = dy;
            break;
        }
        floating_->setGeometry(QRectF(x, y, CGRectGetWidth(*start), CGRectGetHeight(*start)).toAlignedRect());
        floating_->raise();
    }

    void glideTo(CGSize target) {
        if (glide_ != 0 && CGSizeEqualToSize(glideTarget_, target)) {
            return;
        }
        cancelGlide();
        CGSize from = shownTranslation_;
        glideTarget_ = target;
        QPointer<ReorderableStack> weak(this);
        auto easeOut = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
        glide_ = CAAnimationDriver::shared().addTimedAnimation(
            ReorderableStackState<Element>::settleDuration,
            [weak, from, target, easeOut](double progress) {
                if (!weak) {
                    return;
                }
                double eased = easeOut->evaluate(progress);
                weak->shownTranslation_ = CGSizeMake(from.width + (target.width - from.width) * eased,
                                                     from.height + (target.height - from.height) * eased);
                weak->placeFloatingCopy();
            },
            [weak](bool finished) {
                if (weak && finished) {
                    weak->glide_ = 0;
                }
            });
    }

    void cancelGlide() {
        if (glide_ != 0) {
            auto running = glide_;
            glide_ = 0;
            CAAnimationDriver::shared().cancelTimedAnimation(running);
        }
    }

    SwiftUI::Binding<List> data_;
    bool allowReordering_;
    Content content_;
    std::shared_ptr<ReorderableStackState<Element>> state_;
    QLayout* layout_ = nullptr;
    std::unordered_map<Element, QPointer<ReorderableStackSlot>> slots_;
    QPointer<QWidget> floating_;
    std::optional<Element> floatingElement_;
    CGSize shownTranslation_{};
    CGSize glideTarget_{};
    std::uint64_t glide_ = 0;
    std::unordered_map<Element, AsideMotion> asideMotions_;
    SwiftUI::MotionTicker asideTicker_{[this](double now) { return movingAside(now); },
                                       [this] { placeMovingAside(); }};
};

} // namespace Utils
