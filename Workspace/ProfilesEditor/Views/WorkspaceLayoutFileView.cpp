#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderView.hpp"

#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/SwiftUI/Views/Material.hpp"
#include "Utils/Color/Color+Mixing.hpp"
#include "Utils/Views/HoverViewModifier.hpp"
#include "WindowTools/Applications/AppClassifier.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

constexpr double layoutTileNameSize = 10;
constexpr double layoutTileBadgeTextSize = 9;
// The name's shadow: black, blurred over this radius.
constexpr double nameShadowRadius = 6;

QFont layoutTileFont(double pointSize, QFont::Weight weight) {
    QFont font;
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

SwiftUI::Color layoutTileSwiftUIColor(const QColor& color) {
    return SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, color.redF(), color.greenF(), color.blueF(),
                          color.alphaF());
}

QColor layoutTileQColor(const SwiftUI::Color& color) {
    const auto resolved = color.resolve({});
    return QColor::fromRgbF(resolved.red, resolved.green, resolved.blue, resolved.opacity);
}

std::vector<WindowTools::ApplicationInfo> layoutTileApplications(const WorkspaceBinding& binding) {
    std::vector<WindowTools::ApplicationInfo> applications;
    applications.reserve(binding.windows.size());
    for (const auto& window : binding.windows) {
        applications.push_back(window.appInfo);
    }
    return applications;
}

} // namespace

// MARK: Badge

WorkspaceLayoutFullScreenBadge::WorkspaceLayoutFullScreenBadge(QWidget* parent)
    : QWidget(parent), text_(WorkspaceResourceBundle::localizedString("Full Screen")) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
}

void WorkspaceLayoutFullScreenBadge::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (colorScheme_ != scheme) {
        colorScheme_ = scheme;
        update();
    }
}

QSize WorkspaceLayoutFullScreenBadge::sizeHint() const {
    const QFontMetricsF metrics(layoutTileFont(layoutTileBadgeTextSize, QFont::Medium));
    // Room for the shadow below the capsule.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromStdString(text_)) + 10)),
            static_cast<int>(std::ceil(metrics.height() + 3 + 2))};
}

void WorkspaceLayoutFullScreenBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = colorScheme_ == SwiftUI::ColorScheme::dark;
    const QFont font = layoutTileFont(layoutTileBadgeTextSize, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QRectF capsule(0, 0, width(), metrics.height() + 3);
    const double radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    // Shadow one point down.
    painter.fillPath(path.translated(0, 1), QColor::fromRgbF(0, 0, 0, dark ? 0.35 : 0.16));
    painter.fillPath(path, SwiftUI::materialFillColor(SwiftUI::Material::thick, colorScheme_));
    QPainterPath inner;
    inner.addRoundedRect(capsule.adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25, radius - 0.25);
    QColor border = dark ? QColor(Qt::white) : QColor(Qt::black);
    border.setAlphaF(dark ? 0.2 : 0.14);
    painter.setPen(QPen(border, 0.5));
    painter.drawPath(inner);
    painter.setFont(font);
    painter.setPen(dark ? QColor(Qt::white) : QColor(Qt::black));
    painter.drawText(capsule, Qt::AlignCenter, QString::fromStdString(text_));
}

// MARK: Tile

WorkspaceLayoutFileView::WorkspaceLayoutFileView(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setAttribute(Qt::WA_TranslucentBackground);
    folder_ = std::make_unique<WorkspaceStagePreviewWindowFolderView>(WorkspaceStagePreviewWindowFolderView::Fields{});
    badge_ = new WorkspaceLayoutFullScreenBadge(this);
    // Drawn into the tile's own layer, so greying and the flash reach it too.
    badge_->hide();
    applyFields(true);
}

WorkspaceLayoutFileView::~WorkspaceLayoutFileView() = default;

void WorkspaceLayoutFileView::setLowGrayscale(bool enable) {
    if (lowGrayscale_ != enable) {
        lowGrayscale_ = enable;
        update();
    }
}

void WorkspaceLayoutFileView::setSelectionAmount(std::optional<double> amount) {
    if (amount) {
        amount = std::clamp(*amount, 0.0, 1.0);
    }
    if (selectionAmount_ != amount) {
        selectionAmount_ = amount;
        applyFields(false);
    }
}

double WorkspaceLayoutFileView::shownSelectionAmount() const {
    return selectionAmount_ ? *selectionAmount_ : (fields_.isSelected ? 1.0 : 0.0);
}

void WorkspaceLayoutFileView::setFlashValue(double value) {
    if (flashValue_ != value) {
        flashValue_ = value;
        update();
    }
}

void WorkspaceLayoutFileView::setHiddenForDrag(bool hidden) {
    if (hiddenForDrag_ != hidden) {
        hiddenForDrag_ = hidden;
        update();
    }
}

void WorkspaceLayoutFileView::setFields(Fields fields) {
    const bool recompute = fields.showInferredName != fields_.showInferredName ||
                           layoutTileApplications(fields.binding) != layoutTileApplications(fields_.binding);
    fields_ = std::move(fields);
    applyFields(recompute);
}

void WorkspaceLayoutFileView::setDisplayScale(double scale) {
    if (displayScale_ != scale) {
        displayScale_ = scale;
        applyFields(false);
    }
}

void WorkspaceLayoutFileView::setTakesPointer(bool takes) {
    takesPointer_ = takes;
    setAttribute(Qt::WA_TransparentForMouseEvents, !fields_.select && !takesPointer_);
}

void WorkspaceLayoutFileView::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (colorScheme_ != scheme) {
        colorScheme_ = scheme;
        badge_->setColorScheme(scheme);
        applyFields(false);
    }
}

QColor WorkspaceLayoutFileView::accentColor() { return Utils::HoverViewModifier::accentColor(); }

double WorkspaceLayoutFileView::folderSize() const {
    const double scale = displayScale_ > 0 ? displayScale_ : 1;
    return std::floor(scale * fields_.iconSize) / scale;
}

bool WorkspaceLayoutFileView::showsBadge() const { return fields_.binding.isFullScreen(); }

QColor WorkspaceLayoutFileView::nameColor() const {
    if (fields_.isSelected) {
        return layoutTileQColor(
            Utils::mixed(layoutTileSwiftUIColor(accentColor()), SwiftUI::Color::white(), {}, 0.2));
    }
    return colorScheme_ == SwiftUI::ColorScheme::dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}

void WorkspaceLayoutFileView::updateInferredName() {
    if (!fields_.showInferredName) {
        return;
    }
    const auto classification = WindowTools::AppClassifier::classify(layoutTileApplications(fields_.binding));
    showName_ = classification ? WindowTools::AppClassifier::localizedName(*classification) : std::string();
}

void WorkspaceLayoutFileView::applyFields(bool recomputeName) {
    if (recomputeName) {
        updateInferredName();
    }
    WorkspaceStagePreviewWindowFolderView::Fields folder;
    folder.colorScheme = colorScheme_;
    folder.binding = fields_.binding;
    folder.isDisabled = false;
    folder.displayScale = displayScale_;
    folder.folderSize = folderSize();
    const double selected = shownSelectionAmount();
    if (selected > 0) {
        QColor tint = accentColor();
        tint.setAlphaF(0.6);
        if (selected < 1) {
            // Part way from the folder's own tint (white or black at a tenth) to the selected one.
            const QColor plain = colorScheme_ == SwiftUI::ColorScheme::dark ? QColor::fromRgbF(0, 0, 0, 0.1)
                                                                            : QColor::fromRgbF(1, 1, 1, 0.1);
            const auto mix = [selected](double from, double to) { return from + (to - from) * selected; };
            tint = QColor::fromRgbF(mix(plain.redF(), tint.redF()), mix(plain.greenF(), tint.greenF()),
                                    mix(plain.blueF(), tint.blueF()), mix(plain.alphaF(), tint.alphaF()));
        }
        folder.tintColor = layoutTileSwiftUIColor(tint);
    }
    folder.folderPadding = 5;
    folder.iconSpacing = 2;
    folder_->setFields(std::move(folder));
    // Without an action the tile lets clicks and drags through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !fields_.select && !takesPointer_);
    updateGeometry();
    placeChildren();
    update();
}

double WorkspaceLayoutFileView::nameLineHeight() const {
    return QFontMetricsF(layoutTileFont(layoutTileNameSize, QFont::Medium)).height();
}

QSize WorkspaceLayoutFileView::sizeHint() const {
    double height = fields_.iconSize;
    if (fields_.showInferredName) {
        height += fields_.iconSize * 0.12 + nameLineHeight();
    }
    return {static_cast<int>(std::ceil(fields_.iconSize)), static_cast<int>(std::ceil(height))};
}

QSize WorkspaceLayoutFileView::minimumSizeHint() const { return sizeHint(); }

QRectF WorkspaceLayoutFileView::folderRect() const {
    const QSizeF content(fields_.iconSize,
                         fields_.iconSize + (fields_.showInferredName ? fields_.iconSize * 0.12 + nameLineHeight() : 0));
    const double top = (height() - content.height()) / 2;
    const double left = (width() - fields_.iconSize) / 2;
    return {left, top, fields_.iconSize, fields_.iconSize};
}

void WorkspaceLayoutFileView::placeChildren() {
    const QRectF square = folderRect();
    const QSize badgeSize = badge_->sizeHint();
    badge_->resize(badgeSize);
    badge_->move(qRound(square.center().x() - badgeSize.width() / 2.0), qRound(square.top() - 5));
}

void WorkspaceLayoutFileView::resizeEvent(QResizeEvent*) { placeChildren(); }

void WorkspaceLayoutFileView::paintEvent(QPaintEvent*) {
    if (hiddenForDrag_) {
        return;
    }
    const double scale = std::max(displayScale_, 1.0);
    QImage layer(QSize(std::max(1, qRound(width() * scale)), std::max(1, qRound(height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF square = folderRect();
        const double side = folderSize();
        // The folder is drawn at its pixel-rounded side, centred in the icon-size frame.
        const QRectF folder(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
        // Its drop shadow: black at a tenth, blurred over about eight points, three points down.
        const double radius = std::floor(0.24 * side);
        for (int ring = 8; ring >= 1; ring -= 1) {
            QPainterPath shadow;
            const QRectF spread = folder.translated(0, 3).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0);
            shadow.addRoundedRect(spread, radius + ring / 2.0, radius + ring / 2.0);
            painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, 0.1 / 8));
        }
        folder_->render(&painter, folder.topLeft().toPoint(), QRegion(), QWidget::DrawChildren);
        if (showsBadge()) {
            badge_->render(&painter, badge_->pos(), QRegion(), QWidget::DrawChildren);
        }
        if (fields_.showInferredName) {
            const QFont font = layoutTileFont(layoutTileNameSize, QFont::Medium);
            const QRectF line(0, square.bottom() + fields_.iconSize * 0.12, width(), nameLineHeight());
            QString text = QString::fromStdString(showName_);
            QFont drawn = font;
            // Shrinks to at most 80 % before truncating.
            const double natural = QFontMetricsF(font).horizontalAdvance(text);
            if (natural > line.width() && natural > 0) {
                drawn.setPointSizeF(font.pointSizeF() * std::max(0.8, line.width() / natural));
            }
            text = QFontMetricsF(drawn).elidedText(text, Qt::ElideRight, line.width());
            // Its shadow: the name's own shape in black, blurred over six points, one point down.
            QImage caster(QSize(std::max(1, qRound(width() * scale)), std::max(1, qRound(line.height() * scale))),
                          QImage::Format_ARGB32_Premultiplied);
            caster.setDevicePixelRatio(scale);
            caster.fill(Qt::transparent);
            {
                QPainter name(&caster);
                name.setRenderHint(QPainter::Antialiasing);
                name.setFont(drawn);
                name.setPen(Qt::black);
                name.drawText(QRectF(0, 0, width(), line.height()), Qt::AlignHCenter | Qt::AlignTop, text);
            }
            const CALayerShadow shadow{QColor(Qt::black), nameShadowRadius, QPointF(0, 1), std::nullopt};
            CALayerDrawShadowPicture(painter, shadow, line,
                                     CALayerMakeShadowPicture(shadow, line.size(), scale, &caster));
            painter.setFont(drawn);
            painter.setPen(nameColor());
            painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, text);
        }
        if (flashValue_ > 0) {
            // White over the tile's own pixels only.
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            painter.fillRect(QRectF(0, 0, width(), height()), QColor::fromRgbF(1, 1, 1, 0.35 * flashValue_));
        }
    }
    if (lowGrayscale_) {
        layer = layer.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < layer.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
            for (int x = 0; x < layer.width(); ++x) {
                const int gray = qGray(line[x]);
                line[x] = qRgba(gray, gray, gray, qAlpha(line[x]));
            }
        }
    }
    QPainter painter(this);
    if (flashValue_ > 0) {
        // The white glow around the tile.
        QImage glow = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter tint(&glow);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(QRectF(0, 0, width(), height()), QColor::fromRgbF(1, 1, 1, 1));
        }
        painter.setOpacity(0.5 * flashValue_ / 4);
        for (const QPointF offset : {QPointF(-3, 0), QPointF(3, 0), QPointF(0, -3), QPointF(0, 3)}) {
            painter.drawImage(offset, glow);
        }
    }
    painter.setOpacity(lowGrayscale_ ? 0.7 : 1);
    painter.drawImage(QPointF(0, 0), layer);
}

void WorkspaceLayoutFileView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && (fields_.select || takesPointer_)) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WorkspaceLayoutFileView::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = std::exchange(pressed_, false);
    if (event->button() == Qt::LeftButton && wasPressed && fields_.select && rect().contains(event->position().toPoint())) {
        event->accept();
        // A copy: the action may replace this tile's fields.
        if (auto select = fields_.select) {
            select();
        }
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace Workspace
