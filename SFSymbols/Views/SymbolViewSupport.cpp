/*
 * Building blocks shared by the symbol views: colour and image conversion, refreshing on change, a
 * spinner, an empty-state panel, a search row, fading and popovers. The panel and the search row
 * draw their glyphs again whenever their colour scheme is set. For a fade, SymbolOpacityTransition
 * moves a value over time and asks for repaints, and SymbolFadeEffect reads that value as it
 * paints. updateSymbolPopover() brings a popover in step with a binding and ties its content to
 * the settings of its anchor.
 */
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include "Platform/AppKit/Views/NSPopover.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "SFSymbols/Views/SymbolPickerEnvironment.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace SFSymbols {

// The third and fourth colours are translucent, with alpha 26 and 64 of 255 (about 10% and 25%),
// so their look depends on what they are painted over.
SymbolSurfaceColors SymbolSurfaceColors::of(SwiftUI::ColorScheme scheme) {
    if (scheme == SwiftUI::ColorScheme::dark) {
        return {QColor(0x32, 0x32, 0x32), QColor(0x28, 0x28, 0x28), QColor(255, 255, 255, 26),
                QColor(255, 255, 255, 64), QColor(0x0a, 0x84, 0xff)};
    }
    return {QColor(0xec, 0xec, 0xec), QColor(0xf5, 0xf5, 0xf5), QColor(0, 0, 0, 26), QColor(0, 0, 0, 64),
            QColor(0x00, 0x7a, 0xff)};
}

QColor symbolQColor(const SwiftUI::Color& color, SwiftUI::ColorScheme scheme) {
    // Only the colour scheme is set in this environment; whatever else the colour may depend on
    // resolves with the default values.
    SwiftUI::EnvironmentValues environment;
    environment.colorScheme = scheme;
    auto resolved = color.resolve(environment);
    return QColor::fromRgbF(resolved.red, resolved.green, resolved.blue, resolved.opacity);
}

QImage symbolQImage(const SwiftUI::Image& image, SwiftUI::ColorScheme scheme, double pointSize,
                    double scale) {
    return SwiftUI::symbolImage(image, scheme, pointSize, scale);
}

QPixmap symbolPixmap(const std::string& name, SwiftUI::ColorScheme scheme, double pointSize,
                     const SwiftUI::Color& color, SwiftUI::FontWeight weight) {
    auto image = symbolQImage(
        SwiftUI::Image::systemName(name).font(pointSize, weight).foregroundStyle({color}), scheme, pointSize);
    // A symbol without an image yields a null pixmap, which callers can test for, as
    // SymbolEmptyStatePanel::rebuild() does.
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

namespace {

// Re-arms after each change: the tracking ends with the first change it reports.
void trackRefresh(QPointer<QObject> owner, std::shared_ptr<std::function<void()>> body) {
    // Runs the body at once and notes what it reads; the second function is called at the first
    // change to any of it. The body sits in a shared pointer so that each round runs the same
    // function object, together with any state it keeps.
    Observation::withObservationTracking([&] { (*body)(); },
                                         [owner, body] {
                                             // Called before the change: refresh once it has been made.
                                             if (!owner) {
                                                 return;
                                             }
                                             // Queued, so the change is complete when the body
                                             // reads again. Several changes before the event loop
                                             // gets here lead to one refresh, since the first has
                                             // already ended the tracking.
                                             QMetaObject::invokeMethod(
                                                 owner.data(),
                                                 [owner, body] {
                                                     // The owner may have gone while the call was waiting
                                                     // in the queue.
                                                     if (owner) {
                                                         trackRefresh(owner, body);
                                                     }
                                                 },
                                                 Qt::QueuedConnection);
                                         });
}

} // namespace

// The body runs for the first time before this returns, so whatever it uses must be set up
// already. Later runs stop with the owner, so the body should capture only what lives at least as
// long.
void refreshOnChange(QObject* owner, std::function<void()> body) {
    trackRefresh(QPointer<QObject>(owner), std::make_shared<std::function<void()>>(std::move(body)));
}

SymbolProgressIndicator::SymbolProgressIndicator(double diameter, QWidget* parent)
    : SwiftUI::TimelineView(parent, CADisplayLink::Kind::ambient), diameter_(diameter) {
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("progress"));
}

QSize SymbolProgressIndicator::sizeHint() const {
    // Drops any fraction: a diameter of 20.5 gives a side of 20.
    int side = static_cast<int>(diameter_);
    return QSize(side, side);
}

int SymbolProgressIndicator::leadingSpoke() const {
    // The step follows from the timeline's date alone, so there is no counter to advance or reset,
    // and two indicators with the same date show the same spoke.
    const double seconds = context().date.timeIntervalSinceReferenceDate;
    return static_cast<int>(static_cast<long long>(std::floor(seconds * stepsPerSecond)) % spokeCount);
}

void SymbolProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int spokes = spokeCount;
    QPointF centre = QRectF(rect()).center();
    // A diameter of 32 gives spokes from radius 6.75 to 15, drawn with a pen 3.2 wide.
    double outer = diameter_ / 2 - 1;
    double inner = outer * 0.45;
    // The brightest spoke moves on a step at a time; those behind it fade.
    const int leading = leadingSpoke();
    for (int spoke = 0; spoke < spokes; ++spoke) {
        QColor colour = palette().color(QPalette::WindowText);
        // Adding the count keeps the remainder from going negative. With eight spokes, leading 1
        // and spoke 3 give (1 - 3 + 8) % 8 = 6 steps behind.
        const int behind = (leading - spoke + spokes) % spokes;
        // Falls evenly from 1.0 at the leading spoke to 0.25 at the one furthest behind, so no
        // spoke vanishes.
        colour.setAlphaF(static_cast<float>(0.25 + 0.75 * (spokes - 1 - behind) / (spokes - 1)));
        painter.setPen(QPen(colour, std::max(1.5, diameter_ / 10), Qt::SolidLine, Qt::RoundCap));
        // The y axis points down, so rising spoke numbers run clockwise from three o'clock, and so
        // does the bright spoke.
        double angle = 2 * M_PI * spoke / spokes;
        painter.drawLine(centre + QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                         centre + QPointF(std::cos(angle) * outer, std::sin(angle) * outer));
    }
}

SymbolEmptyStatePanel::SymbolEmptyStatePanel(Content content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    auto* symbolArea = new QWidget(this);
    auto* symbolLayout = new QGridLayout(symbolArea);
    symbolLayout->setContentsMargins(0, 0, 0, 0);
    symbol_ = new QLabel(symbolArea);
    symbol_->setAlignment(Qt::AlignCenter);
    progress_ = new SymbolProgressIndicator(32, symbolArea);
    // Symbol and spinner share one cell, which puts the spinner in the middle of the space the
    // symbol takes.
    symbolLayout->addWidget(symbol_, 0, 0, Qt::AlignCenter);
    symbolLayout->addWidget(progress_, 0, 0, Qt::AlignCenter);
    title_ = new QLabel(this);
    title_->setAlignment(Qt::AlignCenter);
    auto titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title_->setFont(titleFont);
    description_ = new QLabel(this);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    layout->addWidget(symbolArea, 0, Qt::AlignHCenter);
    layout->addWidget(title_);
    layout->addWidget(description_);
    // Needs the labels and the spinner, so it stays at the end.
    rebuild();
}

void SymbolEmptyStatePanel::setContent(Content content) {
    content_ = std::move(content);
    rebuild();
}

void SymbolEmptyStatePanel::setColorScheme(SwiftUI::ColorScheme scheme) {
    scheme_ = scheme;
    rebuild();
}

// Brings every part in line with content_ and scheme_, so both setters just store their value and
// call this. The symbol is rendered even when it is not to be seen, because its size is still
// needed.
void SymbolEmptyStatePanel::rebuild() {
    auto pixmap = symbolPixmap(content_.symbolName, scheme_, 40, SwiftUI::Color::secondary());
    if (!content_.symbolVisible && !pixmap.isNull()) {
        // Only the space of the symbol.
        QPixmap blank(pixmap.size());
        // Without the ratio the blank would take more room than the symbol: 80 pixels at ratio 2
        // fill 40 units, but 80 at ratio 1.
        blank.setDevicePixelRatio(pixmap.devicePixelRatio());
        blank.fill(Qt::transparent);
        pixmap = blank;
    }
    symbol_->setPixmap(pixmap);
    progress_->setVisible(content_.showsProgress);
    title_->setText(QString::fromStdString(content_.title));
    title_->setVisible(!content_.title.empty());
    description_->setText(QString::fromStdString(content_.description));
    // Hidden when empty, so the layout leaves no gap for it; the title is treated the same way.
    description_->setVisible(!content_.description.empty());
}

SymbolSearchRow::SymbolSearchRow(SwiftUI::Binding<std::string> searchText, const std::string& title,
                                 bool focusAfterClear, QWidget* parent)
    : QWidget(parent), searchText_(std::move(searchText)) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(4);
    glass_ = new QLabel(this);
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setPlaceholderText(QString::fromStdString(title));
    field_->setAccessibleName(QString::fromStdString(title));
    field_->setStyleSheet(QStringLiteral("background: transparent"));
    clear_ = new QToolButton(this);
    clear_->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it was; the focusAfterClear option
    // moves it to the field on purpose.
    clear_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(glass_);
    row->addWidget(field_, 1);
    row->addWidget(clear_);
    // Every keystroke reaches the text at once: the field adds no delay.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        searchText_.set(text.toStdString());
        refresh();
    });
    connect(clear_, &QToolButton::clicked, this, [this, focusAfterClear] {
        searchText_.set("");
        refresh();
        if (focusAfterClear) {
            field_->setFocus(Qt::OtherFocusReason);
        }
    });
    setColorScheme(scheme_);
    // Its glyphs follow the scheme it is drawn in, whoever shows it.
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme scheme) { setColorScheme(scheme); });
    refresh();
}

void SymbolSearchRow::setColorScheme(SwiftUI::ColorScheme scheme) {
    scheme_ = scheme;
    // The glass in the placeholder's colour, the clear button in the secondary one, each of this scheme.
    const auto glass = SwiftUI::symbolImage("magnifyingglass", 13, SwiftUI::FontWeight::regular,
                                            SymbolSurfaceColors::of(scheme).placeholderText);
    glass_->setPixmap(glass.isNull() ? QPixmap() : QPixmap::fromImage(glass));
    clear_->setIcon(QIcon(symbolPixmap("xmark.circle.fill", scheme, 13, SwiftUI::Color::secondary())));
    auto colours = clear_->palette();
    colours.setColor(QPalette::ButtonText, symbolQColor(SwiftUI::Color::secondary(), scheme));
    clear_->setPalette(colours);
    update();
}

void SymbolSearchRow::refresh() {
    auto text = QString::fromStdString(searchText_.get());
    // Setting the text moves the cursor to the end, so it is left alone while it already matches.
    // If the binding holds something other than what was typed, the field takes over the bound
    // text.
    if (field_->text() != text) {
        field_->setText(text);
    }
    // Any character counts, a lone space included.
    clear_->setVisible(!text.isEmpty());
}

SymbolFadeEffect::SymbolFadeEffect(std::function<double()> opacity, QObject* parent)
    : QGraphicsEffect(parent), opacity_(std::move(opacity)) {}

// Asks for the opacity at each paint and stores nothing, so whoever changes the value must also
// request a repaint, as SymbolOpacityTransition::frame() does.
void SymbolFadeEffect::draw(QPainter* painter) {
    const double opacity = std::clamp(opacity_(), 0.0, 1.0);
    // Through the source's picture at full opacity too: drawing the source directly is lost when a window's
    // picture is rendered.
    if (opacity <= 0) {
        return;
    }
    QPoint offset;
    // The offset receives the place of the picture in the painter's coordinates; drawing it there
    // keeps the widget where it was.
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    painter->save();
    // Multiplied with the painter's own opacity, so nested fades combine: 0.5 within 0.5 paints at
    // 0.25.
    painter->setOpacity(painter->opacity() * opacity);
    painter->drawPixmap(offset, picture);
    painter->restore();
}

// Starts at rest, fully in or fully out, without a fade. The target becomes the parent of this
// object and the owner of the effect, and the closing frame() applies the first visibility.
SymbolOpacityTransition::SymbolOpacityTransition(QWidget* target, double duration, bool shown, bool hidesWhenOut)
    : QObject(target), target_(target), duration_(duration), shown_(shown), hidesWhenOut_(hidesWhenOut),
      opacity_(std::make_unique<SwiftUI::MotionValue>(shown ? 1 : 0)) {
    target->setGraphicsEffect(new SymbolFadeEffect([this] { return opacity(); }, target));
    ticker_ = std::make_unique<SwiftUI::MotionTicker>([this](double now) { return opacity_->isMoving(now); },
                                                      [this] { frame(); });
    frame();
}

SymbolOpacityTransition::~SymbolOpacityTransition() = default;

void SymbolOpacityTransition::setShown(bool shown) {
    // Repeating the current state must not start a running fade over.
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    opacity_->animate(shown ? 1 : 0, CACurrentMediaTime(), SwiftUI::Timing::of(SwiftUI::Curve::linear(duration_)));
    // Follows the assignment to shown_, because at the start of a fade-in the opacity is still 0
    // and only shown_ makes the target visible. The ticker is updated after the animation is set,
    // since it asks whether the value is moving.
    frame();
    ticker_->update();
}

double SymbolOpacityTransition::opacity() const {
    return std::clamp(opacity_->value(CACurrentMediaTime()), 0.0, 1.0);
}

void SymbolOpacityTransition::frame() {
    const double shown = opacity();
    if (hidesWhenOut_) {
        // Fading out keeps the target visible until the opacity reaches 0; hiding it at once would
        // cut the fade short.
        target_->setVisible(shown_ || shown > 0);
    }
    target_->update();
}

void updateSymbolPopover(std::shared_ptr<NSPopover>& popover, NSView* anchor,
                         const SwiftUI::Binding<bool>& isPresented,
                         const std::function<QWidget*()>& makeContent, QSizeF contentSize) {
    // Compares what the binding wants with what is on screen and acts only on a difference, so it
    // can be called after any change.
    bool wanted = isPresented.get();
    bool shown = popover && popover->isShown();
    if (wanted == shown) {
        return;
    }
    if (!wanted) {
        // The binding is already false here, so the didClose handler finds nothing to write.
        popover->close();
        return;
    }
    // A new content for each presentation: its state starts over.
    popover = NSPopover::make();
    popover->setBehavior(NSPopoverBehavior::transient);
    popover->setArrowEdges({NSRectEdge::maxY});
    auto* content = makeContent();
    // The content reads the pickers' settings on from the view it stands on.
    setSymbolPickerPresenter(*content, anchor);
    popover->setContentView(content);
    popover->setContentSize(contentSize);
    // Covers a popover that closes by itself, as a transient one does on a click outside: the
    // binding is still true then and is set back. The binding is captured by value because the
    // handler outlives this call.
    popover->didClose = [isPresented] {
        if (isPresented.get()) {
            isPresented.set(false);
        }
    };
    popover->showRelativeToRect(QRectF(), anchor, NSRectEdge::maxY);
}

void dismissSymbolPopover(const std::shared_ptr<NSPopover>& popover) {
    if (popover) {
        // Cleared before closing, so a dismissal from here does not write to the binding.
        popover->didClose = nullptr;
        popover->close();
    }
}

} // namespace SFSymbols
