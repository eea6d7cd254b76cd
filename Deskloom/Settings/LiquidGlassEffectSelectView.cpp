#include "Deskloom/Settings/LiquidGlassEffectSelectView.hpp"

#include "Deskloom/Settings/ColorPickerButton.hpp"
#include "Deskloom/Settings/SettingsForm.hpp"
#include "Deskloom/Settings/VariantSlider.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/AppKit/NSWorkspace+DesktopPictures.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/ImageIO/CGImageSource+Metadata.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Utils/Images/CGImageSource+Downsampling.hpp"
#include "Utils/Views/GlassBackgroundView.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Deskloom {

using GlassEditorScheme = SwiftUI::ColorScheme;


namespace {

constexpr std::optional<GlassEditorScheme> glassEditorSchemeOptions[3] = {std::nullopt, GlassEditorScheme::light,
                                                                    GlassEditorScheme::dark};
constexpr const char* glassEditorSchemeSymbols[3] = {"circle.lefthalf.filled", "sun.max", "moon"};

// The accent colour at 0.2: the tint "Color" starts with.
SwiftUI::Color glassEditorDefaultTint() { return SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 0, 122.0 / 255, 1, 0.2); }

QColor glassEditorMix(const QColor& light, const QColor& dark, double darkness) {
    const auto mix = [darkness](double from, double to) { return from + (to - from) * darkness; };
    return QColor::fromRgbF(mix(light.redF(), dark.redF()), mix(light.greenF(), dark.greenF()),
                            mix(light.blueF(), dark.blueF()), mix(light.alphaF(), dark.alphaF()));
}

// The capsule of the scheme options with the selection indicator behind them. Its colours go from the light
// scheme's to the dark one's as the editor's darkness moves.
class GlassEditorSchemeSelector final : public QWidget {
public:
    GlassEditorSchemeSelector(const LiquidGlassEffectSelectView& editor, QWidget* parent)
        : QWidget(parent), editor_(editor) {
        setFixedSize(28 * 3 + 4 * 2 + 6, 28 + 6);
    }

    // Off while the controls are pictured for a cross-fade: the capsule's colours move on their own.
    bool drawsCapsule = true;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!drawsCapsule) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double darkness = editor_.shownDarkness();
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, glassEditorMix(QColor(255, 255, 255, 120), QColor(60, 60, 60, 150), darkness));
        QRectF indicator(3 + editor_.shownIndicatorOffset(), 3, 28, 28);
        painter.setBrush(glassEditorMix(QColor(255, 255, 255), QColor::fromRgbF(0.05, 0.05, 0.05), darkness));
        painter.setPen(QPen(glassEditorMix(QColor::fromRgbF(1, 1, 1, 0.7), QColor::fromRgbF(1, 1, 1, 0.12), darkness),
                            0.5));
        painter.drawEllipse(indicator.adjusted(0.25, 0.25, -0.25, -0.25));
    }

private:
    const LiquidGlassEffectSelectView& editor_;
};

} // namespace

// The controls as they were drawn in the previous scheme, fading out over the new ones.
class GlassEditorSchemeFade final : public QWidget {
public:
    explicit GlassEditorSchemeFade(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    QPixmap picture;
    double opacity = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture.isNull() || !(opacity > 0)) {
            return;
        }
        QPainter painter(this);
        painter.setOpacity(std::min(opacity, 1.0));
        painter.drawPixmap(QPointF(0, 0), picture);
    }
};

namespace {

} // namespace

LiquidGlassEffectSelectView::LiquidGlassEffectSelectView(SwiftUI::Binding<Utils::LiquidGlassStyle> style, QWidget* parent)
    : NSView(parent), style_(std::move(style)),
      presence_(*this, [this] { handleAppear(); }, [this] { handleDisappear(); }),
      schemeFrames_([this](double now) { return isSchemeMoving(now); }, [this] { showSchemeFrame(); }) {
    updatingStyle_ = style_.get();
    cardStyle_ = updatingStyle_;
    if (auto screen = NSScreen::mainScreen()) {
        displayScale_ = screen->backingScaleFactor();
    }
    setMinimumHeight(static_cast<int>(controlsHeight + 2 * cardPadding + 2 * backdropPadding));
    setMaximumHeight(minimumHeight());
    card_ = new QWidget(this);
    buildControls();
    rebuildCard();

    auto reloadOn = [this](const Foundation::Notification&) { loadWallpaper(); };
    auto& center = Foundation::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(NSApplicationDidBecomeActiveNotification, nullptr, reloadOn));
    observers_.push_back(center.addObserver(NSApplicationDidChangeScreenParametersNotification, nullptr, reloadOn));
    workspaceObserver_ = NSWorkspace::sharedWorkspace().notificationCenter().addObserver(
        NSWorkspaceActiveSpaceDidChangeNotification, nullptr, reloadOn);
}

LiquidGlassEffectSelectView::~LiquidGlassEffectSelectView() {
    *alive_ = false;
    presence_.leave();
    for (const auto& token : observers_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(token);
    }
    if (workspaceObserver_) {
        NSWorkspace::sharedWorkspace().notificationCenter().removeObserver(*workspaceObserver_);
    }
}

// MARK: - Working copy and commit

void LiquidGlassEffectSelectView::setUpdatingStyle(const Utils::LiquidGlassStyle& style) {
    if (style == updatingStyle_) {
        return;
    }
    updatingStyle_ = style;
    reloadControls();
    styleChanges_.send(updatingStyle_);
}

void LiquidGlassEffectSelectView::commitStyle(const Utils::LiquidGlassStyle& value) {
    if (value == updatingStyle_ && value != style_.get()) {
        style_.set(value);
        styleDidChange();
    }
}

void LiquidGlassEffectSelectView::styleDidChange() {
    auto committed = style_.get();
    if (committed != cardStyle_) {
        cardStyle_ = committed;
        rebuildCard();
    }
    if (committed != updatingStyle_) {
        // An outside write replaces the working copy (and is not sent again for a commit).
        updatingStyle_ = committed;
        reloadControls();
    }
}

void LiquidGlassEffectSelectView::handleAppear() {
    loadWallpaper();
    std::weak_ptr<bool> alive = alive_;
    styleSubscription_ = styleChanges_.debounce(Concurrency::milliseconds(commitDelayMilliseconds),
                                                Combine::ExecutorScheduler::global())
                             .receiveOn(Combine::ExecutorScheduler::mainActor())
                             .sink([this, alive](const Utils::LiquidGlassStyle& value) {
                                 if (auto held = alive.lock(); held && *held) {
                                     commitStyle(value);
                                 }
                             });
}

void LiquidGlassEffectSelectView::handleDisappear() {
    styleSubscription_.reset();
    if (style_.get() != updatingStyle_) {
        style_.set(updatingStyle_);
        if (*alive_) {
            styleDidChange();
        }
    }
}

// MARK: - Controls

std::optional<GlassEditorScheme> LiquidGlassEffectSelectView::selectedScheme() const { return updatingStyle_.colorScheme(); }

GlassEditorScheme LiquidGlassEffectSelectView::effectiveScheme() const {
    auto selected = selectedScheme();
    return selected ? *selected : hostScheme();
}

GlassEditorScheme LiquidGlassEffectSelectView::hostScheme() const { return SwiftUI::environment(*this).colorScheme; }

double LiquidGlassEffectSelectView::shownIndicatorOffset() const { return indicatorOffset_.value(CACurrentMediaTime()); }

double LiquidGlassEffectSelectView::shownDarkness() const { return darkness_.value(CACurrentMediaTime()); }

double LiquidGlassEffectSelectView::schemeFadeOpacity() const {
    return schemeFade_ && schemeFade_->isVisible() ? schemeFade_->opacity : 0;
}

bool LiquidGlassEffectSelectView::isSchemeMoving(double now) const {
    return indicatorOffset_.isMoving(now) || darkness_.isMoving(now);
}

void LiquidGlassEffectSelectView::showSchemeFrame() {
    const double now = CACurrentMediaTime();
    if (schemeFade_) {
        // The old picture goes as the darkness reaches its target.
        const double travelled = std::abs(darkness_.target() - darkness_.value(now));
        schemeFade_->opacity = darkness_.isMoving(now) ? travelled : 0;
        if (schemeFade_->opacity > 0) {
            schemeFade_->update();
        } else {
            schemeFade_->hide();
            schemeFade_->picture = QPixmap();
        }
    }
    schemeSelector_->update();
}

void LiquidGlassEffectSelectView::pictureControlsForFade() {
    if (!schemeFade_ || !isVisible() || controls_->size().isEmpty()) {
        return;
    }
    const double ratio = 2;
    QPixmap picture(controls_->size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    auto* selector = static_cast<GlassEditorSchemeSelector*>(schemeSelector_);
    selector->drawsCapsule = false;
    controls_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    selector->drawsCapsule = true;
    schemeFade_->picture = picture;
    schemeFade_->setGeometry(controls_->geometry());
    schemeFade_->opacity = 1;
    schemeFade_->show();
    schemeFade_->raise();
}

double LiquidGlassEffectSelectView::indicatorOffset(std::optional<GlassEditorScheme> scheme) {
    if (!scheme) {
        return 0;
    }
    return *scheme == GlassEditorScheme::light ? 32 : 64;
}

void LiquidGlassEffectSelectView::selectScheme(std::optional<GlassEditorScheme> scheme) {
    auto style = updatingStyle_;
    style.setColorScheme(scheme);
    setUpdatingStyle(style);
}

void LiquidGlassEffectSelectView::setColorEnabled(bool on) {
    auto style = updatingStyle_;
    if (on) {
        style.tintColor = style.tintColor ? style.tintColor : std::optional(glassEditorDefaultTint());
    } else {
        style.tintColor.reset();
    }
    setUpdatingStyle(style);
}

void LiquidGlassEffectSelectView::setShowSliderThumb(bool show) {
    if (*showSliderThumb_ == show) {
        return;
    }
    *showSliderThumb_ = show;
    slider_->reload();
}

QToolButton* LiquidGlassEffectSelectView::schemeButton(std::optional<GlassEditorScheme> scheme) const {
    for (int index = 0; index < 3; ++index) {
        if (glassEditorSchemeOptions[index] == scheme) {
            return schemeButtons_[index];
        }
    }
    return nullptr;
}

void LiquidGlassEffectSelectView::buildControls() {
    controls_ = new QWidget(card_);
    controls_->setAttribute(Qt::WA_Hover);
    controls_->installEventFilter(this);
    auto* stack = new QVBoxLayout(controls_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    auto* top = new QHBoxLayout;
    schemeSelector_ = new GlassEditorSchemeSelector(*this, controls_);
    auto* options = new QHBoxLayout(schemeSelector_);
    options->setContentsMargins(3, 3, 3, 3);
    options->setSpacing(4);
    for (int index = 0; index < 3; ++index) {
        auto* button = new QToolButton(schemeSelector_);
        button->setFixedSize(28, 28);
        button->setAutoRaise(true);
        button->setIconSize(QSize(15, 15));
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        QObject::connect(button, &QToolButton::clicked, this,
                         [this, index] { selectScheme(glassEditorSchemeOptions[index]); });
        options->addWidget(button);
        schemeButtons_[index] = button;
    }
    top->addWidget(schemeSelector_);
    top->addStretch(1);
    auto* tint = new QHBoxLayout;
    colorToggle_ = new QCheckBox(QString::fromStdString(Foundation::localizedString("Color")), controls_);
    QFont font = colorToggle_->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    colorToggle_->setFont(font);
    QObject::connect(colorToggle_, &QCheckBox::toggled, this, [this](bool on) { setColorEnabled(on); });
    swatch_ = new ColorPickerButton(
        SwiftUI::Binding<NSColor>(
            [this] { return updatingStyle_.tintColor ? updatingStyle_.tintColor->nsColor() : NSColor::clearColor(); },
            [this](NSColor colour) {
                auto style = updatingStyle_;
                style.tintColor = SwiftUI::Color(colour);
                setUpdatingStyle(style);
            }),
        22, controls_);
    tint->addWidget(colorToggle_);
    tint->addWidget(swatch_);
    top->addLayout(tint);
    stack->addLayout(top);
    stack->addStretch(1);
    schemeFade_ = new GlassEditorSchemeFade(card_);
    slider_ = new VariantSlider(SwiftUI::Binding<Utils::LiquidGlassStyle>([this] { return updatingStyle_; },
                                                                   [this](Utils::LiquidGlassStyle style) { setUpdatingStyle(style); }),
                                SwiftUI::Binding<bool>::stored(showSliderThumb_), controls_);
    stack->addWidget(slider_);
    reloadControls();
}

void LiquidGlassEffectSelectView::reloadControls() {
    auto selected = selectedScheme();
    auto effective = effectiveScheme();
    bool dark = effective == GlassEditorScheme::dark;
    // A change of the selected scheme animates: the indicator slides to its option, and the controls go over to
    // the new effective scheme with the default animation. Anything else (the first showing, the host's
    // appearance) shows the new state at once.
    const double now = CACurrentMediaTime();
    const bool selectionChanged = shownSelection_.has_value() && *shownSelection_ != selected;
    const bool schemeChanged = lastEffectiveScheme_.has_value() && *lastEffectiveScheme_ != effective;
    if (selectionChanged) {
        indicatorOffset_.animate(indicatorOffset(selected), now, SwiftUI::Timing::of(indicatorCurve));
        if (schemeChanged) {
            pictureControlsForFade();
            darkness_.animate(dark ? 1 : 0, now, SwiftUI::Timing::of(schemeCurve));
        }
    } else {
        indicatorOffset_.jump(indicatorOffset(selected));
        if (schemeChanged || !lastEffectiveScheme_) {
            darkness_.jump(dark ? 1 : 0);
        }
    }
    shownSelection_ = selected;
    lastEffectiveScheme_ = effective;
    // The card and its controls are drawn in the effective scheme.
    SwiftUI::setEnvironmentValue(*card_, SwiftUI::colorSchemeEnvironmentKey, QVariant(static_cast<int>(effective)));
    for (int index = 0; index < 3; ++index) {
        bool primary = glassEditorSchemeOptions[index] == selected;
        SwiftUI::setSymbol(
            *schemeButtons_[index],
            SwiftUI::Image::systemName(glassEditorSchemeSymbols[index])
                .font(15, SwiftUI::FontWeight::medium)
                .foregroundStyle({primary ? SwiftUI::Color::primary() : SwiftUI::Color::secondary()}),
            15);
        schemeButtons_[index]->setProperty("primary", primary);
    }
    {
        QSignalBlocker blocker(colorToggle_);
        colorToggle_->setChecked(updatingStyle_.tintColor.has_value());
    }
    QPalette palette = controls_->palette();
    palette.setColor(QPalette::WindowText, dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217));
    palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
    controls_->setPalette(palette);
    swatch_->setEnabled(updatingStyle_.tintColor.has_value());
    swatch_->refresh();
    slider_->reload();
    schemeSelector_->update();
    schemeFrames_.update();
}

void LiquidGlassEffectSelectView::rebuildCard() {
    if (cardGlass_) {
        cardGlass_->hide();
        cardGlass_->deleteLater();
    }
    cardGlass_ = new QWidget(card_);
    cardGlass_->setAttribute(Qt::WA_TransparentForMouseEvents);
    cardGlass_->setGeometry(QRect(QPoint(0, 0), card_->size()));
    Utils::glassBackground(cardGlass_, cardStyle_, cardCornerRadius, true);
    cardGlass_->show();
    cardGlass_->lower();
    controls_->raise();
}

// MARK: - Hover

bool LiquidGlassEffectSelectView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == controls_) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter) {
            setShowSliderThumb(true);
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) {
            // Written only when it is on.
            if (showSliderThumb()) {
                setShowSliderThumb(false);
            }
        }
    }
    return NSView::eventFilter(watched, event);
}

// MARK: - Wallpaper

std::optional<LiquidGlassEffectSelectView::WallpaperRequest>
LiquidGlassEffectSelectView::wallpaperRequest(double pixelWidth, double pixelHeight, std::int64_t orientation,
                                              CGSize previewSize, double displayScale) {
    if (!(previewSize.width > 0) || !(previewSize.height > 0) || !(pixelWidth > 0) || !(pixelHeight > 0)) {
        return std::nullopt;
    }
    WallpaperRequest request;
    // Orientations 5 to 8 turn the picture by a quarter.
    bool turned = orientation >= 5 && orientation <= 8;
    request.width = turned ? pixelHeight : pixelWidth;
    request.height = turned ? pixelWidth : pixelHeight;
    request.scale = std::min(std::max(displayScale * previewSize.height / request.height,
                                      displayScale * previewSize.width / request.width),
                             1.0);
    request.pixelWidth = static_cast<std::size_t>(std::ceil(request.width * request.scale));
    request.pixelHeight = static_cast<std::size_t>(std::ceil(request.height * request.scale));
    return request;
}

std::shared_ptr<NSImage>
LiquidGlassEffectSelectView::loadWallpaperImage(const std::vector<std::shared_ptr<NSScreen>>& screens,
                                                CGSize previewSize, double displayScale) {
    for (const auto& screen : screens) {
        auto url = NSWorkspaceDesktopImageURLForScreen(NSWorkspace::sharedWorkspace(), *screen);
        if (!url) {
            continue;
        }
        auto source = CGImageSourceCreateWithURL(
            *url, CFValueCreate(CFValue::Dictionary{{kCGImageSourceShouldCache, CFValue(false)}}));
        if (!source) {
            continue;
        }
        auto index = CGImageSourceGetPrimaryImageIndex(source);
        auto properties = CGImageSourceCopyPropertiesAtIndex(source, index, nullptr);
        if (!properties) {
            continue;
        }
        auto number = [&](const char* key) -> std::optional<double> {
            const auto* found = properties->valueForKey(key);
            if (found == nullptr) {
                return std::nullopt;
            }
            if (auto integer = found->int64Value()) {
                return static_cast<double>(*integer);
            }
            return found->doubleValue();
        };
        auto width = number(kCGImagePropertyPixelWidth);
        auto height = number(kCGImagePropertyPixelHeight);
        if (!width || !height || !(*width > 0) || !(*height > 0)) {
            continue;
        }
        auto orientation = number(kCGImagePropertyOrientation);
        auto request = wallpaperRequest(*width, *height, orientation ? static_cast<std::int64_t>(*orientation) : 1,
                                        previewSize, displayScale);
        if (!request) {
            continue;
        }
        auto image = Utils::downsampledImage(
            source, static_cast<std::ptrdiff_t>(index),
            CGSizeMake(static_cast<double>(request->pixelWidth), static_cast<double>(request->pixelHeight)));
        if (!image) {
            continue;
        }
        return NSImage::initWithCGImage(image, NSSize{static_cast<double>(image->width()) / displayScale,
                                                      static_cast<double>(image->height()) / displayScale});
    }
    return nullptr;
}

void LiquidGlassEffectSelectView::loadWallpaper() {
    if (!(previewSize_.width > 0) || !(previewSize_.height > 0)) {
        return;
    }
    ++wallpaperLoads_;
    wallpaper_ = loadWallpaperImage(NSScreen::screens(), previewSize_, displayScale_);
    update();
}

// MARK: - Drawing and geometry

void LiquidGlassEffectSelectView::layoutLayers() {
    QRect cardRect = rect().adjusted(static_cast<int>(backdropPadding), static_cast<int>(backdropPadding),
                                     -static_cast<int>(backdropPadding), -static_cast<int>(backdropPadding));
    card_->setGeometry(cardRect);
    if (cardGlass_) {
        cardGlass_->setGeometry(QRect(QPoint(0, 0), cardRect.size()));
    }
    controls_->setGeometry(QRect(QPoint(0, 0), cardRect.size())
                               .adjusted(static_cast<int>(cardPadding), static_cast<int>(cardPadding),
                                         -static_cast<int>(cardPadding), -static_cast<int>(cardPadding)));
}

void LiquidGlassEffectSelectView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    layoutLayers();
    CGSize size = CGSizeMake(width(), height());
    if (size.width != previewSize_.width || size.height != previewSize_.height) {
        previewSize_ = size;
        loadWallpaper();
    }
}

void LiquidGlassEffectSelectView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(clip);
    bool dark = hostScheme() == GlassEditorScheme::dark;
    painter.fillRect(rect(), dark ? QColor(36, 36, 36) : QColor(236, 236, 236));
    if (!wallpaper_) {
        return;
    }
    auto cgImage = wallpaper_->CGImageForProposedRect(nullptr, nullptr, {});
    if (!cgImage) {
        return;
    }
    QImage picture = CoreGraphicsBridge::qImage(*cgImage);
    // Scaled to fill: the aspect ratio kept, the overflow cut.
    auto size = wallpaper_->size();
    double scale = std::max(width() / size.width, height() / size.height);
    QSizeF drawn(size.width * scale, size.height * scale);
    QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    painter.drawImage(target, picture);
}

void LiquidGlassEffectSelectView::changeEvent(QEvent* event) {
    NSView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        auto scheme = hostScheme();
        if (lastHostScheme_ != scheme) {
            lastHostScheme_ = scheme;
            reloadControls();
            loadWallpaper();
        }
    }
}

// MARK: - Screen presence

void LiquidGlassEffectSelectView::viewDidMoveToWindow() {
    if (auto window = nsWindow(); window && window->screen()) {
        double scale = window->screen()->backingScaleFactor();
        if (scale != displayScale_) {
            displayScale_ = scale;
            loadWallpaper();
        }
    }
    lastHostScheme_ = hostScheme();
    reloadControls();
    presence_.reevaluate();
}

} // namespace Deskloom
