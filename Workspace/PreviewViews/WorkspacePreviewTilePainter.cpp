#include "Workspace/PreviewViews/WorkspacePreviewTilePainter.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Color/Color+Hex.hpp"
#include "Utils/Color/Color+Mixing.hpp"

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace Workspace {

namespace {

using SwiftUI::ColorScheme;

constexpr CGFloat previewTileRadius = 6;

std::uint64_t previewTileHex(ColorScheme scheme) { return scheme == ColorScheme::dark ? 0x303741 : 0xFAFBFD; }
std::uint64_t previewBaseHex(ColorScheme scheme) { return scheme == ColorScheme::dark ? 0x556171 : 0xC2CCD8; }

QColor previewHexColor(std::uint64_t value, ColorScheme scheme) {
    return SFSymbols::symbolQColor(Utils::colorFromHex(value), scheme);
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QPainterPath roundedPath(const QRectF& rect, CGFloat radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A border of `width` drawn inside the rounded rectangle.
void strokeInside(QPainter& painter, const QRectF& rect, CGFloat radius, CGFloat width, const QColor& color) {
    if (color.alpha() == 0 || width <= 0) {
        return;
    }
    const auto inset = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    painter.drawRoundedRect(inset, std::max<CGFloat>(0, radius - width / 2), std::max<CGFloat>(0, radius - width / 2));
    painter.restore();
}

// A soft shadow 1 pt below the shape.
void paintTileShadow(QPainter& painter, const QRectF& rect, const QColor& shadow) {
    painter.save();
    for (int ring = 2; ring >= 1; --ring) {
        const double spread = ring;
        painter.fillPath(roundedPath(rect.translated(0, 1).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                                     previewTileRadius + spread / 2),
                         withOpacity(shadow, 0.5));
    }
    painter.restore();
}

QImage previewApplicationIcon(const AXWindowSnapshot& window) {
    const auto icon = window.appInfo.smallIcon();
    if (!icon) {
        return {};
    }
    const auto image = icon->CGImageForProposedRect(nullptr, nullptr, {});
    return image ? CoreGraphicsBridge::qImage(*image).copy() : QImage();
}

void paintApplicationIcon(QPainter& painter, const QRectF& square, const AXWindowSnapshot& window, bool saturated) {
    auto image = previewApplicationIcon(window);
    if (image.isNull() || square.width() <= 0 || square.height() <= 0) {
        return;
    }
    if (!saturated) {
        image = image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
        const auto alpha = previewApplicationIcon(window).convertToFormat(QImage::Format_Alpha8);
        image.setAlphaChannel(alpha);
    }
    // Aspect kept, fitted into the square.
    const auto size = QSizeF(image.size()).scaled(square.size(), Qt::KeepAspectRatio);
    const QRectF target(square.center().x() - size.width() / 2, square.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

QFont previewFont(const QPainter& painter, CGFloat pointSize, QFont::Weight weight) {
    QFont font = painter.font();
    font.setPixelSize(std::max(1, static_cast<int>(pointSize)));
    font.setWeight(weight);
    return font;
}

// A capsule badge in a corner of `tile`: padded 6 × 3 inside, and 3 (compact) or 6 off the corner.
void paintCapsuleBadge(QPainter& painter, const QRectF& tile, const std::string& text, bool compact, bool trailing,
                       QFont::Weight weight, double fillOpacity, ColorScheme scheme) {
    const auto font = previewFont(painter, compact ? 8 : 10, weight);
    const QFontMetricsF metrics(font);
    const auto label = QString::fromStdString(text);
    const CGFloat outer = compact ? 3 : 6;
    const CGFloat maxWidth = std::max<CGFloat>(0, tile.width() - 2 * outer - 12);
    const auto shown = metrics.elidedText(label, Qt::ElideRight, maxWidth);
    const QSizeF capsule(metrics.horizontalAdvance(shown) + 12, metrics.height() + 6);
    const CGFloat x = trailing ? tile.right() - outer - capsule.width() : tile.left() + outer;
    const QRectF rect(QPointF(x, tile.top() + outer), capsule);
    painter.save();
    painter.fillPath(roundedPath(rect, capsule.height() / 2),
                     withOpacity(SFSymbols::symbolQColor(SwiftUI::Color::primary(), scheme), fillOpacity));
    painter.setFont(font);
    painter.setPen(SFSymbols::symbolQColor(SwiftUI::Color::secondary(), scheme));
    painter.drawText(rect, Qt::AlignCenter, shown);
    painter.restore();
}

void paintTemplateBadge(QPainter& painter, const QRectF& tile, const std::optional<std::string>& templateName,
                        bool compact, ColorScheme scheme) {
    paintCapsuleBadge(painter, tile, WorkspacePreviewTileText::templateBadgeText(templateName), compact, true,
                      QFont::Normal, scheme == ColorScheme::dark ? 0.06 : 0.04, scheme);
}

// Selected wins over hovered: the faint hover tint fades as the accent fill comes.
void paintPieceFill(QPainter& painter, const QPainterPath& shape, const WorkspacePreviewEmphasis& emphasis,
                    const WorkspacePreviewColors& colors) {
    if (const double hover = emphasis.hovered * (1 - emphasis.selected); hover > 0) {
        painter.fillPath(shape, withOpacity(colors.quaternary, hover));
    }
    if (emphasis.selected > 0) {
        painter.fillPath(shape, withOpacity(colors.accent, 0.08 * emphasis.selected));
    }
}

} // namespace

WorkspacePreviewColors WorkspacePreviewColors::of(ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    WorkspacePreviewColors colors;
    colors.canvas = previewHexColor(dark ? 0x171C23 : 0xDCE2E9, scheme);
    colors.canvasBorder = previewHexColor(dark ? 0x36404D : 0xBCC6D2, scheme);
    colors.tile = previewHexColor(previewTileHex(scheme), scheme);
    colors.base = previewHexColor(previewBaseHex(scheme), scheme);
    colors.accent = SFSymbols::SymbolSurfaceColors::of(scheme).accent;
    colors.quaternary = dark ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.1f);
    colors.shadow = QColor::fromRgbF(0, 0, 0, dark ? 0.2f : 0.1f);
    return colors;
}

WorkspacePreviewEmphasis WorkspacePreviewTileContext::emphasisOf(const AXWindowSnapshot& window) const {
    if (emphasis) {
        if (auto found = emphasis->find(window.uuid); found != emphasis->end()) {
            return found->second;
        }
    }
    return {isSelected(window) ? 1.0 : 0.0, isHovered(window) ? 1.0 : 0.0};
}

std::optional<std::string> WorkspacePreviewTileContext::templateName(const AXWindowSnapshot& window) const {
    if (templateNames) {
        if (auto found = templateNames->find(window.uuid); found != templateNames->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

QPainterPath workspaceTabShapePath(const QRectF& rect, CGFloat shoulder) {
    const auto metrics = WorkspaceTabShapeMetrics::make(CGSizeMake(rect.width(), rect.height()), shoulder);
    const CGFloat s = metrics.shoulder;
    const CGFloat k = metrics.cornerRadius;
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.quadTo(rect.left() + s, rect.bottom(), rect.left() + s, rect.bottom() - s);
    path.lineTo(rect.left() + s, rect.top() + k);
    path.quadTo(rect.left() + s, rect.top(), rect.left() + s + k, rect.top());
    path.lineTo(rect.right() - s - k, rect.top());
    path.quadTo(rect.right() - s, rect.top(), rect.right() - s, rect.top() + k);
    path.lineTo(rect.right() - s, rect.bottom() - s);
    path.quadTo(rect.right() - s, rect.bottom(), rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

void paintWorkspaceSpatialWindowTile(QPainter& painter, const QRectF& rect, const AXWindowSnapshot& window,
                                     const WorkspacePreviewTileContext& context) {
    const auto colors = WorkspacePreviewColors::of(context.colorScheme);
    const auto metrics = WorkspaceSpatialWindowTileMetrics::make(CGSizeMake(rect.width(), rect.height()));
    const auto emphasis = context.emphasisOf(window);
    const auto shape = roundedPath(rect, previewTileRadius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintTileShadow(painter, rect, colors.shadow);
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.fillPath(shape, colors.tile);
    paintPieceFill(painter, shape, emphasis, colors);

    // Icon, name and arguments as one centred column, 2 pt apart.
    const auto nameFont = previewFont(painter, metrics.nameFontSize, metrics.nameIsMedium ? QFont::Medium : QFont::Normal);
    const auto captionFont = previewFont(painter, 10, QFont::Normal);
    const auto name = QString::fromStdString(WorkspacePreviewTileText::applicationName(window));
    const auto arguments = metrics.compact ? QString() : QString::fromStdString(WorkspacePreviewTileText::argumentsText(window));
    QStringList argumentLines = arguments.isEmpty() ? QStringList() : arguments.split(QLatin1Char('\n'));
    if (argumentLines.size() > 2) {
        argumentLines = argumentLines.mid(0, 2);
    }
    const CGFloat iconBox = metrics.iconSide + 2 * metrics.iconPadding;
    const CGFloat nameHeight = QFontMetricsF(nameFont).height();
    const CGFloat captionHeight = QFontMetricsF(captionFont).height();
    const CGFloat argumentsHeight = argumentLines.isEmpty() ? 0 : 2 + captionHeight * argumentLines.size();
    const CGFloat columnHeight = iconBox + 2 + nameHeight + argumentsHeight;
    CGFloat y = rect.center().y() - columnHeight / 2;
    paintApplicationIcon(painter,
                         QRectF(rect.center().x() - metrics.iconSide / 2, y + metrics.iconPadding, metrics.iconSide,
                                metrics.iconSide),
                         window, true);
    y += iconBox + 2;
    painter.setFont(nameFont);
    painter.setPen(SFSymbols::symbolQColor(SwiftUI::Color::primary(), context.colorScheme));
    const QRectF nameRect(rect.left() + 2, y, std::max<CGFloat>(0, rect.width() - 4), nameHeight);
    painter.drawText(nameRect, Qt::AlignCenter, QFontMetricsF(nameFont).elidedText(name, Qt::ElideRight, nameRect.width()));
    y += nameHeight + 2;
    painter.setFont(captionFont);
    painter.setPen(SFSymbols::symbolQColor(SwiftUI::Color::secondary(), context.colorScheme));
    for (const auto& line : argumentLines) {
        const QRectF lineRect(rect.left() + 4, y, std::max<CGFloat>(0, rect.width() - 8), captionHeight);
        painter.drawText(lineRect, Qt::AlignCenter,
                         QFontMetricsF(captionFont).elidedText(line, Qt::ElideRight, lineRect.width()));
        y += captionHeight;
    }

    if (metrics.showsBadges) {
        if (auto state = WorkspacePreviewTileText::presentationText(window)) {
            paintCapsuleBadge(painter, rect, *state, metrics.badgeCompact, false, QFont::Medium,
                              context.colorScheme == ColorScheme::dark ? 0.08 : 0.06, context.colorScheme);
        }
        if (context.showTemplate) {
            paintTemplateBadge(painter, rect, context.templateName(window), metrics.badgeCompact, context.colorScheme);
        }
    }
    // The thin base line gives way to the hover line, and both to the accent line.
    const double unselected = 1 - emphasis.selected;
    strokeInside(painter, rect, previewTileRadius, 0.5, withOpacity(colors.base, (1 - emphasis.hovered) * unselected));
    strokeInside(painter, rect, previewTileRadius, 1, withOpacity(colors.quaternary, emphasis.hovered * unselected));
    strokeInside(painter, rect, previewTileRadius, 2, withOpacity(colors.accent, emphasis.selected));
    painter.restore();
}

void paintWorkspaceSpatialWindowGroupTile(QPainter& painter, const QRectF& rect,
                                          const std::vector<AXWindowSnapshot>& windows,
                                          const WorkspacePreviewTileContext& context) {
    const auto colors = WorkspacePreviewColors::of(context.colorScheme);
    const auto metrics = WorkspaceSpatialWindowGroupTileMetrics::make(CGSizeMake(rect.width(), rect.height()),
                                                                       windows.size());
    const auto shape = roundedPath(rect, previewTileRadius);
    const SwiftUI::EnvironmentValues environment{context.colorScheme};

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintTileShadow(painter, rect, colors.shadow);
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.fillPath(shape, colors.tile);

    if (metrics.showsGrid) {
        const auto nameFont = previewFont(painter, 11, QFont::Medium);
        for (std::size_t index = 0; index < windows.size(); ++index) {
            const auto& window = windows[index];
            const bool selected = context.isSelected(window);
            const bool hovered = context.isHovered(window);
            const auto emphasis = context.emphasisOf(window);
            const auto card = metrics.cardFrame(index);
            const QRectF cardRect = QRectF(card.origin.x, card.origin.y, card.size.width, card.size.height)
                                        .translated(rect.topLeft());
            const auto cardShape = roundedPath(cardRect, previewTileRadius);
            paintPieceFill(painter, cardShape, emphasis, colors);
            const CGFloat nameHeight = metrics.compactCards ? 0 : 18;
            const CGFloat columnHeight = metrics.cardIconSide + nameHeight;
            const CGFloat top = cardRect.center().y() - columnHeight / 2;
            paintApplicationIcon(painter,
                                 QRectF(cardRect.center().x() - metrics.cardIconSide / 2, top, metrics.cardIconSide,
                                        metrics.cardIconSide),
                                 window, true);
            if (!metrics.compactCards) {
                painter.setFont(nameFont);
                painter.setPen(SFSymbols::symbolQColor(SwiftUI::Color::primary(), context.colorScheme));
                const QRectF nameRect(cardRect.left() + 2, top + metrics.cardIconSide,
                                      std::max<CGFloat>(0, cardRect.width() - 4), nameHeight);
                painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignBottom,
                                 QFontMetricsF(nameFont).elidedText(
                                     QString::fromStdString(WorkspacePreviewTileText::applicationName(window)),
                                     Qt::ElideRight, nameRect.width()));
            }
            if (context.showTemplate && (hovered || selected) &&
                metrics.cellWidth > WorkspaceSpatialWindowTileMetrics::badgeMinimumWidth) {
                paintTemplateBadge(painter, cardRect, context.templateName(window), metrics.cardBadgeCompact(),
                                   context.colorScheme);
            }
            strokeInside(painter, cardRect, previewTileRadius, 1,
                         withOpacity(colors.quaternary, emphasis.hovered * (1 - emphasis.selected)));
            strokeInside(painter, cardRect, previewTileRadius, 1.5, withOpacity(colors.accent, emphasis.selected));
        }
    }

    // The tab strip: the selected tab merges with the body below it.
    const QRectF strip(rect.left(), rect.top(), rect.width(), metrics.headerHeight);
    const auto body = Utils::colorFromHex(previewTileHex(context.colorScheme));
    const auto stripColor = context.colorScheme == ColorScheme::dark
                                ? Utils::blend(SwiftUI::Color::white(), environment, body, 0.125)
                                : Utils::blend(SwiftUI::Color::black(), environment, body, 0.1);
    painter.fillRect(strip, SFSymbols::symbolQColor(stripColor, context.colorScheme));
    for (std::size_t index = 0; index < windows.size(); ++index) {
        const auto tab = metrics.tabFrame(index);
        const QRectF tabRect = QRectF(tab.origin.x, tab.origin.y, tab.size.width, tab.size.height).translated(rect.topLeft());
        const double selected = context.emphasisOf(windows[index]).selected;
        if (selected > 0) {
            painter.fillPath(workspaceTabShapePath(tabRect, WorkspaceSpatialWindowGroupTileMetrics::tabShoulder),
                             withOpacity(colors.tile, selected));
        }
        const QRectF iconSquare(tabRect.center().x() - metrics.tabIconSide / 2,
                                tabRect.center().y() - metrics.tabIconSide / 2, metrics.tabIconSide,
                                metrics.tabIconSide);
        // The colours come back as the tab is selected.
        if (selected < 1) {
            paintApplicationIcon(painter, iconSquare, windows[index], false);
        }
        if (selected > 0) {
            painter.save();
            painter.setOpacity(painter.opacity() * selected);
            paintApplicationIcon(painter, iconSquare, windows[index], true);
            painter.restore();
        }
    }

    double groupSelected = 0;
    for (const auto& window : windows) {
        groupSelected = std::max(groupSelected, context.emphasisOf(window).selected);
    }
    const SwiftUI::Color accent(SwiftUI::Color::RGBColorSpace::sRGB, colors.accent.redF(), colors.accent.greenF(),
                                colors.accent.blueF());
    const auto mixed = Utils::mixColors(Utils::colorFromHex(previewBaseHex(context.colorScheme)), accent, 0.5, environment);
    strokeInside(painter, rect, previewTileRadius, 0.5, withOpacity(colors.base, 1 - groupSelected));
    strokeInside(painter, rect, previewTileRadius, 1,
                 withOpacity(SFSymbols::symbolQColor(mixed, context.colorScheme), groupSelected));
    painter.restore();
}

} // namespace Workspace
