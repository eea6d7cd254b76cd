#include "MacToastKit/Views/ToastWindowController.hpp"

#include "Platform/AppKit/NSAnimationContext.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/CoreGraphics/CGDisplay.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/Material.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace MacToastKit {

namespace {

bool toastIsDark(const QWidget& view) {
    auto window = WidgetWindowContent::windowOfWidget(&view);
    auto appearance = window ? window->effectiveAppearance() : NSApplication::shared().effectiveAppearance();
    return appearance && appearance->name().find("Dark") != std::string::npos;
}

bool toastUsesGlass() {
    return Foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast(Foundation::OperatingSystemVersion{26, 0, 0});
}

// Fades a panel's alpha to `alpha` over the toasts' fade, then runs `done`.
void fadeToastPanel(const std::shared_ptr<NSPanel>& panel, double alpha, std::function<void()> done) {
    NSAnimationContext::runAnimationGroup(
        [panel, alpha](NSAnimationContext& context) {
            context.setDuration(ToastWindowController::fadeDuration);
            context.setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
            panel->animator().setAlphaValue(alpha);
        },
        std::move(done));
}

// The icon in its 16-point frame, in the primary foreground of `environment`: a symbol is drawn at that size in the
// primary colour, a template image takes the colour as a mask; any other image keeps its own colours.
QPixmap toastIconPixmap(const NSImage& image, const SwiftUI::EnvironmentValues& environment, double scale) {
    constexpr double side = 16;
    const auto primary = SwiftUI::Color::primary().resolve(environment);
    const QColor ink = QColor::fromRgbF(primary.red, primary.green, primary.blue, primary.opacity);
    if (const auto& symbol = image.symbolDrawing()) {
        auto drawing = *symbol;
        drawing.pointSize = side;
        if (drawing.renderingMode != Symbols::SymbolRenderingMode::multicolor) {
            drawing.styles = {Symbols::SymbolColor{ink.redF(), ink.greenF(), ink.blueF(), ink.alphaF()}};
        }
        return QPixmap::fromImage(SwiftUI::symbolImage(drawing, scale));
    }
    // Scaled to fit: the aspect ratio kept, centred in the frame.
    const NSSize size = image.size();
    const double fit = size.width > 0 && size.height > 0 ? side / std::max(size.width, size.height) : 0;
    NSRect rect = CGRectMake(0, 0, std::max(1.0, std::round(size.width * fit * scale)),
                             std::max(1.0, std::round(size.height * fit * scale)));
    auto cgImage = image.CGImageForProposedRect(&rect, nullptr, {});
    if (!cgImage) {
        return {};
    }
    const QImage drawn = CoreGraphicsBridge::qImage(*cgImage);
    const int pixelsSide = static_cast<int>(std::round(side * scale));
    QImage pixels(pixelsSide, pixelsSide, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    {
        QPainter painter(&pixels);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target((pixelsSide - drawn.width()) / 2.0, (pixelsSide - drawn.height()) / 2.0, drawn.width(),
                            drawn.height());
        painter.drawImage(target, drawn);
        if (image.isTemplate()) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixels.rect(), ink);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(pixels);
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

} // namespace

// MARK: - ToastView

ToastView::ToastView(std::string message, std::shared_ptr<NSImage> icon, std::weak_ptr<NSPanel> panel,
                     QWidget* parent)
    : QWidget(parent), message_(std::move(message)), icon_(std::move(icon)), panel_(std::move(panel)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(12);
    if (icon_) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("toastIcon"));
        iconLabel->setFixedSize(16, 16);
        iconLabel->setScaledContents(true);
        // Drawn again whenever the appearance it shows in changes.
        SwiftUI::followEnvironment(*iconLabel, [iconLabel, icon = icon_](const SwiftUI::EnvironmentValues& environment) {
            iconLabel->setPixmap(toastIconPixmap(*icon, environment, std::max(2.0, iconLabel->devicePixelRatioF())));
        });
        row->addWidget(iconLabel, 0, Qt::AlignVCenter);
    }
    auto* text = new QLabel(QString::fromStdString(message_), this);
    text->setObjectName(QStringLiteral("toastMessage"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
    // Clicks on the children land on the row.
    for (auto* child : findChildren<QLabel*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QRect ToastView::rowRect() const { return rect().adjusted(20, 10, -20, -10); }

void ToastView::dismiss() {
    auto panel = panel_.lock();
    if (!panel) {
        return;
    }
    fadeToastPanel(panel, 0, [panel] { Foundation::DispatchQueue::main().async([panel] { panel->orderOut(); }); });
}

void ToastView::mousePressEvent(QMouseEvent* event) { event->setAccepted(rowRect().contains(event->position().toPoint())); }

void ToastView::mouseReleaseEvent(QMouseEvent* event) {
    if (rowRect().contains(event->position().toPoint())) {
        dismiss();
    }
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    bool dark = toastIsDark(*this);
    QColor primary = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    QRectF shape = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    path.addRoundedRect(shape, 20, 20);
    if (toastUsesGlass()) {
        // The regular glass: a light translucent body with a brighter rim, then the primary colour at 5 %.
        painter.fillPath(path, dark ? QColor(60, 60, 64, 150) : QColor(255, 255, 255, 150));
        QColor wash = primary;
        wash.setAlphaF(0.05f);
        painter.fillPath(path, wash);
        painter.setPen(QPen(QColor(255, 255, 255, dark ? 60 : 200), 1));
        painter.drawPath(path);
    } else {
        // The ultra-thick material, outlined in the primary colour at 25 %.
        painter.fillPath(path, SwiftUI::materialFillColor(SwiftUI::Material::ultraThick,
                                                          dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light));
        QColor stroke = primary;
        stroke.setAlphaF(0.25f);
        QPen pen(stroke, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawPath(path);
    }
}

// MARK: - ToastWindowController

CGPoint ToastWindowController::ToastPosition::origin(CGRect visible, CGSize size) const {
    double minX = CGRectGetMinX(visible), maxX = CGRectGetMaxX(visible), midX = CGRectGetMidX(visible);
    double minY = CGRectGetMinY(visible), maxY = CGRectGetMaxY(visible), midY = CGRectGetMidY(visible);
    switch (kind) {
    case Kind::topLeft: return CGPointMake(minX + margin, maxY - size.height - margin);
    case Kind::topRight: return CGPointMake(maxX - size.width - margin, maxY - size.height - margin);
    case Kind::topCenter: return CGPointMake(midX - size.width * 0.5, maxY - size.height - margin);
    case Kind::bottomLeft: return CGPointMake(minX + margin, minY + margin);
    case Kind::bottomRight: return CGPointMake(maxX - size.width - margin, minY + margin);
    case Kind::bottomCenter: return CGPointMake(midX - size.width * 0.5, minY + margin);
    case Kind::center: return CGPointMake(midX - size.width * 0.5, midY - size.height * 0.5);
    }
    return CGPointMake(minX, minY);
}

std::map<std::uint32_t, std::shared_ptr<NSPanel>>& ToastWindowController::panelsByDisplay() {
    static auto* panels = new std::map<std::uint32_t, std::shared_ptr<NSPanel>>();
    return *panels;
}

std::uint32_t ToastWindowController::displayNumber(const NSScreen& screen) {
    auto description = screen.deviceDescription();
    auto found = description.find("NSScreenNumber");
    if (found != description.end() && found->second.isNumber()) {
        if (auto number = found->second.uint64Value()) {
            return static_cast<std::uint32_t>(*number);
        }
    }
    return CGMainDisplayID();
}

void ToastWindowController::show(const std::string& message, std::shared_ptr<NSImage> icon,
                                 std::optional<double> duration, ToastPosition position,
                                 const std::shared_ptr<NSScreen>& screen) {
    if (!screen) {
        return;
    }
    auto display = displayNumber(*screen);
    auto& panels = panelsByDisplay();
    if (auto found = panels.find(display); found != panels.end()) {
        // The old toast goes at once; its pending fade-out finds itself replaced and leaves the registry alone.
        found->second->setAnimationBehavior(NSWindowAnimationBehavior::none);
        found->second->orderOut();
        panels.erase(found);
    }

    auto* hosting = new NSHostingView(new ToastView(message, icon));
    auto fitting = hosting->fittingSize();
    hosting->setGeometry(0, 0, static_cast<int>(std::ceil(fitting.width())), static_cast<int>(std::ceil(fitting.height())));

    auto panel = NSPanel::make(CGRectMake(0, 0, hosting->width(), hosting->height()), NSWindowStyleMaskNonactivatingPanel,
                               NSBackingStoreBuffered, false);
    NSWindowSetContentView(*panel, hosting);
    panel->setFloatingPanel(true);
    panel->setLevel(NSFloatingWindowLevel);
    panel->setBackgroundColor(NSColor::clearColor());
    panel->setOpaque(false);
    panel->setHasShadow(true);
    panel->setIgnoresMouseEvents(false);
    panel->setHidesOnDeactivate(false);
    panel->setCollectionBehavior(NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorTransient |
                                 NSWindowCollectionBehaviorIgnoresCycle);
    hosting->setRootView(new ToastView(message, std::move(icon), panel));

    panel->setFrameOrigin(position.origin(screen->visibleFrame(), panel->frame().size));
    panel->setAlphaValue(0);
    panel->orderFrontRegardless();
    panels[display] = panel;

    double shownFor = duration.value_or(defaultDuration);
    fadeToastPanel(panel, 1, [panel, display, shownFor] {
        Foundation::DispatchQueue::main().asyncAfter(Foundation::DispatchTime::after(shownFor), [panel, display] {
            fadeToastPanel(panel, 0, [panel, display] {
                Foundation::DispatchQueue::main().async([panel, display] {
                    panel->orderOut();
                    auto& registry = panelsByDisplay();
                    if (auto found = registry.find(display); found != registry.end() && found->second == panel) {
                        registry.erase(found);
                    }
                });
            });
        });
    });
}

} // namespace MacToastKit
