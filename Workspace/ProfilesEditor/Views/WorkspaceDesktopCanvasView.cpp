#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasView.hpp"

#include "Workspace/ProfilesEditor/Views/WorkspaceCanvasDragSource.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceUnassignedLayoutsView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceViewGlide.hpp"

#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QGraphicsDropShadowEffect>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <functional>

namespace Workspace {

WorkspaceDesktopCanvasView::WorkspaceDesktopCanvasView(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), coordinateSpace_("workspaceCanvas-" + Foundation::UUID().uuidString()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWorkspaceCanvasCoordinateSpace(this, coordinateSpace_);
    QPointer<WorkspaceDesktopCanvasView> self(this);
    // The controller writes through the canvas's binding of the moment, and the canvas redraws after.
    controller_ = WorkspaceCanvasDragController::make(
        SwiftUI::Binding<WorkspaceProfile>(
            [self] { return self ? self->fields_.profile.get() : WorkspaceProfile(); },
            [self](WorkspaceProfile profile) {
                if (self) {
                    auto binding = self->fields_.profile;
                    binding.set(std::move(profile));
                    self->scheduleReload();
                }
            }),
        coordinateSpace_);
    controller_->setEditable(fields_.isEditable);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    column_->setAlignment(Qt::AlignTop);
    reload();
    // The scheme of the window the canvas is drawn in.
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme scheme) { setColorScheme(scheme); }, this);
}

WorkspaceDesktopCanvasView::~WorkspaceDesktopCanvasView() {
    stopGliding();
    for (auto id : std::exchange(dropMotions_, {})) {
        CAAnimationDriver::shared().cancelTimedAnimation(id);
    }
    // The children go while the canvas is whole: a tile dragged at that moment reports its end here.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    *alive_ = false;
}

void WorkspaceDesktopCanvasView::setFields(Fields fields) {
    fields_ = std::move(fields);
    controller_->setEditable(fields_.isEditable);
    reload();
}

void WorkspaceDesktopCanvasView::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (colorScheme_ != scheme) {
        colorScheme_ = scheme;
        reload();
    }
}

void WorkspaceDesktopCanvasView::setDisplayScale(double scale) {
    if (displayScale_ != scale) {
        displayScale_ = scale;
        reload();
    }
}

// MARK: Derived values

std::vector<TargetDisplay>
WorkspaceDesktopCanvasView::sortedDisplays(const WorkspaceProfile& profile,
                                           const std::vector<WorkspaceDisplaySnapshot>& availableDisplays) {
    std::map<std::string, long long> positions;
    for (std::size_t index = 0; index < availableDisplays.size(); ++index) {
        positions.emplace(availableDisplays[index].displayIdentifier, static_cast<long long>(index));
    }
    auto position = [&](const TargetDisplay& display) {
        auto found = positions.find(display.display.displayIdentifier);
        return found == positions.end() ? LLONG_MAX : found->second;
    };
    auto sorted = profile.displays;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const TargetDisplay& a, const TargetDisplay& b) {
        const auto left = position(a);
        const auto right = position(b);
        if (left != right) {
            return left < right;
        }
        return a.display.displayIdentifier < b.display.displayIdentifier;
    });
    return sorted;
}

std::map<Foundation::UUID, WorkspaceNumberedBinding> WorkspaceDesktopCanvasView::bindingsByID(const WorkspaceProfile& profile) {
    std::map<Foundation::UUID, WorkspaceNumberedBinding> byID;
    for (std::size_t index = 0; index < profile.bindings.size(); ++index) {
        // The first of two layouts that share an id keeps the entry.
        byID.emplace(profile.bindings[index].id,
                     WorkspaceNumberedBinding{static_cast<long long>(index + 1), profile.bindings[index]});
    }
    return byID;
}

std::map<Foundation::UUID, Foundation::UUID> WorkspaceDesktopCanvasView::bindingIDsByDesktop(const WorkspaceProfile& profile) {
    std::map<Foundation::UUID, Foundation::UUID> byDesktop;
    for (const auto& relationship : profile.bindingRelationships) {
        byDesktop.emplace(relationship.desktopID, relationship.bindingID);
    }
    return byDesktop;
}

// MARK: Drawing

void WorkspaceDesktopCanvasView::scheduleReload() {
    if (reloadScheduled_) {
        return;
    }
    reloadScheduled_ = true;
    // Not now: the write may come from a card or tile that the redraw replaces.
    QPointer<WorkspaceDesktopCanvasView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->reloadScheduled_ = false;
            self->reload();
        }
    });
}

WorkspaceCanvasDragContext WorkspaceDesktopCanvasView::dragContext() {
    auto context = controller_->makeDragContext();
    QPointer<WorkspaceDesktopCanvasView> self(this);
    context.changed = [self](const Foundation::UUID& bindingID, bool onDesktop, const WorkspaceCanvasDragValue& value) {
        if (self) {
            self->dragChanged(bindingID, onDesktop, value);
        }
    };
    context.ended = [self](const std::optional<WorkspaceCanvasDragValue>& value) {
        if (self) {
            self->dragEnded(value);
        }
    };
    return context;
}

void WorkspaceDesktopCanvasView::reload() {
    const auto profile = fields_.profile.get();
    // A drag of a layout that has gone ends.
    std::vector<Foundation::UUID> bindingIDs;
    for (const auto& binding : profile.bindings) {
        bindingIDs.push_back(binding.id);
    }
    if (bindingIDs != shownBindingIDs_) {
        shownBindingIDs_ = bindingIDs;
        controller_->profileBindingsDidChange();
    }

    const auto displays = sortedDisplays(profile, fields_.availableDisplays);
    // A change of the displays (not the first drawing) moves the rows on the spring from where they stand now.
    const bool glide = shownDisplays_ && *shownDisplays_ != profile.displays;
    shownDisplays_ = profile.displays;
    WorkspaceViewPlaces before;
    if (glide) {
        for (const auto& [identifier, row] : rows_) {
            if (row) {
                before.emplace_back(row.data(), row->geometry());
            }
        }
        if (pool_) {
            before.emplace_back(pool_.data(), pool_->geometry());
        }
        // From where they stand, also halfway through an earlier glide.
        stopGliding();
    }
    const auto byID = bindingsByID(profile);
    const auto byDesktop = bindingIDsByDesktop(profile);
    const std::optional<WorkspaceCanvasDragContext> context =
        fields_.isEditable ? std::optional(dragContext()) : std::nullopt;
    SwiftUI::Binding<WorkspaceProfile> binding = fields_.profile;
    QPointer<WorkspaceDesktopCanvasView> self(this);
    SwiftUI::Binding<WorkspaceProfile> childBinding(
        [binding] { return binding.get(); },
        [binding, self](WorkspaceProfile value) {
            // A menu's move runs in the drop's animation: the layouts go from where they stand now to their new
            // places on it.
            if (self && self->fields_.isEditable && WorkspaceLayoutContextMenu::currentAnimation() &&
                !self->dropPlaces_ && value != binding.get()) {
                self->dropPlaces_ = self->layoutTilePlaces();
            }
            binding.set(std::move(value));
            if (self) {
                self->scheduleReload();
            }
        });

    std::map<std::string, QPointer<WorkspaceDesktopCanvasDisplayView>> kept;
    std::vector<std::string> order;
    int index = 0;
    for (const auto& display : displays) {
        const auto& identifier = display.display.displayIdentifier;
        WorkspaceDesktopCanvasDisplayView::Fields rowFields;
        rowFields.profile = childBinding;
        rowFields.selectionID = fields_.selectionID;
        rowFields.store = fields_.store;
        rowFields.display = display.display;
        rowFields.desktops = display.desktops;
        rowFields.bindingsByID = byID;
        rowFields.bindingIDsByDesktop = byDesktop;
        rowFields.isConnected = std::any_of(fields_.availableDisplays.begin(), fields_.availableDisplays.end(),
                                            [&](const auto& available) { return available.displayIdentifier == identifier; });
        rowFields.isEditable = fields_.isEditable;
        rowFields.dragContext = context;
        rowFields.previewLayout = fields_.previewLayout;
        rowFields.beginEditGroup = fields_.beginEditGroup;
        WorkspaceDesktopCanvasDisplayView* row = nullptr;
        if (auto found = rows_.find(identifier); found != rows_.end() && found->second) {
            row = found->second;
            row->setFields(std::move(rowFields));
            rows_.erase(found);
        } else {
            row = new WorkspaceDesktopCanvasDisplayView(std::move(rowFields), this);
        }
        row->setColorScheme(colorScheme_);
        row->setDisplayScale(displayScale_);
        column_->removeWidget(row);
        column_->insertWidget(index++, row);
        row->show();
        kept.emplace(identifier, row);
        order.push_back(identifier);
    }
    // The rows of displays that left fade out where they stand while the others glide into their places.
    std::vector<QWidget*> leaving;
    for (auto& [identifier, row] : rows_) {
        if (!row) {
            continue;
        }
        if (glide) {
            leaving.push_back(row.data());
        } else {
            delete row.data();
        }
    }
    rows_ = std::move(kept);
    rowOrder_ = std::move(order);

    if (fields_.isEditable) {
        WorkspaceUnassignedLayoutsView::Fields poolFields;
        poolFields.profile = childBinding;
        poolFields.selectionID = fields_.selectionID;
        poolFields.store = fields_.store;
        poolFields.dragContext = *context;
        poolFields.previewLayout = fields_.previewLayout;
        if (!pool_) {
            pool_ = new WorkspaceUnassignedLayoutsView(std::move(poolFields), this);
        } else {
            pool_->setFields(std::move(poolFields));
        }
        pool_->setColorScheme(colorScheme_);
        column_->removeWidget(pool_);
        column_->addWidget(pool_);
        pool_->show();
    } else if (pool_) {
        delete pool_.data();
    }
    if (glide) {
        std::vector<QWidget*> appeared;
        for (const auto& [identifier, row] : rows_) {
            const bool stood = std::any_of(before.begin(), before.end(),
                                           [&](const auto& entry) { return entry.first == row.data(); });
            if (!stood) {
                appeared.push_back(row.data());
            }
        }
        glideRows(before, appeared, leaving);
    }
    shownDragBindingID_ = context ? context->bindingID : std::nullopt;
    shownDragTarget_ = context ? context->target : std::nullopt;
    placePreview();
    // The new layout's frames: a drop waiting for its tile's new place settles now.
    if (const auto& drag = controller_->drag(); drag && drag->phase() == WorkspaceCanvasDrag::Phase::awaitingLayout) {
        reportFrames();
        placePreview();
    }
    animateDrop();
    scheduleSettling();
}

std::vector<WorkspaceDesktopCanvasDisplayView*> WorkspaceDesktopCanvasView::rows() const {
    std::vector<WorkspaceDesktopCanvasDisplayView*> ordered;
    for (const auto& identifier : rowOrder_) {
        if (auto found = rows_.find(identifier); found != rows_.end() && found->second) {
            ordered.push_back(found->second);
        }
    }
    return ordered;
}

WorkspaceDesktopCanvasDisplayView* WorkspaceDesktopCanvasView::row(const std::string& displayIdentifier) const {
    auto found = rows_.find(displayIdentifier);
    return found == rows_.end() ? nullptr : found->second.data();
}

WorkspaceLayoutFileView* WorkspaceDesktopCanvasView::dragPreview() const {
    return preview_ && preview_->isVisible() ? preview_.data() : nullptr;
}

WorkspaceCanvasFrames WorkspaceDesktopCanvasView::currentFrames() {
    // Frames as the layout has them now, pending layout requests included.
    column_->activate();
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->layout()) {
            child->layout()->activate();
        }
    }
    return collectWorkspaceCanvasFrames(this);
}

void WorkspaceDesktopCanvasView::reportFrames() { controller_->handleFramesChange(currentFrames()); }

// MARK: Drag

void WorkspaceDesktopCanvasView::dragChanged(const Foundation::UUID& bindingID, bool onDesktop,
                                             const WorkspaceCanvasDragValue& value) {
    if (!controller_->drag()) {
        reportFrames();
    }
    controller_->handleDragChanged(bindingID, onDesktop, value);
    refreshDrag();
}

void WorkspaceDesktopCanvasView::dragEnded(const std::optional<WorkspaceCanvasDragValue>& value) {
    const auto& drag = controller_->drag();
    const bool dropping = value && drag && drag->phase() == WorkspaceCanvasDrag::Phase::dragging && fields_.isEditable;
    auto places = dropping ? std::optional(layoutTilePlaces()) : std::nullopt;
    const auto before = fields_.profile.get();
    controller_->handleDragEnded(value);
    if (places && fields_.profile.get() != before) {
        dropPlaces_ = std::move(places);
    }
    // The redraw waits for the gesture to finish: it may replace the tile that reported the end.
    placePreview();
    scheduleReload();
}

void WorkspaceDesktopCanvasView::refreshDrag() {
    const auto& drag = controller_->drag();
    const std::optional<Foundation::UUID> bindingID = drag ? std::optional(drag->bindingID()) : std::nullopt;
    const std::optional<WorkspaceCanvasDropTarget> target =
        drag && drag->phase() == WorkspaceCanvasDrag::Phase::dragging ? drag->target() : std::nullopt;
    // The marked zones follow the drag's layout and target; moving the pointer alone moves only the preview.
    if (bindingID != shownDragBindingID_ || target != shownDragTarget_) {
        reload();
        return;
    }
    placePreview();
    scheduleSettling();
}

void WorkspaceDesktopCanvasView::scheduleSettling() {
    const auto& drag = controller_->drag();
    if (drag && drag->phase() == WorkspaceCanvasDrag::Phase::settling && settling_ != drag) {
        // From where it was released onto the tile's frame; the drag goes once the spring rests.
        settling_ = drag;
        settleMotion_.jump(0);
        settleMotion_.animate(1, CACurrentMediaTime(), SwiftUI::Timing::of(dropSpring));
        settleTicker_.update();
        placePreview();
    }
}

void WorkspaceDesktopCanvasView::settlingFrame() {
    placePreview();
    if (settling_ && !settleMotion_.isMoving(CACurrentMediaTime())) {
        controller_->finishSettling(std::exchange(settling_, nullptr));
        scheduleReload();
    }
}

CGRect WorkspaceDesktopCanvasView::dragPreviewFrame() const {
    const auto& drag = controller_->drag();
    if (!drag) {
        return CGRectZero;
    }
    if (drag->phase() != WorkspaceCanvasDrag::Phase::settling) {
        return drag->frame();
    }
    // Until its spring starts the preview stays where it was released.
    const double p = settling_ == drag ? settleMotion_.value(CACurrentMediaTime()) : 0;
    const CGRect to = drag->frame();
    const auto mix = [p](double from, double target) { return from + (target - from) * p; };
    return CGRectMake(mix(settleFrom_.origin.x, to.origin.x), mix(settleFrom_.origin.y, to.origin.y),
                      mix(settleFrom_.size.width, to.size.width), mix(settleFrom_.size.height, to.size.height));
}

void WorkspaceDesktopCanvasView::placePreview() {
    const auto& drag = controller_->drag();
    const auto profile = fields_.profile.get();
    const WorkspaceBinding* binding = nullptr;
    if (drag && fields_.isEditable) {
        auto found = std::find_if(profile.bindings.begin(), profile.bindings.end(),
                                  [&](const WorkspaceBinding& candidate) { return candidate.id == drag->bindingID(); });
        binding = found == profile.bindings.end() ? nullptr : &*found;
    }
    if (!binding) {
        if (preview_) {
            preview_->hide();
        }
        return;
    }
    WorkspaceLayoutFileView::Fields tile{*binding, 52, fields_.selectionID == binding->id, true, {}};
    if (!preview_) {
        preview_ = new WorkspaceLayoutFileView(std::move(tile), this);
        preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* shadow = new QGraphicsDropShadowEffect(preview_);
        shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.2));
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 4);
        preview_->setGraphicsEffect(shadow);
    } else {
        preview_->setFields(std::move(tile));
    }
    preview_->setColorScheme(colorScheme_);
    preview_->setDisplayScale(displayScale_);
    if (drag->phase() != WorkspaceCanvasDrag::Phase::settling) {
        settleFrom_ = drag->frame();
    }
    const CGRect frame = dragPreviewFrame();
    preview_->setGeometry(QRectF(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height).toAlignedRect());
    preview_->show();
    preview_->raise();
}

std::map<Foundation::UUID, std::pair<QPointer<QWidget>, QRect>> WorkspaceDesktopCanvasView::layoutTilePlaces() {
    currentFrames();
    std::map<Foundation::UUID, std::pair<QPointer<QWidget>, QRect>> places;
    for (QWidget* widget : findChildren<QWidget*>()) {
        const auto id = workspaceCanvasFrameID(widget);
        if (id && id->kind == WorkspaceCanvasFrameID::Kind::layout && widget->isVisibleTo(this)) {
            places.insert_or_assign(id->id,
                                    std::pair(QPointer<QWidget>(widget), QRect(widget->mapTo(this, QPoint(0, 0)), widget->size())));
        }
    }
    return places;
}

void WorkspaceDesktopCanvasView::animateDrop() {
    if (!dropPlaces_) {
        return;
    }
    const auto before = std::move(*dropPlaces_);
    dropPlaces_.reset();
    auto& driver = CAAnimationDriver::shared();
    for (auto id : std::exchange(dropMotions_, {})) {
        driver.cancelTimedAnimation(id);
    }
    const auto& drag = controller_->drag();
    const auto progress = [](double seconds) { return SwiftUI::Timing::of(dropSpring).progress(seconds); };
    const double duration = dropSpring.settlingDuration();
    WorkspaceViewPlaces moved;
    for (const auto& [id, place] : layoutTilePlaces()) {
        // The dropped layout itself is hidden: its preview settles onto it.
        if (drag && drag->bindingID() == id) {
            continue;
        }
        const auto& [widget, frame] = place;
        auto stood = before.find(id);
        if (stood != before.end() && stood->second.first == widget) {
            // The same tile in another place: it glides there from where it stood (in its parent's terms).
            const QPoint offset = frame.topLeft() - widget->pos();
            moved.emplace_back(widget, stood->second.second.translated(-offset));
        } else if (stood == before.end() || stood->second.second.topLeft() != frame.topLeft()) {
            // New to this place: it fades in.
            dropMotions_.push_back(fadeWidget(widget, true, duration, progress, [](QPointer<QWidget> faded) {
                if (faded) {
                    faded->setGraphicsEffect(nullptr);
                }
            }));
        }
    }
    auto gliding = glideWidgetsToTheirPlaces(moved, duration, progress);
    dropMotions_.insert(dropMotions_.end(), gliding.begin(), gliding.end());
}

// MARK: Display changes

double WorkspaceDesktopCanvasView::displaysSpringProgress(double seconds) {
    return SwiftUI::Timing::of(SwiftUI::Spring{displaysSpringResponse, displaysSpringDampingFraction, 0}).progress(seconds);
}

double WorkspaceDesktopCanvasView::displaysSpringDuration() {
    return SwiftUI::Spring{displaysSpringResponse, displaysSpringDampingFraction, 0}.settlingDuration();
}

void WorkspaceDesktopCanvasView::glideRows(const WorkspaceViewPlaces& before,
                                           const std::vector<QWidget*>& appeared, const std::vector<QWidget*>& leaving) {
    // A leaving row stays where it stood, out of the layout, offers no drop zones and takes no pointer; it is
    // deleted once faded out, or at once when the fade is cut short.
    for (QWidget* widget : leaving) {
        column_->removeWidget(widget);
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        setWorkspaceCanvasFrameID(widget, std::nullopt);
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            setWorkspaceCanvasFrameID(child, std::nullopt);
        }
        widget->lower();
    }
    // Where the layout puts everything now (the rows' own sizes first); the widgets then start from where they stood.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->layout()) {
            child->layout()->activate();
        }
    }
    column_->invalidate();
    column_->activate();
    const double duration = displaysSpringDuration();
    // The pool of a canvas turned read-only meanwhile is gone: it is skipped, never read.
    auto gliding = glideWidgetsToTheirPlaces(before, duration, displaysSpringProgress, leaving);
    glides_.insert(glides_.end(), gliding.begin(), gliding.end());
    for (QWidget* widget : appeared) {
        glides_.push_back(fadeWidget(widget, true, duration, displaysSpringProgress, [](QPointer<QWidget> faded) {
            // Faded in or cut short: the row is drawn plainly again.
            if (faded) {
                faded->setGraphicsEffect(nullptr);
            }
        }));
    }
    for (QWidget* widget : leaving) {
        glides_.push_back(fadeWidget(widget, false, duration, displaysSpringProgress,
                                     [](QPointer<QWidget> faded) { delete faded.data(); }));
    }
}

void WorkspaceDesktopCanvasView::stopGliding() {
    auto running = std::move(glides_);
    glides_.clear();
    for (auto id : running) {
        CAAnimationDriver::shared().cancelTimedAnimation(id);
    }
}

void WorkspaceDesktopCanvasView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    controller_->canvasDidDisappear();
    placePreview();
}

void WorkspaceDesktopCanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (controller_->drag()) {
        placePreview();
    }
}

} // namespace Workspace
