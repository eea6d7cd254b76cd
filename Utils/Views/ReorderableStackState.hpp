#pragma once

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Utils {

// `fill` stretches each element across the stack's width.
enum class StackHorizontalAlignment { leading, center, trailing, fill };
enum class StackVerticalAlignment { top, center, bottom };

// One column of a reorderable grid: a fixed width, or flexible (none) sharing what is left.
struct ReorderableGridColumn {
    std::optional<double> width;
    friend bool operator==(const ReorderableGridColumn&, const ReorderableGridColumn&) = default;
};

// How a reorderable stack lays out its elements, and which pointer positions fall on an element.
struct ReorderableForEachStrategy {
    enum class Kind { vertical, horizontal, grid };
    Kind kind = Kind::vertical;
    StackHorizontalAlignment horizontalAlignment = StackHorizontalAlignment::center;
    StackVerticalAlignment verticalAlignment = StackVerticalAlignment::center;
    std::vector<ReorderableGridColumn> columns;

    static ReorderableForEachStrategy vertical(StackHorizontalAlignment alignment = StackHorizontalAlignment::center) {
        return {Kind::vertical, alignment, StackVerticalAlignment::center, {}};
    }
    static ReorderableForEachStrategy horizontal(StackVerticalAlignment alignment = StackVerticalAlignment::center) {
        return {Kind::horizontal, StackHorizontalAlignment::center, alignment, {}};
    }
    static ReorderableForEachStrategy grid(std::vector<ReorderableGridColumn> columns,
                                           StackHorizontalAlignment alignment = StackHorizontalAlignment::center) {
        return {Kind::grid, alignment, StackVerticalAlignment::center, std::move(columns)};
    }

    // A stack looks only along its axis; a grid wants the point inside the frame (far edges excluded).
    bool contains(CGPoint location, CGRect frame) const {
        switch (kind) {
        case Kind::vertical:
            return CGRectGetMinY(frame) <= location.y && location.y <= CGRectGetMaxY(frame);
        case Kind::horizontal:
            return CGRectGetMinX(frame) <= location.x && location.x <= CGRectGetMaxX(frame);
        case Kind::grid:
            return CGRectGetMinX(frame) <= location.x && location.x < CGRectGetMaxX(frame) &&
                   CGRectGetMinY(frame) <= location.y && location.y < CGRectGetMaxY(frame);
        }
        return false;
    }
};

// The drag gesture's value: how far it moved and where the pointer is, in global coordinates.
struct ReorderableDragValue {
    CGSize translation{};
    CGPoint location{};
};

// The drag state of one reorderable stack. Only the dragged element, its start frame and the translation are
// observed; frames, settling and the pending step are bookkeeping that must not redraw the stack. Main thread only.
template <class Element> class ReorderableStackState : public std::enable_shared_from_this<ReorderableStackState<Element>> {
public:
    // The reorder step's animation (the framework's default) and the release glide.
    static constexpr double reorderAnimationDuration = 0.35;
    static constexpr double settleDuration = 0.2;

    ReorderableStackState(ReorderableForEachStrategy strategy, SwiftUI::Binding<std::vector<Element>> data)
        : strategy_(std::move(strategy)), data_(std::move(data)) {}

    static std::shared_ptr<ReorderableStackState> make(ReorderableForEachStrategy strategy,
                                                       SwiftUI::Binding<std::vector<Element>> data) {
        return std::make_shared<ReorderableStackState>(std::move(strategy), std::move(data));
    }

    const ReorderableForEachStrategy& strategy() const { return strategy_; }
    const SwiftUI::Binding<std::vector<Element>>& data() const { return data_; }
    const std::optional<Element>& draggedItem() const { return draggedItem_.get(); }
    const std::optional<CGRect>& draggedItemStartFrame() const { return draggedItemStartFrame_.get(); }
    CGSize dragTranslation() const { return dragTranslation_.get(); }
    const std::unordered_map<Element, CGRect>& itemFrames() const { return itemFrames_; }
    bool isSettling() const { return isSettling_; }
    const std::optional<std::pair<int, int>>& movingFromTo() const { return movingFromTo_; }

    // An element's frame as its view reports it; an equal frame is not stored again.
    void recordFrame(const Element& item, CGRect frame) {
        auto found = itemFrames_.find(item);
        if (found == itemFrames_.end() || !CGRectEqualToRect(found->second, frame)) {
            itemFrames_[item] = frame;
        }
    }

    void dragChanged(const Element& item, const ReorderableDragValue& value) {
        if (isSettling_) {
            return;
        }
        setIfChanged(dragTranslation_, value.translation);
        if (!draggedItem_.get()) {
            auto frame = itemFrames_.find(item);
            if (frame == itemFrames_.end()) {
                return;
            }
            setIfChanged(draggedItem_, std::optional<Element>(item));
            setIfChanged(draggedItemStartFrame_, std::optional<CGRect>(frame->second));
        }
        if (!(draggedItem_.get() == std::optional<Element>(item))) {
            return;
        }
        auto list = data_.get();
        const Element* target = nullptr;
        for (const auto& element : list) {
            if (element == item) {
                continue;
            }
            auto frame = itemFrames_.find(element);
            if (frame != itemFrames_.end() && strategy_.contains(value.location, frame->second)) {
                target = &element;
                break;
            }
        }
        if (target == nullptr) {
            return;
        }
        auto from = indexOf(list, item);
        auto to = indexOf(list, *target);
        if (!from || !to) {
            return;
        }
        std::pair<int, int> step{*from, *to};
        if (movingFromTo_ == step) {
            return;
        }
        movingFromTo_ = step;
        // The step runs a turn later, outside the gesture callback.
        Foundation::DispatchQueue::main().async([weak = this->weak_from_this(), step, item] {
            if (auto self = weak.lock()) {
                self->performMove(step.first, step.second, item);
            }
        });
    }

    void dragEnded(const Element& item) {
        if (!(draggedItem_.get() == std::optional<Element>(item)) || isSettling_) {
            return;
        }
        auto finalFrame = itemFrames_.find(item);
        auto start = draggedItemStartFrame_.get();
        if (!start || finalFrame == itemFrames_.end()) {
            reset();
            return;
        }
        isSettling_ = true;
        // The floating copy glides over the element's slot (ease-out); the view animates the translation.
        setIfChanged(dragTranslation_, CGSizeMake(CGRectGetMinX(finalFrame->second) - CGRectGetMinX(*start),
                                                  CGRectGetMinY(finalFrame->second) - CGRectGetMinY(*start)));
        Foundation::DispatchQueue::main().asyncAfter(
            Foundation::DispatchTime::after(settleDuration), [weak = this->weak_from_this(), item] {
                auto self = weak.lock();
                if (self && self->draggedItem_.get() == std::optional<Element>(item)) {
                    self->reset();
                }
            });
    }

    void reset() {
        setIfChanged(draggedItem_, std::optional<Element>());
        setIfChanged(draggedItemStartFrame_, std::optional<CGRect>());
        setIfChanged(dragTranslation_, CGSize{});
        isSettling_ = false;
    }

    // Reads of the observed fields inside a tracking scope register interest in them.
    Observation::ObservationRegistrar& registrar() { return registrar_; }

private:
    static std::optional<int> indexOf(const std::vector<Element>& list, const Element& element) {
        auto found = std::find(list.begin(), list.end(), element);
        return found == list.end() ? std::nullopt : std::optional<int>(static_cast<int>(found - list.begin()));
    }

    // A step's indexes were taken a turn ago: the list may have changed since (an earlier step, or the model
    // removing an element mid-drag). Only a step that still moves the dragged element within range is applied.
    void performMove(int from, int to, const Element& moving) {
        CoreSupport::Logger::debug(from, to);
        auto list = data_.get();
        auto count = static_cast<int>(list.size());
        if (from < 0 || to < 0 || from >= count || to >= count || !(list[from] == moving)) {
            movingFromTo_.reset();
            return;
        }
        auto element = list[from];
        list.erase(list.begin() + from);
        list.insert(list.begin() + to, element);
        data_.set(std::move(list));
        Foundation::DispatchQueue::main().asyncAfter(Foundation::DispatchTime::after(reorderAnimationDuration),
                                                     [weak = this->weak_from_this()] {
                                                         if (auto self = weak.lock()) {
                                                             self->movingFromTo_.reset();
                                                         }
                                                     });
    }

    template <class T> static bool sameValue(const T& a, const T& b) { return a == b; }
    static bool sameValue(const CGSize& a, const CGSize& b) { return CGSizeEqualToSize(a, b); }
    static bool sameValue(const std::optional<CGRect>& a, const std::optional<CGRect>& b) {
        return a.has_value() == b.has_value() && (!a || CGRectEqualToRect(*a, *b));
    }
    template <class T> void setIfChanged(Observation::Observed<T>& field, T value) {
        if (!sameValue(field.get(), value)) {
            field.set(std::move(value));
        }
    }

    ReorderableForEachStrategy strategy_;
    SwiftUI::Binding<std::vector<Element>> data_;
    Observation::ObservationRegistrar registrar_;
    Observation::Observed<std::optional<Element>> draggedItem_{registrar_, std::nullopt};
    Observation::Observed<std::optional<CGRect>> draggedItemStartFrame_{registrar_, std::nullopt};
    Observation::Observed<CGSize> dragTranslation_{registrar_, CGSize{}};
    std::unordered_map<Element, CGRect> itemFrames_;
    bool isSettling_ = false;
    std::optional<std::pair<int, int>> movingFromTo_;
};

} // namespace Utils
