/*
 * Builds, paints and moves the card that asks the user to drag the application into the list in
 * System Settings. The controller makes the panel, has the content view lay out its back button
 * and drag row, then installs that view; the views paint themselves with colours looked up for the
 * current appearance. Pressing the row starts a drag whose file URL is written when the pasteboard
 * asks for it. A showing either puts the panel in place at once or flies it there, stepped by a
 * display link that hiding, closing and a new showing cancel.
 */
#include "Grantly/Views/OverlayWindowController.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/Views/NSVisualEffectView.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/CoreGraphics/Types/CGColorSpace.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace Grantly {

namespace {

constexpr std::string_view grantlyBundleName = "Grantly_Grantly.bundle";
// Serves both as the lookup key and as the English text, so a changed wording no longer matches
// translations stored under the old one. The numbered placeholders let a translation name the pane
// before the application.
constexpr std::string_view instructionKey = "Drag %1$@ to the list above to allow %2$@";

// A view outside a window, such as a drag row still under construction, falls back to the
// application's appearance. With no appearance at all the answer is light.
bool overlayIsDark(const QWidget& view) {
    auto window = WidgetWindowContent::windowOfWidget(&view);
    auto appearance = window ? window->effectiveAppearance() : NSApplication::shared().effectiveAppearance();
    return appearance &&
           appearance->bestMatchFromAppearancesWithNames({NSAppearanceNameDarkAqua, NSAppearanceNameAqua}) ==
               NSAppearanceNameDarkAqua;
}

// Components are fractions from 0 to 1, so 8-bit values are divided by 255 first: 236 becomes
// about 0.925.
QColor overlayColor(double red, double green, double blue, double alpha) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(alpha));
}

// The label colour (black or white) at an alpha of its own.
QColor overlayLabel(bool dark, double alpha) { return dark ? overlayColor(1, 1, 1, alpha) : overlayColor(0, 0, 0, alpha); }

// Draws a symbol or picture tinted with `colour` (or as it is when `colour` is invalid), fitted into `rect`.
void paintOverlayImage(QPainter& painter, const std::shared_ptr<NSImage>& image, const QRectF& rect, QColor colour) {
    if (!image) {
        return;
    }
    // Proposes twice the drawn size, 56 by 56 for the 28-point arrow, to have pixels to spare on a
    // high-density display.
    NSRect proposed = CGRectMake(0, 0, rect.width() * 2, rect.height() * 2);
    auto cgImage = image->CGImageForProposedRect(&proposed, nullptr, {});
    if (!cgImage) {
        return;
    }
    QImage picture = CoreGraphicsBridge::qImage(*cgImage).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (colour.isValid()) {
        // SourceIn keeps the picture's alpha and replaces its colour, so a symbol's shape survives
        // the fill. The painter's scope ends before the picture is drawn below, as a QImage should
        // not be read while it is still being painted on.
        QPainter tint(&picture);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(picture.rect(), colour);
    }
    // Shrinks or grows the picture until one side fits, then centres it: a 56 by 28 picture in a
    // 28 by 28 rectangle is drawn 28 by 14, with 7 points free above and below.
    QSizeF fitted = QSizeF(picture.size()).scaled(rect.size(), Qt::KeepAspectRatio);
    QRectF target(rect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.drawImage(target, picture);
}

QFont overlayFont(double points, QFont::Weight weight) {
    QFont font;
    // A pixel size keeps the text in step with the card's fixed coordinates, where a point size
    // would vary with the screen's DPI. Any fraction is cut off.
    font.setPixelSize(static_cast<int>(points));
    font.setWeight(weight);
    return font;
}

// The back button: the chevron alone, no border.
class OverlayBackButton final : public NSView {
public:
    OverlayBackButton(std::function<void()> action, QWidget* parent) : NSView(parent), action_(std::move(action)) {
        setObjectName(QStringLiteral("backButton"));
        // The button shows only a symbol, so assistive tools need the name spelled out.
        setAccessibleName(QStringLiteral("Back"));
        image_ = NSImage::imageWithSystemSymbolName("chevron.left", std::string("Back"));
    }

protected:
    // Accepting the press keeps it from passing on to the parent and makes this view receive the
    // matching release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The click counts on release, and only inside the button: dragging off it before letting
        // go cancels.
        if (rect().contains(event->position().toPoint()) && action_) {
            action_();
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintOverlayImage(painter, image_, QRectF(rect()), OverlayCardLook::forAppearance(overlayIsDark(*this)).backSymbol);
    }

private:
    std::function<void()> action_;
    std::shared_ptr<NSImage> image_;
};

// A picture that fills its view, scaled proportionally.
class OverlayImageView final : public NSView {
public:
    OverlayImageView(std::shared_ptr<NSImage> image, QWidget* parent) : NSView(parent), image_(std::move(image)) {
        // Lets a press on the icon fall through to the drag row, which starts the drag.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // An invalid colour means no tint, so the icon keeps its own colours.
        paintOverlayImage(painter, image_, QRectF(rect()), QColor());
    }

private:
    std::shared_ptr<NSImage> image_;
};

// The display name, one line.
class OverlayRowLabel final : public NSView {
public:
    OverlayRowLabel(QString text, QWidget* parent) : NSView(parent), text_(std::move(text)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString& text() const { return text_; }
    // Shared by painting and by the row's resizeEvent, which measures the name with it; a
    // different font in either place would cut the name short or leave a gap.
    static QFont font() { return overlayFont(15, QFont::DemiBold); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(overlayLabel(overlayIsDark(*this), 0.82));
        QFontMetricsF metrics(font());
        painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
};

} // namespace

// MARK: - Looks

OverlayCardLook OverlayCardLook::forAppearance(bool dark) {
    // Only the arrow has the same colour in both appearances. The tint stays partly transparent
    // because it is painted over the material, not instead of it.
    OverlayCardLook look;
    look.material = NSVisualEffectView::fillColor(NSVisualEffectMaterial::popover, dark, true);
    look.tint = dark ? overlayColor(50 / 255.0, 50 / 255.0, 50 / 255.0, 0.78) : overlayColor(236 / 255.0, 236 / 255.0, 236 / 255.0, 0.78);
    look.border = overlayLabel(dark, 0.18);
    look.backHolder = dark ? overlayColor(30 / 255.0, 30 / 255.0, 30 / 255.0, 0.95) : overlayColor(1, 1, 1, 0.95);
    look.backSymbol = overlayLabel(dark, 0.72);
    look.arrow = overlayColor(0.15, 0.54, 0.98, 1);
    look.instruction = overlayLabel(dark, 0.82);
    return look;
}

DragRowLook DragRowLook::forAppearance(bool dark) {
    if (dark) {
        return {overlayColor(1, 1, 1, 0.06), overlayColor(1, 1, 1, 0.08)};
    }
    return {overlayColor(1, 1, 1, 0.65), overlayColor(0.87451, 0.866667, 0.862745, 1)};
}

// MARK: - Instruction

std::optional<Foundation::Bundle> grantlyResourceBundle() {
    // The places are tried in order and the first one holding the bundle wins. A main bundle
    // without a resource folder simply contributes one place fewer.
    const auto& main = Foundation::Bundle::main();
    std::vector<Foundation::URL> places;
    if (auto resources = main.resourceURL()) {
        places.push_back(*resources);
    }
    // The assistant's code is linked into the application, so the bundle holding it is the main bundle; its own
    // folder is the last place looked in.
    places.push_back(main.bundleURL());
    for (const auto& place : places) {
        if (auto bundle = Foundation::Bundle::atURL(place.appendingPathComponent(grantlyBundleName, true))) {
            return bundle;
        }
    }
    return std::nullopt;
}

// The bundle is searched for on every call; buildLayout calls this once per card and keeps the
// result.
std::string instructionText(const GrantlyHostApp& hostApp, GrantlyPanel panel) {
    return instructionText(hostApp, panel, grantlyResourceBundle());
}

std::string instructionText(const GrantlyHostApp& hostApp, GrantlyPanel panel,
                            const std::optional<Foundation::Bundle>& resources) {
    // The order of the arguments matches the numbered placeholders: a name of "Loom" and the
    // accessibility pane give "Drag Loom to the list above to allow Accessibility".
    auto name = hostApp.displayName;
    auto pane = title(panel);
    if (resources) {
        return Foundation::localizedFormat(instructionKey, {name, pane}, *resources);
    }
    // Without the bundle the text cannot be localised: the English one serves.
    return Foundation::stringWithFormat(instructionKey, {name, pane});
}

// MARK: - AppDragSourceView

AppDragSourceView::AppDragSourceView(GrantlyHostApp hostApp, QWidget* parent)
    : NSView(parent), hostApp_(std::move(hostApp)) {
    setObjectName(QStringLiteral("dragRow"));
    // The child views are held as plain pointers because their Qt parents delete them. The row is
    // a child of its own so that it can be hidden during a drag while this view, the drag's
    // source, stays in place.
    rowView_ = new NSView(this);
    rowView_->setObjectName(QStringLiteral("row"));
    rowView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowView_->layer()->setCornerRadius(7);
    rowView_->layer()->setBorderWidth(1);
    iconChrome_ = new NSView(rowView_);
    iconChrome_->setObjectName(QStringLiteral("iconChrome"));
    iconChrome_->layer()->setBackgroundColor(CAColor{1, 1, 1, 0.9});
    iconChrome_->layer()->setCornerRadius(6);
    // The zero is provisional: resizeEvent centres the icon's frame vertically.
    iconChrome_->setGeometry(10, 0, 26, 26);
    iconView_ = new OverlayImageView(hostApp_.icon, iconChrome_);
    iconView_->setGeometry(2, 2, 22, 22);
    label_ = new OverlayRowLabel(QString::fromStdString(hostApp_.displayName), rowView_);
    label_->setObjectName(QStringLiteral("label"));
    // Comes last because it colours the layer of rowView_. The view may not be in its window yet,
    // so paintEvent compares the appearance again later.
    applyAppearanceColors();
}

// A dragging session or pasteboard item may still refer to this view as it goes. Each interface is
// withdrawn separately, and the casts choose the base-class pointer that was registered, as the
// two bases have different addresses.
AppDragSourceView::~AppDragSourceView() {
    NSDraggingSession::forget(static_cast<NSDraggingSource*>(this));
    NSDraggingSession::forget(static_cast<NSPasteboardItemDataProvider*>(this));
}

// The cast holds because the constructor puts nothing but an OverlayRowLabel in label_; the header
// cannot name that type, which is local to this file.
QString AppDragSourceView::label() const { return static_cast<OverlayRowLabel*>(label_)->text(); }

void AppDragSourceView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    rowView_->setGeometry(0, 0, width(), 43);
    // Centres 26 points in 43: 8.5 plus 0.5 gives a whole 9.
    iconChrome_->move(10, static_cast<int>((43 - 26) / 2.0 + 0.5));
    QFontMetricsF metrics(OverlayRowLabel::font());
    int labelX = 10 + 26 + 11;
    // Rounded up so that a name that fits is not elided for a fraction of a point. The label ends
    // at least 12 points before the row's edge: a row 445 wide leaves 445 - 12 - 47 = 386. In a
    // very narrow row the width stops at zero instead of going negative.
    int labelWidth = std::max(0, std::min(static_cast<int>(std::ceil(metrics.horizontalAdvance(label()))), width() - 12 - labelX));
    int labelHeight = static_cast<int>(std::ceil(metrics.height()));
    label_->setGeometry(labelX, (43 - labelHeight) / 2, labelWidth, labelHeight);
}

void AppDragSourceView::applyAppearanceColors() {
    bool dark = overlayIsDark(*this);
    // Remembers which appearance the layers were coloured for, which lets paintEvent skip the work
    // while nothing has changed.
    appliedDark_ = dark;
    auto look = DragRowLook::forAppearance(dark);
    auto caColor = [](QColor colour) { return CAColor{colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()}; };
    rowView_->layer()->setBackgroundColor(caColor(look.fill));
    rowView_->layer()->setBorderColor(caColor(look.border));
}

void AppDragSourceView::paintEvent(QPaintEvent* event) {
    // The appearance is read as it is drawn: a switch recolours the row at the next draw.
    if (appliedDark_ != overlayIsDark(*this)) {
        applyAppearanceColors();
    }
    NSView::paintEvent(event);
}

std::shared_ptr<NSImage> AppDragSourceView::dragImage() {
    QImage picture(rowView_->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // The flags leave out the window background, so the corners outside the row's rounding stay
    // transparent in the dragged picture.
    rowView_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    auto space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    // Premultiplied alpha first in a little-endian 32-bit word is how Format_ARGB32_Premultiplied
    // lies in memory on such a machine. Changing one without the other would swap the colour
    // channels.
    auto cgImage = CoreGraphicsBridge::makeImage(picture, space,
                                                 kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    return NSImage::initWithCGImage(cgImage, NSSize{static_cast<double>(picture.width()), static_cast<double>(picture.height())});
}

// The drag begins on the press itself, without waiting for the pointer to move. The item carries
// only a promise of a file URL, and pasteboardItemProvideDataForType supplies the bytes on
// request.
void AppDragSourceView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    auto item = std::make_shared<NSPasteboardItem>();
    item->setDataProviderForTypes(this, {NSPasteboardTypeFileURL});
    NSDraggingItem dragging(item);
    QRectF bounds = rowView_->geometry();
    // The picture is taken before the session begins, since draggingSessionWillBeginAtPoint hides
    // the row it is rendered from.
    dragging.setDraggingFrame(CGRectMake(bounds.x(), bounds.y(), bounds.width(), bounds.height()), dragImage());
    // If no session comes back, there is nothing to set up.
    if (auto session = beginDraggingSession({dragging}, nullptr, this)) {
        session->setAnimatesToStartingPositionsOnCancelOrFail(true);
    }
}

// Offers a copy in every context, so a drop cannot be taken as a move of the application's bundle.
NSDragOperation AppDragSourceView::draggingSessionSourceOperationMask(NSDraggingSession&, NSDraggingContext) {
    return NSDragOperationCopy;
}

void AppDragSourceView::draggingSessionWillBeginAtPoint(NSDraggingSession&, CGPoint) { rowView_->setHidden(true); }

// Runs for a refused or cancelled drop as well as an accepted one, and the operation is ignored:
// the row has to come back in each case.
void AppDragSourceView::draggingSessionEndedAtPoint(NSDraggingSession&, CGPoint, NSDragOperation) {
    rowView_->setHidden(false);
}

void AppDragSourceView::pasteboardItemProvideDataForType(NSPasteboardItem& item, const NSPasteboardType& type) {
    if (type == NSPasteboardTypeFileURL) {
        // The type calls for the URL's text, scheme and escapes included, rather than a plain file
        // path.
        auto text = hostApp_.bundleURL.absoluteString();
        item.setDataForType(std::vector<std::uint8_t>(text.begin(), text.end()), type);
    }
}

// MARK: - OverlayContentView

OverlayContentView::OverlayContentView(QRectF frame, std::function<void()> onBack, QWidget* parent)
    : NSView(parent), onBack_(std::move(onBack)) {
    setObjectName(QStringLiteral("overlayContent"));
    setGeometry(frame.toRect());
    setFixedSize(frame.size().toSize());
    // Keeps the area outside the card's rounded corners see-through.
    setAttribute(Qt::WA_TranslucentBackground);
}

// Meant to run once per view: a second call would lay another button and row over the first, which
// remain children of this view.
void OverlayContentView::buildLayout(const GrantlyHostApp& hostApp, GrantlyPanel panel) {
    instruction_ = QString::fromStdString(instructionText(hostApp, panel));
    backButton_ = new OverlayBackButton([this] { backPressed(); }, this);
    backButton_->setGeometry(backButtonRect.toRect());
    dragRow_ = new AppDragSourceView(hostApp, this);
    dragRow_->setGeometry(dragRowRect.toRect());
}

void OverlayContentView::backPressed() {
    // The action may end the presentation that owns this view: run a copy.
    auto action = onBack_;
    // An empty std::function would throw when called, so a card without an action ignores the
    // button.
    if (action) {
        action();
    }
}

QRectF OverlayContentView::instructionRect() const {
    QFontMetricsF metrics(overlayFont(14, QFont::Medium));
    double height = std::ceil(metrics.height());
    return QRectF(instructionLeading, arrowRect.center().y() - height / 2,
                  cardRect.width() - instructionTrailing - instructionLeading, height);
}

OverlayCardLook OverlayContentView::look() const { return OverlayCardLook::forAppearance(overlayIsDark(*this)); }

void OverlayContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto colours = look();
    QPainterPath card;
    // The inset is half the 0.5 border, which is stroked along the middle of the path, so the
    // outline stays inside the view instead of being clipped.
    card.addRoundedRect(cardRect.adjusted(0.25, 0.25, -0.25, -0.25), 18, 18);
    painter.fillPath(card, colours.material);
    painter.fillPath(card, colours.tint);
    painter.setPen(QPen(colours.border, 0.5));
    painter.drawPath(card);

    QPainterPath holder;
    // A radius of half the 32-point side makes the holder a circle; its centre, (34, 68), is also
    // that of the back button.
    holder.addRoundedRect(backHolderRect, 16, 16);
    painter.fillPath(holder, colours.backHolder);

    auto arrow = NSImage::imageWithSystemSymbolName("arrow.up", std::nullopt);
    if (arrow) {
        arrow = arrow->imageWithSymbolConfiguration(NSImageSymbolConfiguration::configurationWithPointSize(28, NSFontWeightBold));
    }
    paintOverlayImage(painter, arrow, arrowRect, colours.arrow);

    auto font = overlayFont(14, QFont::Medium);
    painter.setFont(font);
    painter.setPen(colours.instruction);
    QRectF text = instructionRect();
    // Text and elision use the same font and width, so a long translation or name ends in an
    // ellipsis instead of running off the card.
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(instruction_, Qt::ElideRight, text.width()));
}

// MARK: - OverlayWindowController

OverlayWindowController::OverlayWindowController(const GrantlyHostApp& hostApp, GrantlyPanel panel,
                                                 std::function<void()> onBack) {
    CGSize size = OverlayGeometry::windowSize;
    // The nonactivating style lets the user press the card without bringing this application
    // forward.
    window_ = std::make_shared<PassiveOverlayPanel>(CGRectMake(0, 0, size.width, size.height),
                                                    NSWindowStyleMaskNonactivatingPanel, NSBackingStoreBuffered, false);
    // A clear, non-opaque window is needed for the rounded card; otherwise its corners would show
    // a filled rectangle.
    window_->setOpaque(false);
    window_->setBackgroundColor(NSColor::clearColor());
    window_->setLevel(NSStatusWindowLevel);
    window_->setHasShadow(true);
    // A panel normally hides while its application is inactive, which is the case whenever System
    // Settings is in front.
    window_->setHidesOnDeactivate(false);
    window_->setCollectionBehavior(NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorStationary |
                                   NSWindowCollectionBehaviorIgnoresCycle |
                                   NSWindowCollectionBehaviorFullScreenAuxiliary);
    // Turns off the system's own window animation, which would run on top of the launch.
    window_->setAnimationBehavior(NSWindowAnimationBehavior::none);
    content_ = new OverlayContentView(QRectF(0, 0, size.width, size.height), std::move(onBack));
    content_->buildLayout(hostApp, panel);
    NSWindowSetContentView(*window_, content_);
}

OverlayWindowController::~OverlayWindowController() {
    // A controller that goes leaves no card behind.
    close();
}

// The link's callback holds a bare pointer to the controller, so it must be stopped before the
// controller goes; the destructor does so through close. Calling this without a link does nothing.
void OverlayWindowController::invalidateDisplayLink() {
    if (launchDisplayLink_) {
        launchDisplayLink_->invalidate();
        launchDisplayLink_.reset();
    }
}

void OverlayWindowController::present(std::optional<CGRect> sourceFrame, CGRect settingsFrame, CGRect visibleFrame) {
    // A launch still running would otherwise keep moving the panel towards its old target.
    invalidateDisplayLink();
    if (!window_) {
        return;
    }
    CGPoint origin = overlayOrigin(settingsFrame, visibleFrame);
    CGRect target = CGRectMake(origin.x, origin.y, OverlayGeometry::windowSize.width, OverlayGeometry::windowSize.height);
    // A missing or empty source rectangle gives nothing to fly from, so the panel appears directly
    // at its target.
    if (sourceFrame && !CGRectIsEmpty(*sourceFrame)) {
        isAnimatingLaunch_ = true;
        launchFromFrame_ = *sourceFrame;
        launchToFrame_ = target;
        launchStartTime_ = CACurrentMediaTime();
        // Alpha and frame are set before the panel is ordered in, so it does not flash at its
        // previous place.
        window_->setAlphaValue(OverlayGeometry::initialAlpha);
        window_->setFrame(*sourceFrame, false);
        window_->orderFrontRegardless();
        stepLaunchAnimation();
        // The first step is made by hand. If it already finished the launch, a link made now would
        // have nothing left to drive.
        if (isAnimatingLaunch_) {
            launchDisplayLink_ = content_->displayLink([this](CADisplayLink&) { stepLaunchAnimation(); });
            launchDisplayLink_->addToRunLoop();
        }
        return;
    }
    isAnimatingLaunch_ = false;
    window_->setAlphaValue(1);
    window_->setFrame(target, false);
    window_->orderFrontRegardless();
}

void OverlayWindowController::stepLaunchAnimation() {
    if (!window_) {
        invalidateDisplayLink();
        return;
    }
    // Progress follows the clock rather than a count of steps, so dropped frames do not lengthen
    // the launch. The lower bound keeps the elapsed time from being negative.
    double elapsed = std::max(0.0, CACurrentMediaTime() - launchStartTime_);
    if (elapsed >= OverlayGeometry::launchAnimationDuration) {
        isAnimatingLaunch_ = false;
        invalidateDisplayLink();
        window_->setAlphaValue(1);
        // Sets the exact target instead of the last interpolated frame. The target is read at each
        // step, so one changed through setLaunchToFrame in mid-flight is where the card lands.
        window_->setFrame(launchToFrame_, true);
        return;
    }
    double progress = OverlayGeometry::launchProgress(elapsed);
    // Runs from the initial alpha up to 1; a progress of 0.5 lies halfway between them.
    window_->setAlphaValue(OverlayGeometry::initialAlpha + (1 - OverlayGeometry::initialAlpha) * progress);
    window_->setFrame(launchFrame(launchFromFrame_, launchToFrame_, progress), true);
}

void OverlayWindowController::hide() {
    isAnimatingLaunch_ = false;
    // Without this the link would go on moving a panel that is no longer shown.
    invalidateDisplayLink();
    if (window_) {
        window_->orderOut();
    }
}

// May run twice, once for the owner and again from the destructor, because window_ is kept after
// closing.
void OverlayWindowController::close() {
    isAnimatingLaunch_ = false;
    invalidateDisplayLink();
    if (window_) {
        window_->close();
    }
}

} // namespace Grantly
