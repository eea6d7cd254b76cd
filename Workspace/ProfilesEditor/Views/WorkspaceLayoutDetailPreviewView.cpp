#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutDetailPreviewView.hpp"

#include "Workspace/PreviewViews/WorkspaceProfileWindowsPreview.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowCommandsView.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowInspectorView.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

constexpr double detailPaneSpacing = 16;
constexpr double detailPaneInspectorRadius = 12;

using Pane = WorkspaceLayoutDetailPreviewView;

// The preview as the blur-replace transition draws it at `progress` (1: plainly): faded, blurred and scaled about
// its centre toward `previewTransitionScale`.
void paintBlurReplaced(QPainter& painter, const QImage& picture, const QRectF& target, double progress) {
    const double p = std::clamp(progress, 0.0, 1.0);
    if (p <= 0 || picture.isNull()) {
        return;
    }
    const double ratio = std::max(1.0, picture.devicePixelRatio());
    const int pad = static_cast<int>(std::ceil(Pane::previewTransitionBlur * ratio));
    QImage padded(picture.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    padded.setDevicePixelRatio(ratio);
    padded.fill(Qt::transparent);
    {
        QPainter inner(&padded);
        inner.drawImage(QPointF(pad / ratio, pad / ratio), picture);
    }
    const int blur = static_cast<int>(std::lround((1 - p) * Pane::previewTransitionBlur * ratio / 2));
    QImage blurred = blur > 0 ? boxBlurred(padded, blur) : padded;
    blurred.setDevicePixelRatio(ratio);
    const double scale = Pane::previewTransitionScale + (1 - Pane::previewTransitionScale) * p;
    const double inset = pad / ratio;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * p);
    painter.translate(target.center());
    painter.scale(scale, scale);
    painter.drawImage(QRectF(-target.width() / 2 - inset, -target.height() / 2 - inset, target.width() + 2 * inset,
                             target.height() + 2 * inset),
                      blurred);
    painter.restore();
}

// The coming preview drawn through the transition while it runs; the preview itself stays where it is and takes
// the pointer as usual.
class BlurReplaceEffect final : public QGraphicsEffect {
public:
    BlurReplaceEffect(std::function<double()> progress, QObject* parent)
        : QGraphicsEffect(parent), progress_(std::move(progress)) {}

protected:
    QRectF boundingRectFor(const QRectF& rect) const override {
        const double pad = Pane::previewTransitionBlur;
        return rect.adjusted(-pad, -pad, pad, pad);
    }
    void draw(QPainter* painter) override {
        const double p = progress_();
        if (p >= 1) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        paintBlurReplaced(*painter, source.toImage(), QRectF(offset, source.deviceIndependentSize()), p);
    }

private:
    std::function<double()> progress_;
};

// The picture of the preview that went, drawn through the transition on its way out; it goes once out.
class BlurReplaceGhost final : public QWidget {
public:
    BlurReplaceGhost(QImage picture, const QRect& frame, QWidget* parent)
        : QWidget(parent), picture_(std::move(picture)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        const int pad = static_cast<int>(std::ceil(Pane::previewTransitionBlur));
        setGeometry(frame.adjusted(-pad, -pad, pad, pad));
        presence_.animate(0, CACurrentMediaTime(), SwiftUI::Timing::of(Pane::previewTransitionSpring));
        ticker_.update();
        show();
        raise();
    }
    double presence() const { return std::clamp(presence_.value(CACurrentMediaTime()), 0.0, 1.0); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double pad = std::ceil(Pane::previewTransitionBlur);
        paintBlurReplaced(painter, picture_, QRectF(rect()).adjusted(pad, pad, -pad, -pad), presence());
    }

private:
    QImage picture_;
    SwiftUI::MotionValue presence_{1};
    SwiftUI::MotionTicker ticker_{[this](double now) { return presence_.isMoving(now); },
                                  [this] {
                                      update();
                                      if (!presence_.isMoving(CACurrentMediaTime())) {
                                          // Not from inside its own frame.
                                          QPointer<QWidget> self(this);
                                          Foundation::DispatchQueue::main().async([self] { delete self.data(); });
                                      }
                                  }};
};

} // namespace

WorkspaceLayoutDetailPreviewView::WorkspaceLayoutDetailPreviewView(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), interaction_(WorkspaceWindowPreviewInteractionViewModel::make()) {
    setAttribute(Qt::WA_TranslucentBackground);
    placeholder_ = new SFSymbols::SymbolEmptyStatePanel(
        {"macwindow", true, false, WorkspaceResourceBundle::localizedString("No Layout Selected"),
         WorkspaceResourceBundle::localizedString("Select a layout in the canvas to preview its windows.")},
        this);
    shownSelectionID_ = fields_.selectionID;
    rebuild();
    hasBuilt_ = true;
    // The scheme of the window the pane is drawn in.
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme scheme) { setColorScheme(scheme); }, this);
    // The inspector follows the preview's selected window.
    QPointer<WorkspaceLayoutDetailPreviewView> self(this);
    SFSymbols::refreshOnChange(this, [self] {
        if (self) {
            (void)self->interaction_->selectedWindowID();
            self->selectionDidChange();
        }
    });
}

WorkspaceLayoutDetailPreviewView::~WorkspaceLayoutDetailPreviewView() {
    *alive_ = false;
    delete commands_.data();
}

WorkspaceWindowCommandsView* WorkspaceLayoutDetailPreviewView::commandsView() const {
    return static_cast<WorkspaceWindowCommandsView*>(commands_.data());
}

void WorkspaceLayoutDetailPreviewView::setFields(Fields fields) {
    const bool selectionChanged = fields.selectionID != fields_.selectionID;
    fields_ = std::move(fields);
    if (selectionChanged) {
        shownSelectionID_ = fields_.selectionID;
        layoutCopy_->reset();
        // Another layout: back to its overview, no window selected, without animation.
        interaction_->reset();
    }
    rebuild();
    unanimatedChange_ = selectionChanged;
    selectionDidChange();
    unanimatedChange_ = false;
}

void WorkspaceLayoutDetailPreviewView::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (colorScheme_ != scheme) {
        colorScheme_ = scheme;
        placeholder_->setColorScheme(scheme);
        if (preview_) {
            preview_->setColorScheme(scheme);
        }
        update();
    }
}

// MARK: Bindings

std::optional<WorkspaceBinding> WorkspaceLayoutDetailPreviewView::selectedLayout() const {
    if (!fields_.selectionID) {
        return std::nullopt;
    }
    const auto profile = fields_.profile.get();
    for (const auto& binding : profile.bindings) {
        if (binding.id == *fields_.selectionID) {
            return binding;
        }
    }
    return std::nullopt;
}

SwiftUI::Binding<WorkspaceBinding> WorkspaceLayoutDetailPreviewView::layoutBinding() const {
    auto profile = fields_.profile;
    const auto id = fields_.selectionID.value_or(Foundation::UUID());
    const bool editable = fields_.isEditable;
    auto copy = layoutCopy_;
    if (auto current = selectedLayout()) {
        *copy = *current;
    }
    return SwiftUI::Binding<WorkspaceBinding>(
        [profile, id, copy] {
            for (const auto& binding : profile.get().bindings) {
                if (binding.id == id) {
                    *copy = binding;
                    return binding;
                }
            }
            return copy->value_or(WorkspaceBinding{});
        },
        [profile, id, editable](WorkspaceBinding value) {
            if (!editable) {
                return;
            }
            auto edited = profile.get();
            auto found = std::find_if(edited.bindings.begin(), edited.bindings.end(),
                                      [&](const WorkspaceBinding& binding) { return binding.id == id; });
            if (found == edited.bindings.end()) {
                return;
            }
            *found = std::move(value);
            profile.set(std::move(edited));
        });
}

std::optional<AXWindowSnapshot> WorkspaceLayoutDetailPreviewView::selectedWindow() const {
    const auto& windowID = interaction_->selectedWindowID();
    const auto layout = selectedLayout();
    if (!windowID || !layout) {
        return std::nullopt;
    }
    for (const auto& window : layout->windows) {
        if (window.uuid == *windowID) {
            return window;
        }
    }
    return std::nullopt;
}

SwiftUI::Binding<AXWindowSnapshot> WorkspaceLayoutDetailPreviewView::windowBinding() const {
    auto layout = layoutBinding();
    const auto windowID = interaction_->selectedWindowID().value_or(Foundation::UUID());
    auto copy = windowCopy_;
    if (auto current = selectedWindow()) {
        *copy = *current;
    }
    return SwiftUI::Binding<AXWindowSnapshot>(
        [layout, windowID, copy] {
            for (const auto& window : layout.get().windows) {
                if (window.uuid == windowID) {
                    *copy = window;
                    return window;
                }
            }
            return copy->value_or(AXWindowSnapshot{});
        },
        [layout, windowID](AXWindowSnapshot value) {
            auto edited = layout.get();
            auto found = std::find_if(edited.windows.begin(), edited.windows.end(),
                                      [&](const AXWindowSnapshot& window) { return window.uuid == windowID; });
            if (found == edited.windows.end()) {
                return;
            }
            *found = std::move(value);
            layout.set(std::move(edited));
        });
}

double WorkspaceLayoutDetailPreviewView::aspectRatio(const WorkspaceProfile& profile, const WorkspaceBinding& layout) {
    const auto desktop = profile.targetDesktop(layout.id);
    const CGRect frame = desktop ? desktop->display.frame.value() : layout.displaySnapshot.frame.value();
    if (frame.size.width > 0 && frame.size.height > 0) {
        return frame.size.width / frame.size.height;
    }
    return 16.0 / 9.0;
}

double WorkspaceLayoutDetailPreviewView::aspectRatio() const {
    const auto layout = selectedLayout();
    return layout ? aspectRatio(fields_.profile.get(), *layout) : 16.0 / 9.0;
}

bool WorkspaceLayoutDetailPreviewView::hasSelectedWindow() const { return selectedWindow().has_value(); }

// MARK: Building

void WorkspaceLayoutDetailPreviewView::rebuild() {
    const auto layout = selectedLayout();
    placeholder_->setVisible(!layout);
    if (!layout) {
        if (preview_) {
            startPreviewTransition(false);
        }
        delete preview_;
        preview_ = nullptr;
        delete inspector_;
        inspector_ = nullptr;
        inspectedWindowID_.reset();
        inspectorPresence_.jump(0);
        layOut();
        return;
    }
    *layoutCopy_ = *layout;
    if (!preview_) {
        preview_ = new WorkspaceProfileWindowsPreview(interaction_, layout->windows, true, false, this);
        preview_->setColorScheme(colorScheme_);
        preview_->show();
        // A preview the pane opens with comes in with the pane; a later one comes through its transition.
        if (hasBuilt_) {
            layOut();
            startPreviewTransition(true);
        }
    } else if (preview_->windows() != layout->windows) {
        preview_->setWindows(layout->windows);
    }
    if (inspector_) {
        inspector_->refresh();
    }
    layOut();
}

void WorkspaceLayoutDetailPreviewView::selectionDidChange() {
    const bool selected = hasSelectedWindow();
    const auto windowID = selected ? interaction_->selectedWindowID() : std::nullopt;
    if (windowID != inspectedWindowID_) {
        inspectedWindowID_ = windowID;
        // Without a window the inspector stays until it has slid out.
        if (windowID) {
            delete inspector_;
            inspector_ = nullptr;
            QPointer<WorkspaceLayoutDetailPreviewView> self(this);
            inspector_ = new WorkspaceWindowInspectorView(
                windowBinding(), fields_.isEditable,
                [self] {
                    if (self) {
                        self->closeInspector();
                    }
                },
                [self](bool creates) {
                    if (self) {
                        self->showCommands(creates);
                    }
                },
                templateCatalogRevision_, this);
            inspector_->show();
        }
    }
    if (selected != lastHasSelectedWindow_) {
        lastHasSelectedWindow_ = selected;
        // The inspector slides on the change's spring; a change without animation puts it in place at once.
        const std::optional<SwiftUI::Spring> spring =
            unanimatedChange_ ? std::nullopt : std::optional(closing_ ? closeSpring : inspectorSpring);
        inspectorPresence_.animate(selected ? 1 : 0, CACurrentMediaTime(),
                                   spring ? std::optional(SwiftUI::Timing::of(*spring)) : std::nullopt);
        inspectorTicker_.update();
        // The change's end settles the column, unless a later change overtook it: when the spring is logically
        // done, or on the next turn when nothing moves.
        const int change = ++inspectorChange_;
        std::weak_ptr<bool> alive = alive_;
        auto settle = [this, alive, selected, change] {
            auto living = alive.lock();
            if (!living || !*living || change != inspectorChange_) {
                return;
            }
            if (!inspectedWindowID_) {
                delete inspector_;
                inspector_ = nullptr;
                layOut();
            }
            settleInspectorVisibility(selected);
        };
        if (spring) {
            Foundation::DispatchQueue::main().asyncAfter(
                Concurrency::ContinuousClock::now() + Concurrency::seconds(spring->settlingDuration()), settle);
        } else {
            if (!inspectedWindowID_) {
                delete inspector_;
                inspector_ = nullptr;
            }
            Foundation::DispatchQueue::main().async(settle);
        }
    }
    applySettled();
    layOut();
}

void WorkspaceLayoutDetailPreviewView::applySettled() {
    const bool settled = isInspectorSettled();
    if (preview_) {
        preview_->setAttribute(Qt::WA_TransparentForMouseEvents, !settled);
    }
    if (settled == lastSettled_) {
        return;
    }
    lastSettled_ = settled;
    if (!settled) {
        // The inspector is moving: nothing stays hovered under a pointer that no longer points at it.
        const bool fromCanvas =
            interaction_->hoverSource() == WorkspaceWindowPreviewInteractionViewModel::HoverSource::canvas;
        interaction_->setCanvasHoverLocation(std::nullopt);
        if (fromCanvas) {
            interaction_->updateHover(std::nullopt);
        }
        interaction_->setWindowStripHovered(false);
    }
}

void WorkspaceLayoutDetailPreviewView::settleInspectorVisibility(bool visible) {
    if (visible != interaction_->selectedWindowID().has_value()) {
        return;
    }
    settledInspectorVisibility_ = visible;
    applySettled();
    interaction_->refreshCanvasHoverLocation();
}

// MARK: Actions

void WorkspaceLayoutDetailPreviewView::closeInspector() {
    // Inside the close spring: the inspector slides out on it.
    closing_ = true;
    interaction_->reset();
    selectionDidChange();
    closing_ = false;
}

double WorkspaceLayoutDetailPreviewView::shownInspectorPresence() const {
    return std::clamp(inspectorPresence_.value(CACurrentMediaTime()), 0.0, 1.0);
}

double WorkspaceLayoutDetailPreviewView::shownPreviewPresence() const {
    return std::clamp(previewPresence_.value(CACurrentMediaTime()), 0.0, 1.0);
}

void WorkspaceLayoutDetailPreviewView::inspectorFrame() { layOut(); }

void WorkspaceLayoutDetailPreviewView::startPreviewTransition(bool appearing) {
    if (appearing) {
        previewPresence_.jump(0);
        previewPresence_.animate(1, CACurrentMediaTime(), SwiftUI::Timing::of(previewTransitionSpring));
        QPointer<WorkspaceLayoutDetailPreviewView> self(this);
        preview_->setGraphicsEffect(new BlurReplaceEffect(
            [self] { return self ? self->shownPreviewPresence() : 1.0; }, preview_));
        previewTicker_.update();
        return;
    }
    // The leaving preview's picture goes out through the transition where it stood.
    const double ratio = 2;
    QImage picture(preview_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    preview_->setGraphicsEffect(nullptr);
    preview_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    delete leavingPreview_.data();
    leavingPreview_ = new BlurReplaceGhost(std::move(picture), preview_->geometry(), this);
}

void WorkspaceLayoutDetailPreviewView::previewTransitionFrame() {
    if (!preview_) {
        return;
    }
    if (previewPresence_.isMoving(CACurrentMediaTime())) {
        if (auto* effect = preview_->graphicsEffect()) {
            effect->update();
        }
    } else {
        preview_->setGraphicsEffect(nullptr);
    }
}

void WorkspaceLayoutDetailPreviewView::showCommands(bool creates) {
    if (!inspector_) {
        return;
    }
    createsTemplate_ = creates && fields_.isEditable;
    showsCommands_ = true;
    const auto window = selectedWindow();
    QPointer<WorkspaceLayoutDetailPreviewView> self(this);
    delete commands_.data();
    auto* commands = new WorkspaceWindowCommandsView(windowBinding(), window ? window->appInfo.localizedName : std::string(),
                                                     createsTemplate_, fields_.isEditable, [self] {
                                                         if (self) {
                                                             self->commandsDismissed();
                                                         }
                                                     });
    commands->setWindowFlag(Qt::Sheet);
    commands->setColorScheme(colorScheme_);
    commands->show();
    commands_ = commands;
}

void WorkspaceLayoutDetailPreviewView::commandsDismissed() {
    if (!showsCommands_) {
        return;
    }
    showsCommands_ = false;
    templateCatalogRevision_ += 1;
    if (commands_) {
        commands_->hide();
        commands_->deleteLater();
    }
    if (inspector_) {
        inspector_->setTemplateCatalogRevision(templateCatalogRevision_);
    }
}

// MARK: Layout

QRect WorkspaceLayoutDetailPreviewView::previewFrame() const {
    // Room for the inspector from the moment it comes until it has gone: the preview stays put under the pointer
    // while the inspector slides.
    const double inspectorSpace = inspector_ ? fields_.inspectorWidth + detailPaneSpacing : 0;
    const QRectF available(0, 0, std::max(0.0, width() - inspectorSpace), height());
    const double ratio = aspectRatio();
    QSizeF fitted(available.width(), available.width() / ratio);
    if (fitted.height() > available.height()) {
        fitted = QSizeF(available.height() * ratio, available.height());
    }
    return QRectF(available.center().x() - fitted.width() / 2, available.center().y() - fitted.height() / 2,
                  fitted.width(), fitted.height())
        .toAlignedRect();
}

void WorkspaceLayoutDetailPreviewView::layOut() {
    placeholder_->setGeometry(rect());
    if (preview_) {
        preview_->setGeometry(previewFrame());
    }
    if (inspector_) {
        // In from beyond the trailing edge, 30 points further out.
        const double away = (1 - shownInspectorPresence()) * (fields_.inspectorWidth + inspectorSlideOffset);
        inspector_->setGeometry(
            QRectF(width() - fields_.inspectorWidth + away, 0, fields_.inspectorWidth, height()).toAlignedRect());
    }
    update();
}

void WorkspaceLayoutDetailPreviewView::resizeEvent(QResizeEvent*) { layOut(); }

void WorkspaceLayoutDetailPreviewView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    settledInspectorVisibility_ = false;
    applySettled();
}

void WorkspaceLayoutDetailPreviewView::paintEvent(QPaintEvent*) {
    if (!inspector_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = colorScheme_ == SwiftUI::ColorScheme::dark;
    const QRectF frame(inspector_->geometry());
    QPainterPath shape;
    shape.addRoundedRect(frame, detailPaneInspectorRadius, detailPaneInspectorRadius);
    painter.fillPath(shape, dark ? QColor(0x30, 0x37, 0x41) : QColor(0xFA, 0xFB, 0xFD));
    QPainterPath edge;
    edge.addRoundedRect(frame.adjusted(0.25, 0.25, -0.25, -0.25), detailPaneInspectorRadius - 0.25,
                        detailPaneInspectorRadius - 0.25);
    painter.setPen(QPen(dark ? QColor(0x55, 0x61, 0x71) : QColor(0xC2, 0xCC, 0xD8), 0.5));
    painter.drawPath(edge);
}

} // namespace Workspace
