#include "Platform/Simulator/Viewer/ScreenRenderer.hpp"

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"

#include <QFont>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Simulator {

namespace {

constexpr std::uint32_t desktopPictureLevel = static_cast<std::uint32_t>(kCGDesktopWindowLevel);

// Device pixels of a rectangle of points, rounded so that neighbouring rectangles meet.
QRect devicePixels(const CGRect& rect, const CGRect& arrangement, double scale) {
    int left = static_cast<int>(std::lround((rect.origin.x - arrangement.origin.x) * scale));
    int top = static_cast<int>(std::lround((rect.origin.y - arrangement.origin.y) * scale));
    int right = static_cast<int>(std::lround((CGRectGetMaxX(rect) - arrangement.origin.x) * scale));
    int bottom = static_cast<int>(std::lround((CGRectGetMaxY(rect) - arrangement.origin.y) * scale));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QString processName(const Machine& machine, PID pid) {
    auto process = machine.process(pid);
    return process ? QString::fromStdString(process->localizedName.value_or(process->name)) : QString();
}

// The Dock's icons: a rounded tile per application in a colour of its name with its initial, a dot under the
// running ones, a thin line for the separator and a grey tile for the Trash.
void paintDockIcons(QPainter& painter, const std::vector<Machine::DockBarIcon>& icons, const CGRect& arrangement,
                    double scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& icon : icons) {
        auto tile = devicePixels(icon.frame, arrangement, scale);
        if (icon.subrole == "AXSeparatorDockItem") {
            int middle = tile.center().x();
            painter.fillRect(QRect(middle, tile.top(), std::max(1, static_cast<int>(std::lround(scale))), tile.height()),
                             QColor(255, 255, 255, 120));
            continue;
        }
        QColor colour(150, 150, 156);
        if (icon.subrole != "AXTrashDockItem") {
            colour = QColor::fromHsv(static_cast<int>(qHash(QString::fromStdString(icon.title)) % 360), 150, 200);
        }
        double radius = tile.width() * 0.22;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(tile, radius, radius);
        QFont font = painter.font();
        font.setPixelSize(std::max(1, tile.height() / 2));
        painter.setFont(font);
        painter.setPen(Qt::white);
        auto title = QString::fromStdString(icon.title);
        painter.drawText(tile, Qt::AlignCenter, title.isEmpty() ? QString() : title.left(1).toUpper());
        if (icon.running) {
            int dot = std::max(2, static_cast<int>(std::lround(4 * scale)));
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 220));
            painter.drawEllipse(QRect(tile.center().x() - dot / 2, tile.bottom() + dot / 2, dot, dot));
        }
    }
    painter.restore();
}

// The system's consent alert: a light rounded panel with its question in bold, the explanation under it, and its
// two buttons, "Allow" in the accent colour.
void paintConsentPrompt(QPainter& painter, const Machine::ConsentPromptLayout& prompt, const CGRect& arrangement,
                        double scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    auto frame = devicePixels(prompt.frame, arrangement, scale);
    painter.setPen(QPen(QColor(0, 0, 0, 60), std::max(1.0, scale)));
    painter.setBrush(QColor(236, 236, 238));
    painter.drawRoundedRect(frame, 12 * scale, 12 * scale);
    int margin = static_cast<int>(std::lround(20 * scale));
    QRect text = frame.adjusted(margin, margin, -margin, -margin);
    QFont font = painter.font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(13 * scale))));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    QRect message;
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(prompt.message),
                     &message);
    font.setBold(false);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(11 * scale))));
    painter.setFont(font);
    painter.drawText(text.adjusted(0, message.height() + static_cast<int>(std::lround(8 * scale)), 0, 0),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(prompt.detail));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(13 * scale))));
    painter.setFont(font);
    auto button = [&](const CGRect& rect, const char* title, QColor fill, QColor ink) {
        auto area = devicePixels(rect, arrangement, scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(area, 6 * scale, 6 * scale);
        painter.setPen(ink);
        painter.drawText(area, Qt::AlignCenter, QString::fromUtf8(title));
    };
    button(prompt.denyButton, Machine::consentDenyTitle, QColor(255, 255, 255), QColor(20, 20, 20));
    button(prompt.allowButton, Machine::consentAllowTitle, QColor(0, 122, 255), QColor(255, 255, 255));
    painter.restore();
}

} // namespace

QColor ScreenRenderer::windowButtonColour(WindowButton button) {
    switch (button) {
    case WindowButton::close:
        return QColor(255, 95, 87);
    case WindowButton::minimize:
        return QColor(254, 188, 46);
    case WindowButton::fullScreen:
        return QColor(40, 200, 64);
    }
    return {};
}

void ScreenRenderer::paintWindowButtons(QPainter& painter, const CGRect& window, const CGRect& arrangement,
                                        double scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (auto button : {WindowButton::close, WindowButton::minimize, WindowButton::fullScreen}) {
        painter.setBrush(windowButtonColour(button));
        painter.drawEllipse(devicePixels(Machine::windowButtonFrame(window, button), arrangement, scale));
    }
    painter.restore();
}

CGRect ScreenRenderer::arrangement() const {
    CGRect bounds = CGRectNull;
    for (const auto& display : machine_->displays()) {
        bounds = CGRectIsNull(bounds) ? display.bounds : CGRectUnion(bounds, display.bounds);
    }
    return CGRectIsNull(bounds) ? CGRectMake(0, 0, 1, 1) : bounds;
}

QColor ScreenRenderer::desktopColour(SpaceID space) {
    // A calm colour per desktop, the same for the same desktop.
    static const QColor colours[] = {QColor(58, 96, 138), QColor(96, 74, 128), QColor(58, 120, 96),
                                     QColor(138, 92, 58), QColor(80, 80, 90),  QColor(120, 60, 78)};
    return colours[space % (sizeof(colours) / sizeof(colours[0]))];
}

CGPoint ScreenRenderer::machinePoint(QPointF picturePoint) const {
    auto bounds = arrangement();
    return CGPointMake(bounds.origin.x + picturePoint.x(), bounds.origin.y + picturePoint.y());
}

QImage ScreenRenderer::render(double scale) const {
    auto bounds = arrangement();
    QImage image(static_cast<int>(std::lround(bounds.size.width * scale)),
                 static_cast<int>(std::lround(bounds.size.height * scale)), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    paint(painter, scale);
    painter.end();
    return image;
}

void ScreenRenderer::paint(QPainter& painter, double scale) const {
    auto bounds = arrangement();
    painter.fillRect(devicePixels(bounds, bounds, scale), QColor(30, 30, 32));
    auto displays = machine_->displays();
    auto front = machine_->frontmostApplication();
    auto host = machine_->hostPID();
    const bool dark = machine_->appearance() == Machine::Appearance::dark;
    auto windows = machine_->windowsFrontToBack();
    std::reverse(windows.begin(), windows.end());
    QFont font;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(12 * scale))));
    painter.setFont(font);

    for (const auto& display : displays) {
        auto area = devicePixels(display.bounds, bounds, scale);
        if (display.asleep) {
            painter.fillRect(area, Qt::black);
            continue;
        }
        if (display.mirrorOf) {
            painter.fillRect(area, QColor(50, 50, 54));
            continue;
        }
        painter.save();
        painter.setClipRect(area);
        painter.fillRect(area, desktopColour(display.currentSpace));
        for (const auto& window : windows) {
            if (!machine_->isWindowOnScreen(window.id) || window.alpha <= 0) {
                continue;
            }
            if (!CGRectIntersectsRect(window.bounds, display.bounds)) {
                continue;
            }
            auto title = QString::fromStdString(window.title);
            if (window.level == static_cast<CGWindowLevel>(desktopPictureLevel)) {
                continue;
            }
            auto drawn = machine_->renderedWindowBounds(window.id);
            auto rect = devicePixels(drawn, bounds, scale);
            if (window.owner == host) {
                if (auto ours = NSWindow::windowWithWindowNumber(window.id)) {
                    NSWindowDrawOnScreen(painter, *ours, rect.topLeft(), scale);
                    continue;
                }
            }
            if (window.title == "Menubar" && window.level == kCGMainMenuWindowLevel) {
                // The menu bar and the Dock follow the Mac's appearance; the status items draw their own ink.
                painter.fillRect(rect, dark ? QColor(34, 34, 36, 225) : QColor(240, 240, 242, 225));
                painter.setPen(dark ? QColor(240, 240, 240) : QColor(20, 20, 20));
                QString name = front ? processName(*machine_, *front) : QString();
                painter.drawText(rect.adjusted(static_cast<int>(16 * scale), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                                 QStringLiteral("  ") + name);
                continue;
            }
            if (window.title == "Dock" && window.level == kCGDockWindowLevel) {
                painter.fillRect(rect, dark ? QColor(40, 40, 40, 150) : QColor(255, 255, 255, 70));
                paintDockIcons(painter, machine_->dockBarIcons(display.id), bounds, scale);
                continue;
            }
            if (window.title.empty() && window.level >= 17 && window.level <= 19) {
                // Mission Control's cover.
                painter.fillRect(rect, QColor(0, 0, 0, 110));
                continue;
            }
            auto colour = Machine::windowColour(window.id);
            QColor body(colour[0], colour[1], colour[2]);
            painter.setOpacity(window.alpha);
            painter.fillRect(rect, body);
            auto band = devicePixels(Machine::titleBand(drawn), bounds, scale);
            painter.fillRect(band, body.darker(130));
            painter.setPen(Qt::white);
            painter.drawText(band, Qt::AlignCenter, title);
            if (window.level == kCGNormalWindowLevel) {
                auto titleBar = machine_->titleBarFrame(window.id);
                if (titleBar.origin.y != window.bounds.origin.y) {
                    // A full-screen window's title bar, under the menu bar.
                    painter.fillRect(devicePixels(Machine::titleBand(titleBar), bounds, scale), body.darker(130));
                }
                paintWindowButtons(painter, titleBar, bounds, scale);
            }
            painter.setOpacity(1);
        }
        painter.restore();
    }
    if (auto prompt = machine_->consentPrompt()) {
        paintConsentPrompt(painter, *prompt, bounds, scale);
    }
}

} // namespace Simulator
