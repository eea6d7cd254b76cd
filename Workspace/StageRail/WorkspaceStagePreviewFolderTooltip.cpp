#include "Workspace/StageRail/WorkspaceStagePreviewFolderTooltip.hpp"

#include "Workspace/StageRail/WorkspaceStageRailPainting.hpp"

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/Views/NSVisualEffectView.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

constexpr double folderTooltipFontSize = 11;
constexpr double folderTooltipLineSpacing = 2;
constexpr double folderTooltipHorizontalPadding = 8;
constexpr double folderTooltipVerticalPadding = 5;

} // namespace

WorkspaceStageFolderTooltipContent::WorkspaceStageFolderTooltipContent(std::string displayName, std::string desktopName,
                                                                       double maximumWidth)
    : displayName_(std::move(displayName)), desktopName_(std::move(desktopName)), maximumWidth_(maximumWidth) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(sizeHint());
}

QSize WorkspaceStageFolderTooltipContent::sizeHint() const {
    const QFontMetricsF metrics(StageRailPainting::systemFont(folderTooltipFontSize));
    const double text = std::max(metrics.horizontalAdvance(QString::fromStdString(displayName_)),
                                 metrics.horizontalAdvance(QString::fromStdString(desktopName_)));
    const double width = std::min(text + 2 * folderTooltipHorizontalPadding, std::max(maximumWidth_, 1.0));
    const double height = 2 * metrics.height() + folderTooltipLineSpacing + 2 * folderTooltipVerticalPadding;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

SwiftUI::ColorScheme WorkspaceStageFolderTooltipContent::colorScheme() const {
    return SwiftUI::environment(*this).colorScheme;
}

void WorkspaceStageFolderTooltipContent::paintEvent(QPaintEvent*) {
    const SwiftUI::ColorScheme scheme = colorScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath plate;
    plate.addRoundedRect(bounds, 6, 6);
    painter.fillPath(plate, regularMaterialColor(scheme));
    // The hairline inside the plate's edge.
    QPainterPath edge;
    edge.addRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), 5.75, 5.75);
    painter.setPen(QPen(StageRailPainting::primaryColor(scheme, 0.12), 0.5));
    painter.drawPath(edge);
    const QFont font = StageRailPainting::systemFont(folderTooltipFontSize);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const double textWidth = width() - 2 * folderTooltipHorizontalPadding;
    double y = folderTooltipVerticalPadding;
    painter.setPen(SFSymbols::symbolQColor(SwiftUI::Color::primary(), scheme));
    painter.drawText(QRectF(folderTooltipHorizontalPadding, y, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(QString::fromStdString(displayName_), Qt::ElideMiddle, textWidth));
    y += metrics.height() + folderTooltipLineSpacing;
    painter.setPen(SFSymbols::symbolQColor(SwiftUI::Color::secondary(), scheme));
    painter.drawText(QRectF(folderTooltipHorizontalPadding, y, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(QString::fromStdString(desktopName_), Qt::ElideRight, textWidth));
}

QColor WorkspaceStageFolderTooltipContent::regularMaterialColor(SwiftUI::ColorScheme scheme) {
    return NSVisualEffectView::fillColor(NSVisualEffectMaterial::contentBackground, scheme == SwiftUI::ColorScheme::dark,
                                         true);
}

WorkspaceStagePreviewFolderTooltip::WorkspaceStagePreviewFolderTooltip(QWidget* parent) : NSView(parent) {
    setDeclinesHitTests(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

WorkspaceStagePreviewFolderTooltip::~WorkspaceStagePreviewFolderTooltip() {
    hide();
}

void WorkspaceStagePreviewFolderTooltip::update(bool isPresented, const std::string& displayName,
                                                const std::string& desktopName, CGPoint pointerLocation) {
    if (isPresented) {
        show(displayName, desktopName, pointerLocation);
    } else {
        hide();
    }
}

CGPoint WorkspaceStagePreviewFolderTooltip::panelOrigin(CGPoint pointer, CGSize size, CGRect bounds) {
    double x = pointer.x + 12;
    double y = pointer.y - size.height - 18;
    if (x + size.width > CGRectGetMaxX(bounds)) {
        x = pointer.x - size.width - 12;
    }
    if (y < CGRectGetMinY(bounds)) {
        y = pointer.y + 12;
    }
    x = std::max(x, CGRectGetMinX(bounds));
    y = std::max(y, CGRectGetMinY(bounds));
    x = std::min(x, CGRectGetMaxX(bounds) - size.width);
    y = std::min(y, CGRectGetMaxY(bounds) - size.height);
    return CGPointMake(x, y);
}

void WorkspaceStagePreviewFolderTooltip::show(const std::string& displayName, const std::string& desktopName,
                                              CGPoint pointerLocation) {
    const auto window = WidgetWindowContent::windowOfWidget(this);
    if (!window || !window->isVisible() || !isVisible()) {
        hide();
        return;
    }
    // The pointer as the window sees it now, against where the anchor is in the window's content.
    const CGPoint inWindow = window->convertPointFromScreen(NSEvent::mouseLocation());
    const CGRect content = window->contentLayoutRect();
    const QPointF topLeftPoint(inWindow.x, CGRectGetHeight(content) - inWindow.y);
    QWidget* root = this;
    while (root->parentWidget()) {
        root = root->parentWidget();
    }
    const QPointF local = mapFrom(root, topLeftPoint);
    // Only where the anchor shows: a folder scrolled out of its list is not under the pointer.
    if (!visibleRect().contains(local)) {
        hide();
        return;
    }

    CGRect area = window->frame();
    std::shared_ptr<NSScreen> areaScreen;
    for (const auto& screen : NSScreen::screens()) {
        if (CGRectContainsPoint(screen->frame(), pointerLocation)) {
            areaScreen = screen;
            break;
        }
    }
    if (!areaScreen) {
        areaScreen = window->screen();
    }
    if (areaScreen) {
        area = areaScreen->visibleFrame();
    }
    const CGRect bounds = CGRectInset(area, 8, 8);

    auto* tooltip = new WorkspaceStageFolderTooltipContent(displayName, desktopName,
                                                           std::min(CGRectGetWidth(bounds), 260.0));
    // Laid out in the appearance the anchor has in its window, whatever scheme the views around it draw in.
    const auto appearance = window->effectiveAppearance();
    const bool dark = appearance && appearance->bestMatchFromAppearancesWithNames(
                                        {NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) == NSAppearanceNameDarkAqua;
    SwiftUI::setEnvironmentValue(*tooltip, SwiftUI::colorSchemeEnvironmentKey,
                                 static_cast<int>(dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light));
    auto hosting = std::make_shared<WidgetWindowContent>(tooltip);
    const QSize size = tooltip->sizeHint();
    const CGPoint origin = panelOrigin(pointerLocation, CGSizeMake(size.width(), size.height()), bounds);

    if (!panel_) {
        panel_ = NSPanel::make(CGRectZero, NSWindowStyleMaskNonactivatingPanel, NSBackingStoreBuffered, false);
    }
    panel_->setReleasedWhenClosed(false);
    panel_->setHidesOnDeactivate(false);
    panel_->setBecomesKeyOnlyIfNeeded(true);
    panel_->setOpaque(false);
    panel_->setBackgroundColor(NSColor::clearColor());
    panel_->setHasShadow(true);
    panel_->setIgnoresMouseEvents(true);
    panel_->setAnimationBehavior(static_cast<NSWindowAnimationBehavior>(2));
    panel_->setCollectionBehavior(static_cast<NSWindowCollectionBehavior>(328));
    panel_->setLevel(window->level());
    panel_->setContent(hosting);
    panel_->setFrame(CGRectMake(origin.x, origin.y, size.width(), size.height()), false);
    if (panel_->parentWindow() != window) {
        if (auto parent = panel_->parentWindow()) {
            parent->removeChildWindow(panel_);
        }
        window->addChildWindow(panel_, NSWindowAbove);
    }
    panel_->orderFrontRegardless();
}

void WorkspaceStagePreviewFolderTooltip::hide() {
    if (!panel_) {
        return;
    }
    const auto panel = std::move(panel_);
    panel_.reset();
    if (auto parent = panel->parentWindow()) {
        parent->removeChildWindow(panel);
    }
    panel->orderOut();
}

void WorkspaceStagePreviewFolderTooltip::viewWillMoveToWindow(NSWindow* newWindow) {
    const auto current = WidgetWindowContent::windowOfWidget(this);
    if (current.get() != newWindow) {
        hide();
    }
    NSView::viewWillMoveToWindow(newWindow);
}

} // namespace Workspace
