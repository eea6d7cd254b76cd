#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutDetailPreviewView.hpp"

#include "Workspace/PreviewViews/WorkspaceProfileWindowsPreview.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowCommandsView.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowInspectorView.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Workspace {

namespace {

constexpr double detailPaneSpacing = 16;
constexpr double detailPaneInspectorRadius = 12;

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
        // Another layout: back to its overview, no window selected.
        interaction_->reset();
    }
    rebuild();
    selectionDidChange();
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
        delete preview_;
        preview_ = nullptr;
        delete inspector_;
        inspector_ = nullptr;
        inspectedWindowID_.reset();
        layOut();
        return;
    }
    *layoutCopy_ = *layout;
    if (!preview_) {
        preview_ = new WorkspaceProfileWindowsPreview(interaction_, layout->windows, true, false, this);
        preview_->setColorScheme(colorScheme_);
        preview_->show();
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
        delete inspector_;
        inspector_ = nullptr;
        if (windowID) {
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
        // The transition's end settles the column, unless a later change overtook it.
        std::weak_ptr<bool> alive = alive_;
        Foundation::DispatchQueue::main().asyncAfter(
            Concurrency::ContinuousClock::now() + Concurrency::seconds(inspectorTransitionDuration),
            [this, alive, selected] {
                if (auto living = alive.lock(); living && *living) {
                    settleInspectorVisibility(selected);
                }
            });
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

void WorkspaceLayoutDetailPreviewView::closeInspector() { interaction_->reset(); }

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
        inspector_->setGeometry(QRectF(width() - fields_.inspectorWidth, 0, fields_.inspectorWidth, height()).toAlignedRect());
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
