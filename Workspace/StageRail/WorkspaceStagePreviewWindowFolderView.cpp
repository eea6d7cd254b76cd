#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderView.hpp"

#include "Workspace/StageRail/WorkspaceStageRailPainting.hpp"

#include "Utils/Color/Color+Mixing.hpp"

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

QImage stageFolderApplicationIcon(const AXWindowSnapshot& window) {
    const auto icon = window.appInfo.smallIcon();
    if (!icon) {
        return {};
    }
    const auto image = icon->CGImageForProposedRect(nullptr, nullptr, {});
    return image ? CoreGraphicsBridge::qImage(*image).convertToFormat(QImage::Format_ARGB32) : QImage();
}

QColor stageFolderQColor(const SwiftUI::Color& color) {
    const auto resolved = color.resolve({});
    return QColor::fromRgbF(resolved.red, resolved.green, resolved.blue, resolved.opacity);
}

// Moves every pixel `amount` of the way to its luminance, then multiplies it with `multiply`.
void stageFolderTreatPixels(QImage& image, double grayscaleAmount, const QColor& multiply) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const double gray = 0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel);
            auto channel = [&](int value, double factor) {
                const double mixed = value + (gray - value) * grayscaleAmount;
                return std::clamp(static_cast<int>(std::lround(mixed * factor)), 0, 255);
            };
            line[x] = qRgba(channel(qRed(pixel), multiply.redF()), channel(qGreen(pixel), multiply.greenF()),
                            channel(qBlue(pixel), multiply.blueF()), qAlpha(pixel));
        }
    }
}

} // namespace

WorkspaceStagePreviewWindowFolderView::WorkspaceStagePreviewWindowFolderView(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The tile takes no clicks: they belong to the card beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    materialBridge_ = std::make_unique<MaterialView::MaterialView::Representable>(materialSettings());
    material_ = materialBridge_->makeNSView();
    material_->setParent(this);
    material_->setAttribute(Qt::WA_TransparentForMouseEvents);
    material_->hide();
    setFixedSize(sizeHint());
    material_->setGeometry(rect());
}

WorkspaceStagePreviewWindowFolderView::~WorkspaceStagePreviewWindowFolderView() = default;

void WorkspaceStagePreviewWindowFolderView::setFields(Fields fields) {
    fields_ = std::move(fields);
    materialBridge_->update(materialSettings());
    setFixedSize(sizeHint());
    material_->setGeometry(rect());
    update();
}

MaterialView::MaterialView WorkspaceStagePreviewWindowFolderView::materialSettings() const {
    const QColor tint = materialTint();
    return StageRailPainting::railMaterial(
        [tint] { return NSColor::colorWithSRGBRed(tint.redF(), tint.greenF(), tint.blueF(), tint.alphaF()); }, 1.2,
        0.16, 4, 4, cornerRadius());
}

void WorkspaceStagePreviewWindowFolderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    material_->setGeometry(rect());
}

std::vector<AXWindowSnapshot> WorkspaceStagePreviewWindowFolderView::iconWindows() const {
    return fields_.binding ? stageFolderIconWindows(fields_.binding->windows) : std::vector<AXWindowSnapshot>{};
}

WorkspaceStageFolderIconLayout WorkspaceStagePreviewWindowFolderView::iconLayout() const {
    return stageFolderIconLayout(iconWindows().size(), fields_.folderSize, fields_.folderPadding, fields_.iconSpacing,
                                 fields_.displayScale);
}

QColor WorkspaceStagePreviewWindowFolderView::materialTint() const {
    if (fields_.tintColor) {
        return stageFolderQColor(*fields_.tintColor);
    }
    return fields_.colorScheme == SwiftUI::ColorScheme::dark ? QColor::fromRgbF(0, 0, 0, 0.1)
                                                             : QColor::fromRgbF(1, 1, 1, 0.1);
}

double WorkspaceStagePreviewWindowFolderView::cornerRadius() const {
    return std::floor(0.24 * fields_.folderSize);
}

std::optional<QColor> WorkspaceStagePreviewWindowFolderView::iconMultiplyColor() const {
    if (!fields_.tintColor) {
        return std::nullopt;
    }
    return stageFolderQColor(Utils::blend(SwiftUI::Color::white(), {}, *fields_.tintColor, 0.3));
}

QSize WorkspaceStagePreviewWindowFolderView::sizeHint() const {
    const int side = std::max(0, static_cast<int>(std::ceil(fields_.folderSize)));
    return {side, side};
}

QImage WorkspaceStagePreviewWindowFolderView::treatedIcon(QImage icon) const {
    if (icon.isNull()) {
        return icon;
    }
    icon = icon.convertToFormat(QImage::Format_ARGB32);
    if (const auto multiply = iconMultiplyColor()) {
        stageFolderTreatPixels(icon, 0.3, *multiply);
    }
    return icon;
}

void WorkspaceStagePreviewWindowFolderView::paintEvent(QPaintEvent*) {
    const double side = fields_.folderSize;
    if (!(side > 0)) {
        return;
    }
    QImage canvas(QSize(std::max(1, qRound(side * fields_.displayScale)), std::max(1, qRound(side * fields_.displayScale))),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(std::max(fields_.displayScale, 1.0));
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        material_->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);

        const auto icons = iconWindows();
        const auto layout = iconLayout();
        const double padding = fields_.folderPadding;
        const double iconSide = layout.iconSide;
        if (icons.empty()) {
            const auto symbol = SwiftUI::Image::systemName("app.dashed")
                                    .resizable()
                                    .fontWeight(SwiftUI::FontWeight::light)
                                    .foregroundStyle({SwiftUI::Color::secondary()});
            auto image = SwiftUI::symbolImage(symbol, fields_.colorScheme, std::max(iconSide - 4, 1.0),
                                              fields_.displayScale);
            if (!image.isNull()) {
                image = treatedIcon(image);
                const double offset = (side - iconSide) / 2 + 2;
                painter.setOpacity(0.55);
                painter.drawImage(QRectF(offset, offset, std::max(iconSide - 4, 0.0), std::max(iconSide - 4, 0.0)), image);
                painter.setOpacity(1);
            }
        } else if (icons.size() == 1) {
            const double offset = (side - iconSide) / 2;
            painter.drawImage(QRectF(offset, offset, iconSide, iconSide), treatedIcon(stageFolderApplicationIcon(icons[0])));
        } else {
            for (std::size_t row = 0; row < layout.rows.size(); ++row) {
                for (std::size_t column = 0; column < layout.rows[row].size(); ++column) {
                    const QRectF cell(padding + column * (iconSide + fields_.iconSpacing),
                                      padding + row * (iconSide + fields_.iconSpacing), iconSide, iconSide);
                    painter.drawImage(cell, treatedIcon(stageFolderApplicationIcon(icons[layout.rows[row][column]])));
                }
            }
        }
    }
    if (fields_.isDisabled) {
        canvas = canvas.convertToFormat(QImage::Format_ARGB32);
        stageFolderTreatPixels(canvas, 1, Qt::white);
    }
    QPainter painter(this);
    painter.setOpacity(fields_.isDisabled ? 0.5 : 1);
    painter.drawImage(QRectF(0, 0, side, side), canvas);
}

} // namespace Workspace
