#include "Platform/AppKit/Views/NSWindow+Views.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSMenuTrackingPanel.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace {

bool drawsDark(const NSWindow& window) {
    auto appearance = window.effectiveAppearance();
    return appearance &&
           appearance->bestMatchFromAppearancesWithNames({NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) ==
               NSAppearanceNameDarkAqua;
}

// A title bar's fill, separator and title ink, in the window's appearance and as active or not.
struct TitleBarColours {
    QColor fill, separator, title;
};

TitleBarColours titleBarColours(bool dark, bool active) {
    if (dark) {
        return {active ? QColor(56, 56, 58) : QColor(44, 44, 46), QColor(0, 0, 0),
                active ? QColor(223, 223, 223) : QColor(120, 120, 122)};
    }
    return {active ? QColor(232, 232, 232) : QColor(246, 246, 246), QColor(200, 200, 200),
            active ? QColor(40, 40, 40) : QColor(160, 160, 160)};
}

void paintTitleBar(QPainter& painter, const NSWindow& window, const QRectF& bar) {
    bool active = window.hasActiveAppearance();
    const bool dark = drawsDark(window);
    const auto ink = titleBarColours(dark, active);
    if (!window.titlebarAppearsTransparent()) {
        painter.fillRect(bar, ink.fill);
        if (window.titlebarSeparatorStyle() != NSTitlebarSeparatorStyle::none) {
            painter.fillRect(QRectF(bar.left(), bar.bottom() - 1, bar.width(), 1), ink.separator);
        }
    }
    if (window.titleVisibility() == NSWindowTitleVisibility::visible && !window.title().empty()) {
        QFont font;
        font.setPixelSize(13);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(ink.title);
        painter.drawText(QRectF(bar.left(), bar.top(), bar.width(), NSWindowTitleBarHeight), Qt::AlignCenter,
                         QString::fromStdString(window.title()));
    }
    // Lit in their colours while the window is active; a disabled button, or any of an inactive window, is a grey
    // disc with a faint rim, a little lighter than a dark title bar in the dark appearance.
    const QColor colours[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
    const QColor unlit = dark ? QColor(88, 88, 92) : QColor(208, 208, 210);
    const QColor rim = dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 30);
    auto& mutableWindow = const_cast<NSWindow&>(window);
    for (int index = 0; index < 3; ++index) {
        auto button = mutableWindow.standardWindowButton(static_cast<NSWindowButton>(index));
        if (!button || button->isHidden()) {
            continue;
        }
        auto frame = button->frame();
        // Button frames are in window coordinates (y up): flip into the image.
        QRectF circle(frame.origin.x + 1, window.frame().size.height - CGRectGetMaxY(frame) + 1,
                      frame.size.width - 2, frame.size.height - 2);
        bool lit = active && button->isEnabled();
        painter.setPen(lit ? Qt::NoPen : QPen(rim, 0.5));
        painter.setBrush(lit ? colours[index] : unlit);
        painter.drawEllipse(lit ? circle : circle.adjusted(0.25, 0.25, -0.25, -0.25));
    }
}

// The menu bar's text: titles, and template images, which are masks in this colour; light on the dark menu bar.
QColor menuBarTextColour(bool dark) { return dark ? QColor(240, 240, 240) : QColor(20, 20, 20); }

// The image's pixels for a glyph of `points` at `pixelRatio` pixels a point; a template image as a mask filled with
// the menu bar's text colour. Null for an image without pixels.
QImage statusItemGlyph(const NSImage& image, QSizeF points, double pixelRatio, const QColor& ink) {
    NSRect proposed{{0, 0}, {points.width() * pixelRatio, points.height() * pixelRatio}};
    auto picture = image.CGImageForProposedRect(&proposed, nullptr, {});
    if (!picture) {
        return {};
    }
    QImage pixels = CoreGraphicsBridge::qImage(*picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isTemplate() && !pixels.isNull()) {
        QPainter tint(&pixels);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixels.rect(), ink);
    }
    return pixels;
}

void paintStatusItem(QPainter& painter, const NSStatusItem& item, const QRectF& rect, bool dark) {
    auto button = item.button();
    if (!button) {
        return;
    }
    const QColor ink = menuBarTextColour(dark);
    if (button->isHighlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dark ? QColor(255, 255, 255, 50) : QColor(0, 0, 0, 40));
        painter.drawRoundedRect(rect.adjusted(1, 2, -1, -2), 4, 4);
    }
    double x = rect.left() + 8;
    if (auto image = button->image()) {
        // At its own size, no larger than the item's glyph area; alone in the item it stands in the middle.
        auto size = image->size();
        double width = std::min<double>(size.width > 0 ? size.width : 18, 18);
        double height = std::min<double>(size.height > 0 ? size.height : 18, std::min(18.0, rect.height()));
        double left = button->title().empty() ? rect.center().x() - width / 2 : x;
        QRectF glyph(left, rect.center().y() - height / 2, width, height);
        QImage pixels = statusItemGlyph(*image, glyph.size(), painter.device()->devicePixelRatioF(), ink);
        if (!pixels.isNull()) {
            painter.drawImage(glyph, pixels);
        }
        x += 26;
    }
    if (!button->title().empty()) {
        QFont font;
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromStdString(button->title()));
    }
}

// An open menu's colours in an appearance: its plate and rim, its text (dimmed for a disabled item), its separators,
// and the accent under the item the pointer is on.
struct MenuColours {
    QColor plate, rim, text, disabled, separator, highlight;
};

MenuColours menuColours(bool dark) {
    if (dark) {
        return {QColor(44, 44, 46), QColor(255, 255, 255, 46), QColor(236, 236, 236), QColor(255, 255, 255, 64),
                QColor(255, 255, 255, 30), QColor(10, 132, 255)};
    }
    return {QColor(246, 246, 246), QColor(0, 0, 0, 46), QColor(20, 20, 20), QColor(0, 0, 0, 64),
            QColor(0, 0, 0, 26), QColor(0, 122, 255)};
}

// The mark before an item that is on (a tick) or mixed (a dash), in `box`.
void paintMenuStateMark(QPainter& painter, const QRectF& box, bool mixed, const QColor& colour) {
    painter.save();
    painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const double side = std::min(box.width(), box.height());
    const QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);
    if (mixed) {
        painter.drawLine(origin + QPointF(side * 0.2, side * 0.5), origin + QPointF(side * 0.8, side * 0.5));
    } else {
        const QPointF tick[] = {origin + QPointF(side * 0.12, side * 0.55), origin + QPointF(side * 0.4, side * 0.82),
                                origin + QPointF(side * 0.88, side * 0.18)};
        painter.drawPolyline(tick, 3);
    }
    painter.restore();
}

// The menu on its rounded plate, whose corners leave the window clear; its panel draws a shadow on the screen.
void paintMenu(QPainter& painter, const NSMenu& menu, const QRectF& rect, bool dark) {
    const auto colours = menuColours(dark);
    painter.setPen(QPen(colours.rim, 1));
    painter.setBrush(colours.plate);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), NSMenu::cornerRadius, NSMenu::cornerRadius);
    QFont font;
    font.setPixelSize(static_cast<int>(std::lround(menu.font().pointSize)));
    painter.setFont(font);
    auto highlighted = menu.highlightedItem();
    for (const auto& [item, row] : menu.itemRows(rect.width())) {
        QRectF line(rect.left() + row.origin.x, rect.top() + row.origin.y, row.size.width, row.size.height);
        if (item->isSeparatorItem()) {
            painter.fillRect(QRectF(line.left() + 10, line.center().y(), line.width() - 20, 1), colours.separator);
            continue;
        }
        bool lit = item == highlighted && item->isEnabled();
        if (lit) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colours.highlight);
            painter.drawRoundedRect(line.adjusted(5, 0, -5, 0), 4, 4);
        }
        const QColor ink = lit ? QColor(Qt::white) : (item->isEnabled() ? colours.text : colours.disabled);
        painter.setPen(ink);
        if (item->state() != 0) {
            paintMenuStateMark(painter, QRectF(line.left() + 9, line.top() + 6, 11, line.height() - 12),
                               item->state() < 0, ink);
        }
        auto key = item->keyEquivalent();
        // The title runs up to the key equivalent or the chevron where there is one.
        const double title = line.left() + NSMenu::itemTitleInset;
        const double trailing = !key.empty() ? 64 : item->hasSubmenu() ? 24 : 8;
        painter.drawText(QRectF(title, line.top(), line.right() - trailing - title, line.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(item->title()));
        if (!key.empty()) {
            painter.drawText(QRectF(line.right() - 64, line.top(), 56, line.height()), Qt::AlignVCenter | Qt::AlignRight,
                             QStringLiteral("⌘") + QString::fromStdString(key).toUpper());
        } else if (item->hasSubmenu()) {
            painter.drawText(QRectF(line.right() - 24, line.top(), 16, line.height()), Qt::AlignCenter,
                             QStringLiteral("›"));
        }
    }
}

// The shadow a window casts on what lies behind it: how far it spreads, how far it drops below the window, and how
// dark it is at its darkest. Sheets and open menus cast one, as on the Mac.
struct WindowShadow {
    double blur;
    double drop;
    double opacity;
};

std::optional<WindowShadow> windowShadow(const NSWindow& window) {
    if (!window.hasShadow()) {
        return std::nullopt;
    }
    if (window.isSheet()) {
        return WindowShadow{18, 6, 0.4};
    }
    if (dynamic_cast<const NSMenuTrackingPanel*>(&window) != nullptr) {
        return WindowShadow{12, 4, 0.32};
    }
    return std::nullopt;
}

// The window's shape (its picture's coverage) blurred and dropped, drawn around the window at `topLeft`; nothing
// under the window itself, so that a translucent part shows what is behind it, not its own shadow.
void paintWindowShadow(QPainter& painter, const QImage& picture, QPoint topLeft, double scale,
                       const WindowShadow& shadow) {
    const int spread = std::max(1, static_cast<int>(std::lround(shadow.blur * scale)));
    const int drop = static_cast<int>(std::lround(shadow.drop * scale));
    const QSize padded = picture.size() + QSize(2 * spread, 2 * spread);
    // Blurred small, a small pixel for `factor` pixels a side, then grown back: cheap however large the window.
    const int factor = std::max(1, spread / 4);
    QImage small((padded.width() + factor - 1) / factor, (padded.height() + factor - 1) / factor,
                 QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter shape(&small);
        shape.setRenderHint(QPainter::SmoothPixmapTransform);
        shape.scale(1.0 / factor, 1.0 / factor);
        shape.drawImage(QPoint(spread, spread + drop), picture);
        shape.resetTransform();
        shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
        shape.fillRect(small.rect(), QColor(0, 0, 0, static_cast<int>(std::lround(255 * shadow.opacity))));
    }
    QImage cast = boxBlurred(small, std::max(1, spread / (2 * factor)))
                      .scaled(padded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter cut(&cast);
        cut.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        cut.drawImage(QPoint(spread, spread), picture);
    }
    painter.drawImage(topLeft - QPoint(spread, spread), cast);
}

// How far what lies behind a translucent window is spread, in points: enough that no edge or text behind a
// material stays legible, as behind a Mac's window materials.
constexpr double backdropBlurPoints = 18;
// A part of the window at least this opaque is a material over a fully blurred backdrop; fainter parts (edges,
// fades, the rim of a mask) blur what is behind them in proportion.
constexpr int fullBlurAlpha = 64;

// What lies behind the window's translucent parts on the picture `painter` paints on, blurred and kept only where
// the window is translucent (in proportion to its opacity there), with where it goes; nothing where the window is
// opaque or empty throughout, or when the painter paints on no picture or is turned or scaled.
std::optional<std::pair<QPoint, QImage>> blurredBackdrop(QPainter& painter, const QImage& window, QPoint topLeft,
                                                         double scale) {
    auto* screen = dynamic_cast<QImage*>(painter.device());
    const QTransform& transform = painter.deviceTransform();
    if (!screen || !transform.isAffine() || transform.m11() != 1 || transform.m22() != 1 || transform.m12() != 0 ||
        transform.m21() != 0) {
        return std::nullopt;
    }
    const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
    QRect area = QRect(topLeft, window.size()).translated(offset).intersected(screen->rect());
    if (painter.hasClipping()) {
        area = area.intersected(painter.clipBoundingRect().toAlignedRect().translated(offset));
    }
    if (area.isEmpty()) {
        return std::nullopt;
    }
    const QPoint inWindow = area.topLeft() - offset - topLeft;
    const QImage shape = window.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    bool translucent = false;
    for (int y = 0; y < area.height() && !translucent; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shape.constScanLine(inWindow.y() + y)) + inWindow.x();
        for (int x = 0; x < area.width(); ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha > 0 && alpha < 255) {
                translucent = true;
                break;
            }
        }
    }
    if (!translucent) {
        return std::nullopt;
    }
    // Spread by shrinking (each small pixel the average of a square), smoothing the small picture and growing it
    // back: cheap however wide the window.
    const double spread = std::max(1.0, backdropBlurPoints * scale);
    const int factor = std::max(1, static_cast<int>(std::lround(spread / 2)));
    const QSize small((area.width() + factor - 1) / factor, (area.height() + factor - 1) / factor);
    QImage blurred = screen->copy(area)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                         .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    blurred = boxBlurred(blurred, 1).scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < area.height(); ++y) {
        const auto* mask = reinterpret_cast<const QRgb*>(shape.constScanLine(inWindow.y() + y)) + inWindow.x();
        auto* row = reinterpret_cast<QRgb*>(blurred.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            const int weight = std::min(255, qAlpha(mask[x]) * 255 / fullBlurAlpha);
            const QRgb pixel = row[x];
            row[x] = qRgba(qRed(pixel) * weight / 255, qGreen(pixel) * weight / 255, qBlue(pixel) * weight / 255,
                           qAlpha(pixel) * weight / 255);
        }
    }
    return std::pair(area.topLeft() - offset, std::move(blurred));
}

} // namespace

void NSWindowSetContentView(NSWindow& window, QWidget* view, bool sizeToFit) {
    if (!view) {
        window.setContent(nullptr);
        return;
    }
    auto content = std::make_shared<WidgetWindowContent>(view);
    window.setContent(content);
    content->setSizesWindowToFit(sizeToFit);
}

QWidget* NSWindowContentView(const NSWindow& window) {
    auto* content = WidgetWindowContent::contentOfWindow(window);
    return content ? content->widget() : nullptr;
}

QImage NSWindowImage(const NSWindow& window, double scale) {
    auto frame = window.frame();
    QSize pixels(static_cast<int>(std::lround(frame.size.width * scale)),
                 static_cast<int>(std::lround(frame.size.height * scale)));
    pixels = pixels.expandedTo(QSize(1, 1));
    // Qt paints an image whose pixel ratio is below one at one pixel a point, and a scaled painter reaches neither
    // the graphics effects of the content (they draw at the device's own scale) nor its layers: a smaller picture is
    // the picture at one pixel a point, made smaller.
    if (scale < 1) {
        return NSWindowImage(window, 1).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QRectF whole(0, 0, frame.size.width, frame.size.height);
    // The background as it is in the window's appearance (the default one is light or dark).
    QColor fill;
    window.effectiveAppearance()->performAsCurrentDrawingAppearance(
        [&] { fill = QColorFromNSColor(window.backgroundColor()); });
    if (window.isOpaque() || fill.alpha() > 0) {
        painter.fillRect(whole, fill);
    }
    auto content = window.contentRectForFrameRect(frame);
    double contentTop = CGRectGetMaxY(frame) - CGRectGetMaxY(content);
    QRectF contentRect(0, contentTop, content.size.width, content.size.height);
    if (auto* widgets = WidgetWindowContent::contentOfWindow(window)) {
        widgets->render(painter, contentRect);
    } else if (const auto* status = dynamic_cast<const NSStatusBarWindow*>(&window)) {
        if (auto item = status->statusItem()) {
            paintStatusItem(painter, *item, whole, drawsDark(window));
        }
    } else if (const auto* menu = dynamic_cast<const NSMenuTrackingPanel*>(&window)) {
        paintMenu(painter, *menu->menu(), whole, drawsDark(window));
    }
    // A sheet shows no title bar: neither its title nor its buttons.
    if ((window.styleMask() & NSWindowStyleMaskTitled) && !window.isSheet()) {
        // The title bar with the toolbar's band when the window shows one.
        const double band = frame.size.height - window.contentLayoutRect().size.height;
        paintTitleBar(painter, window, QRectF(0, 0, frame.size.width, band));
    }
    painter.end();
    return image;
}

void NSWindowDrawOnScreen(QPainter& painter, const NSWindow& window, QPoint topLeft, double scale) {
    auto image = NSWindowImage(window, scale);
    image.setDevicePixelRatio(1);
    painter.save();
    painter.setOpacity(painter.opacity() * window.presentationAlphaValue());
    if (auto shadow = windowShadow(window)) {
        paintWindowShadow(painter, image, topLeft, scale, *shadow);
    }
    if (auto backdrop = blurredBackdrop(painter, image, topLeft, scale)) {
        painter.drawImage(backdrop->first, backdrop->second);
    }
    painter.drawImage(topLeft, image);
    painter.restore();
}

bool NSWindowWritePNG(const NSWindow& window, double scale, const std::string& path) {
    return NSWindowImage(window, scale).save(QString::fromStdString(path), "PNG");
}
