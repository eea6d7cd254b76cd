#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"

#include "Workspace/ProfilesEditor/Views/WorkspaceCanvasDragSource.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutMenuPresenter.hpp"
#include "Workspace/ProfilesEditor/WorkspaceWallpaper.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Utils/Color/Color+Mixing.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

constexpr double canvasCellLabelSize = 12;
constexpr double canvasCellTileIconSize = 52;
// Frames of the flash while it plays; nothing is scheduled while it does not.
constexpr double canvasCellFlashFrameInterval = 1.0 / 30;

QFont canvasCellFont(double pointSize, QFont::Weight weight) {
    QFont font;
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

double canvasCellLabelHeight() { return QFontMetricsF(canvasCellFont(canvasCellLabelSize, QFont::Normal)).height(); }

// Cubic ease in and out between two values.
double canvasCellCubic(double from, double to, double progress) {
    const double t = std::clamp(progress, 0.0, 1.0);
    const double eased = t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    return from + (to - from) * eased;
}

// Grey and faded: the picture, the tile and the label of a low-grayscale cell.
QImage canvasCellGrayscale(QImage image) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int gray = std::clamp(
                static_cast<int>(std::lround(0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel))), 0,
                255);
            line[x] = qRgba(gray, gray, gray, qAlpha(pixel));
        }
    }
    return image;
}

} // namespace

WorkspaceDesktopCanvasCell::WorkspaceDesktopCanvasCell(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    frameReporter_ = new QWidget(this);
    frameReporter_->setAttribute(Qt::WA_TransparentForMouseEvents);
    frameReporter_->lower();
    applyFields();
    observeReloadTriggers();
}

WorkspaceDesktopCanvasCell::~WorkspaceDesktopCanvasCell() {
    *alive_ = false;
    for (auto& [center, token] : observers_) {
        center->removeObserver(token);
    }
}

void WorkspaceDesktopCanvasCell::observeReloadTriggers() {
    std::weak_ptr<bool> alive = alive_;
    auto reload = [this, alive](const Foundation::Notification&) {
        // Posted on the main thread; a cell that went in the meantime does nothing.
        if (auto living = alive.lock(); living && *living) {
            reloadWallpaper();
        }
    };
    auto& defaults = Foundation::NotificationCenter::defaultCenter();
    observers_.emplace_back(&defaults, defaults.addObserver(NSApplicationDidBecomeActiveNotification, nullptr, reload));
    observers_.emplace_back(&defaults,
                            defaults.addObserver(NSApplicationDidChangeScreenParametersNotification, nullptr, reload));
    auto& workspace = Foundation::NotificationCenter::workspaceCenter();
    observers_.emplace_back(&workspace, workspace.addObserver(NSWorkspaceActiveSpaceDidChangeNotification, nullptr, reload));
}

CGSize WorkspaceDesktopCanvasCell::thumbnailSize(CGSize displaySize) {
    const double w = displaySize.width;
    const double h = displaySize.height;
    if (std::isfinite(w) && w > 0 && std::isfinite(h) && h > 0) {
        const double height = h > w ? 144 : 104;
        return CGSizeMake(w * height / h, height);
    }
    return CGSizeMake(156, 104);
}

std::string WorkspaceDesktopCanvasCell::labelText() const {
    if (fields_.isFullScreen) {
        return fields_.showsFullScreenNumber ? WorkspaceResourceBundle::localizedFormat("Full Screen %lld", {fields_.number})
                                             : WorkspaceResourceBundle::localizedString("Full Screen");
    }
    return WorkspaceResourceBundle::localizedFormat("Desktop %lld", {fields_.number});
}

bool WorkspaceDesktopCanvasCell::isEmptyDesktop() const { return !fields_.binding || fields_.binding->windows.empty(); }

bool WorkspaceDesktopCanvasCell::isDropTarget() const {
    return fields_.desktopID && fields_.dragContext &&
           fields_.dragContext->target == WorkspaceCanvasDropTarget::desktop(*fields_.desktopID);
}

bool WorkspaceDesktopCanvasCell::showsAddButton() const {
    return isEmptyDesktop() && fields_.addLayouts && isHovered_ &&
           (!fields_.dragContext || !fields_.dragContext->bindingID);
}

double WorkspaceDesktopCanvasCell::flashValue(double t, bool peak) {
    const double top = peak ? 1 : 0;
    if (t < 0 || t >= flashDuration) {
        return 0;
    }
    if (t < 0.35) {
        return 0;
    }
    if (t < flashPeakTime) {
        return canvasCellCubic(0, top, (t - 0.35) / 0.18);
    }
    return canvasCellCubic(top, 0, (t - flashPeakTime) / 0.45);
}

double WorkspaceDesktopCanvasCell::flashValue() const {
    if (!flashStart_) {
        return 0;
    }
    return flashValue(Concurrency::toSeconds(Concurrency::ContinuousClock::now() - *flashStart_), flashPeak_);
}

QColor WorkspaceDesktopCanvasCell::selectionRingColor() {
    const QColor accent = WorkspaceLayoutFileView::accentColor();
    const auto mixed = Utils::blend(SwiftUI::Color::white(), {},
                                    SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, accent.redF(), accent.greenF(),
                                                   accent.blueF()),
                                    0.1)
                           .resolve({});
    return QColor::fromRgbF(mixed.red, mixed.green, mixed.blue, 1);
}

// MARK: Fields

void WorkspaceDesktopCanvasCell::setFields(Fields fields) {
    const bool pictureChanged = fields.displayIdentifier != fields_.displayIdentifier ||
                                !(fields.displaySize.width == fields_.displaySize.width &&
                                  fields.displaySize.height == fields_.displaySize.height);
    const bool flashChanged = fields.flashTrigger != fields_.flashTrigger;
    fields_ = std::move(fields);
    applyFields();
    if (pictureChanged && hasAppeared_) {
        reloadWallpaper();
    }
    if (flashChanged) {
        startFlash();
    }
}

void WorkspaceDesktopCanvasCell::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (colorScheme_ == scheme) {
        return;
    }
    colorScheme_ = scheme;
    if (tile_) {
        tile_->setColorScheme(scheme);
    }
    if (hasAppeared_) {
        reloadWallpaper();
    }
    update();
}

void WorkspaceDesktopCanvasCell::setDisplayScale(double scale) {
    if (displayScale_ == scale) {
        return;
    }
    displayScale_ = scale;
    if (tile_) {
        tile_->setDisplayScale(scale);
    }
    if (hasAppeared_) {
        reloadWallpaper();
    }
    update();
}

void WorkspaceDesktopCanvasCell::applyFields() {
    if (isEmptyDesktop()) {
        delete tile_;
        tile_ = nullptr;
    } else {
        WorkspaceLayoutFileView::Fields tileFields;
        tileFields.binding = *fields_.binding;
        tileFields.iconSize = canvasCellTileIconSize;
        tileFields.isSelected = fields_.isLayoutSelected;
        tileFields.showInferredName = true;
        tileFields.select = fields_.selectLayout;
        const bool sameLayout = tile_ && tile_->fields().binding.id == fields_.binding->id;
        if (!sameLayout) {
            delete tile_;
            tile_ = new WorkspaceLayoutFileView(std::move(tileFields), this);
            tile_->setDisplayScale(displayScale_);
            tile_->setColorScheme(colorScheme_);
            tile_->show();
        } else {
            tile_->setFields(std::move(tileFields));
        }
        tile_->setLowGrayscale(fields_.isLowGrayscale);
        // Dragging and the menu belong to the editable canvas alone.
        auto* source = WorkspaceCanvasDragSource::of(tile_);
        if (fields_.dragContext) {
            if (source) {
                source->setContext(*fields_.dragContext);
            } else {
                new WorkspaceCanvasDragSource(tile_, fields_.binding->id, true, *fields_.dragContext);
            }
        } else if (source) {
            delete source;
            setWorkspaceCanvasFrameID(tile_, std::nullopt);
            tile_->setTakesPointer(false);
        }
    }
    // A change that does not come from the pointer (a drag starting, a layout arriving) shows or hides the add
    // button at once.
    if (const double shown = showsAddButton() ? 1 : 0; addButtonPresence_.target() != shown) {
        addButtonPresence_.jump(shown);
    }
    setWorkspaceCanvasFrameID(frameReporter_, fields_.desktopID && fields_.dragContext
                                        ? std::optional(WorkspaceCanvasFrameID::desktop(*fields_.desktopID))
                                        : std::nullopt);
    updateGeometry();
    placeChildren();
    update();
}

// MARK: Geometry

QRectF WorkspaceDesktopCanvasCell::stackRect() const { return QRectF(rect()).marginsRemoved(overhang()); }

QRectF WorkspaceDesktopCanvasCell::cardRect() const {
    const CGSize card = cardSize();
    const QRectF stack = stackRect();
    return {stack.left() + (stack.width() - card.width) / 2, stack.top(), card.width, card.height};
}

QRectF WorkspaceDesktopCanvasCell::labelRect() const {
    const QRectF card = cardRect();
    const QRectF stack = stackRect();
    return {stack.left(), card.bottom() + labelSpacing, stack.width(), canvasCellLabelHeight()};
}

QRectF WorkspaceDesktopCanvasCell::addButtonRect() const {
    const QPointF centre = cardRect().center();
    return {centre.x() - addButtonSide / 2, centre.y() - addButtonSide / 2, addButtonSide, addButtonSide};
}

QRectF WorkspaceDesktopCanvasCell::removeButtonRect() const {
    const QRectF card = cardRect();
    return {card.left() - 6, card.top() - 6, removeButtonSide, removeButtonSide};
}

QFont WorkspaceDesktopCanvasCell::labelFont() { return canvasCellFont(canvasCellLabelSize, QFont::Normal); }

QSize WorkspaceDesktopCanvasCell::sizeHint() const {
    const CGSize card = cardSize();
    // Never narrower than the label's text: a narrow card does not cut its name.
    const double label = QFontMetricsF(labelFont()).horizontalAdvance(QString::fromStdString(labelText()));
    const QMarginsF out = overhang();
    return {static_cast<int>(std::ceil(std::max(card.width, label) + out.left() + out.right())),
            static_cast<int>(std::ceil(card.height + labelSpacing + canvasCellLabelHeight() + out.top() + out.bottom()))};
}

QSize WorkspaceDesktopCanvasCell::minimumSizeHint() const { return sizeHint(); }

void WorkspaceDesktopCanvasCell::placeChildren() {
    frameReporter_->setGeometry(stackRect().toAlignedRect());
    if (!tile_) {
        return;
    }
    const QRectF card = cardRect();
    // Padding 7 above and below, at most 90 wide, centred on the card.
    const double tileWidth = std::min(card.width(), 90.0);
    const QRectF frame(card.center().x() - tileWidth / 2, card.top() + 7, tileWidth, card.height() - 14);
    tile_->setGeometry(frame.toAlignedRect());
}

void WorkspaceDesktopCanvasCell::resizeEvent(QResizeEvent*) { placeChildren(); }

// MARK: Pointer

void WorkspaceDesktopCanvasCell::setHovered(bool hovered) {
    if (isHovered_ != hovered) {
        isHovered_ = hovered;
        const double now = CACurrentMediaTime();
        // The add button fades in and out with the hover; the remove control on its own quicker spring.
        addButtonPresence_.animate(showsAddButton() ? 1 : 0, now, SwiftUI::Timing::of(hoverSpring));
        removeControlMotion_.animate(removeControlOpacity(), now, SwiftUI::Timing::of(removeControlSpring));
        if (!hovered) {
            setHoverAddButton(false);
        }
        hoverTicker_.update();
        update();
    }
}

void WorkspaceDesktopCanvasCell::setHoverAddButton(bool hovered) {
    if (hoverAddButton_ != hovered) {
        hoverAddButton_ = hovered;
        addButtonHover_.animate(addButtonOpacity(), CACurrentMediaTime(), SwiftUI::Timing::of(addButtonSpring));
        hoverTicker_.update();
        update();
    }
}

double WorkspaceDesktopCanvasCell::shownAddButtonOpacity() const {
    const double now = CACurrentMediaTime();
    return std::clamp(addButtonPresence_.value(now), 0.0, 1.0) * std::clamp(addButtonHover_.value(now), 0.0, 1.0);
}

double WorkspaceDesktopCanvasCell::shownRemoveControlOpacity() const {
    return std::clamp(removeControlMotion_.value(CACurrentMediaTime()), 0.0, 1.0);
}

bool WorkspaceDesktopCanvasCell::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::Enter:
        setHovered(true);
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        setHovered(false);
        break;
    case QEvent::HoverMove: {
        auto* hover = static_cast<QHoverEvent*>(event);
        setHovered(true);
        setHoverAddButton(showsAddButton() && addButtonRect().contains(hover->position()));
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void WorkspaceDesktopCanvasCell::mouseMoveEvent(QMouseEvent* event) {
    setHovered(true);
    setHoverAddButton(showsAddButton() && addButtonRect().contains(event->position()));
    QWidget::mouseMoveEvent(event);
}

void WorkspaceDesktopCanvasCell::mousePressEvent(QMouseEvent* event) {
    pressed_ = PressedControl::none;
    if (event->button() == Qt::LeftButton) {
        const QPointF point = event->position();
        if (hasRemoveControl() && isHovered_ && removeButtonRect().contains(point)) {
            pressed_ = PressedControl::removeButton;
        } else if (showsAddButton() && addButtonRect().contains(point)) {
            pressed_ = PressedControl::addButton;
        }
    }
    // The whole card takes the pointer, so clicks on it do not fall through to the strip.
    event->accept();
}

void WorkspaceDesktopCanvasCell::mouseReleaseEvent(QMouseEvent* event) {
    const auto pressed = std::exchange(pressed_, PressedControl::none);
    const QPointF point = event->position();
    event->accept();
    if (pressed == PressedControl::removeButton && removeButtonRect().contains(point)) {
        if (auto remove = fields_.remove) {
            remove();
        }
    } else if (pressed == PressedControl::addButton && addButtonRect().contains(point)) {
        if (auto addLayouts = fields_.addLayouts) {
            addLayouts();
        }
    }
}

std::shared_ptr<WorkspaceLayoutContextMenu> WorkspaceDesktopCanvasCell::contextMenu() const {
    if (!tile_ || !fields_.dragContext || !fields_.profile || !fields_.binding) {
        return nullptr;
    }
    return std::make_shared<WorkspaceLayoutContextMenu>(*fields_.profile, std::set<Foundation::UUID>{fields_.binding->id},
                                                        fields_.updateLayout);
}

void WorkspaceDesktopCanvasCell::contextMenuEvent(QContextMenuEvent* event) {
    auto menu = contextMenu();
    if (!menu || !tile_->geometry().contains(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    WorkspaceLayoutMenuPresenter::popUp(this, menu, event->globalPos());
}

// MARK: Flash

void WorkspaceDesktopCanvasCell::startFlash() {
    flashStart_ = Concurrency::ContinuousClock::now();
    flashPeak_ = fields_.flashTrigger.has_value();
    if (tile_) {
        tile_->setFlashValue(flashValue());
    }
    scheduleFlashFrame();
}

void WorkspaceDesktopCanvasCell::scheduleFlashFrame() {
    if (flashFrameScheduled_ || !flashStart_) {
        return;
    }
    flashFrameScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    Foundation::DispatchQueue::main().asyncAfter(
        Concurrency::ContinuousClock::now() + Concurrency::seconds(canvasCellFlashFrameInterval), [this, alive] {
            auto living = alive.lock();
            if (!living || !*living) {
                return;
            }
            flashFrameScheduled_ = false;
            if (tile_) {
                tile_->setFlashValue(flashValue());
            }
            if (flashStart_ &&
                Concurrency::toSeconds(Concurrency::ContinuousClock::now() - *flashStart_) < flashDuration) {
                scheduleFlashFrame();
            } else {
                flashStart_.reset();
                if (tile_) {
                    tile_->setFlashValue(0);
                }
            }
        });
}

// MARK: Picture

void WorkspaceDesktopCanvasCell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!hasAppeared_) {
        hasAppeared_ = true;
        reloadWallpaper();
    }
}

void WorkspaceDesktopCanvasCell::reloadWallpaper() {
    const CGSize card = cardSize();
    const CGSize target = CGSizeMake(card.width * displayScale_, card.height * displayScale_);
    const bool dark = colorScheme_ == SwiftUI::ColorScheme::dark;
    const bool portrait = fields_.displaySize.height > fields_.displaySize.width;
    std::shared_ptr<NSScreen> screen;
    if (fields_.displayIdentifier) {
        for (const auto& candidate : NSScreen::screens()) {
            if (WindowTools::displayIdentifier(*candidate) == *fields_.displayIdentifier) {
                screen = candidate;
                break;
            }
        }
    }
    if (screen) {
        const auto space = WindowTools::currentDisplaySpace(*screen);
        const std::optional<std::string> spaceKey = space ? std::optional(space->rawUUID) : std::nullopt;
        if (auto info = WorkspaceWallpaper::current(*fields_.displayIdentifier, spaceKey, target, dark, portrait)) {
            if (auto image = WorkspaceWallpaper::thumbnail(*info)) {
                wallpaper_ = std::move(image);
                defaultWallpaper_.reset();
                update();
                return;
            }
        }
    }
    wallpaper_.reset();
    if (!defaultWallpaper_) {
        const auto url = WorkspaceWallpaper::defaultDesktopURL();
        if (url.isFileURL() && Foundation::FileManager::defaultManager().fileExists(url) && target.width > 0 &&
            target.height > 0) {
            defaultWallpaper_ = WorkspaceWallpaper::thumbnail(
                WallpaperInfo{url, target, dark, portrait, WallpaperInfo::Appearance::automatic});
        }
    }
    update();
}

QImage WorkspaceDesktopCanvasCell::pictureImage() const {
    const auto& image = wallpaper_ ? wallpaper_ : defaultWallpaper_;
    if (!image) {
        return {};
    }
    const auto cgImage = image->CGImageForProposedRect(nullptr, nullptr, {});
    return cgImage ? CoreGraphicsBridge::qImage(*cgImage) : QImage();
}

// MARK: Drawing

void WorkspaceDesktopCanvasCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = cardRect();
    const double fade = fields_.isLowGrayscale ? 0.7 : 1;

    // The picture fills the card, keeping its aspect ratio, clipped to the card.
    QImage picture = pictureImage();
    if (!picture.isNull()) {
        if (fields_.isLowGrayscale) {
            picture = canvasCellGrayscale(std::move(picture));
        }
        const double scale = std::max(card.width() / picture.width(), card.height() / picture.height());
        const QSizeF drawn(picture.width() * scale, picture.height() * scale);
        const QRectF target(card.center().x() - drawn.width() / 2, card.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        painter.save();
        painter.setClipRect(card);
        painter.setOpacity(fade);
        painter.drawImage(target, picture);
        painter.restore();
    }

    // The add button: white symbol, not greyed.
    if (const double opacity = shownAddButtonOpacity(); opacity > 0) {
        const QRectF button = addButtonRect().adjusted(8, 8, -8, -8);
        const QImage symbol = SwiftUI::symbolImage("square.badge.plus", button.height(),
                                                   SwiftUI::FontWeight::regular, Qt::white, displayScale_);
        painter.save();
        painter.setOpacity(opacity);
        if (!symbol.isNull()) {
            const QSizeF size = symbol.deviceIndependentSize().scaled(button.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(button.center().x() - size.width() / 2, button.center().y() - size.height() / 2,
                                     size.width(), size.height()),
                              symbol);
        }
        painter.restore();
    }

    if (showsRing()) {
        QPainterPath ring;
        const QRectF outer = card.adjusted(-2, -2, 2, 2);
        // Stroked inside its edge.
        ring.addRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), 3.5, 3.5);
        painter.setPen(QPen(selectionRingColor(), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ring);
    }

    if (const double opacity = shownRemoveControlOpacity(); hasRemoveControl() && opacity > 0) {
        const QRectF control = removeButtonRect();
        painter.save();
        painter.setOpacity(opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(control);
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.15), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(control.adjusted(0.5, 0.5, -0.5, -0.5));
        const QImage mark =
            SwiftUI::symbolImage("xmark", 10, SwiftUI::FontWeight::bold, Qt::black, displayScale_);
        if (!mark.isNull()) {
            const QSizeF size = mark.deviceIndependentSize();
            painter.setOpacity(opacity * 0.72);
            painter.drawImage(QRectF(control.center().x() - size.width() / 2, control.center().y() - size.height() / 2,
                                     size.width(), size.height()),
                              mark);
        }
        painter.restore();
    }

    // The label, greyed with the card.
    painter.save();
    painter.setOpacity(fade);
    painter.setFont(labelFont());
    QColor labelColor = colorScheme_ == SwiftUI::ColorScheme::dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
    if (fields_.isLowGrayscale) {
        const int gray = qGray(labelColor.rgb());
        labelColor = QColor(gray, gray, gray, labelColor.alpha());
    }
    painter.setPen(labelColor);
    painter.drawText(labelRect(), Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(labelText()));
    painter.restore();
}

} // namespace Workspace
