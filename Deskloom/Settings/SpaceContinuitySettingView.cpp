#include "Deskloom/Settings/SpaceContinuitySettingView.hpp"

#include "Deskloom/Settings/SettingsForm.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CADisplayLink.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Utils/Views/AutoSizingHostingView.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace Deskloom {

namespace {

QString spaceContinuityText(const char* key) { return QString::fromStdString(Foundation::localizedString(key)); }

constexpr double laptopScale = 0.82;
constexpr double displayGap = 52;
// The laptop base's overhang on the left (8 × 0.82).
constexpr double laptopOverhang = 6.56;
constexpr double sceneHeight = 196;

// The callout font's size, for the play button's title and symbol.
constexpr double calloutPoints = 12;

// A borderless button whose label is a symbol and a title laid out by the spacing label style; the button draws
// only its bezel, the label its own parts. Its text stays the title, for Accessibility.
class SpaceContinuityPlayButton final : public QPushButton {
public:
    static constexpr double labelSpacing = 6;

    explicit SpaceContinuityPlayButton(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        icon_ = new QLabel;
        icon_->setObjectName(QStringLiteral("icon"));
        title_ = new QLabel;
        title_->setObjectName(QStringLiteral("title"));
        QFont callout = title_->font();
        callout.setPixelSize(static_cast<int>(calloutPoints));
        title_->setFont(callout);
        setFont(callout);
        label_ = Utils::labelSpacing(icon_, title_, labelSpacing, this);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* stack = new QHBoxLayout(this);
        stack->setContentsMargins(4, 2, 4, 2);
        stack->addWidget(label_);
    }

    void show(const QString& title, const char* symbol) {
        setText(title);
        title_->setText(title);
        SwiftUI::setSymbol(*icon_, SwiftUI::Image::systemName(symbol).font(calloutPoints), calloutPoints);
        updateGeometry();
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        option.icon = QIcon();
        painter.drawControl(QStyle::CE_PushButton, option);
    }

private:
    QLabel* icon_;
    QLabel* title_;
    QWidget* label_;
};

// The monitor and its caption fade first; the desktops start to travel once the fade is over.
Workspace::WorkspaceRestoreOverlayMotion::Timing spaceContinuityMonitorFade() {
    using namespace Workspace::WorkspaceRestoreOverlayMotion;
    return Timing::of(Curve::easeInOut(0.25));
}
Workspace::WorkspaceRestoreOverlayMotion::Timing spaceContinuityDesktopTravel() {
    using namespace Workspace::WorkspaceRestoreOverlayMotion;
    return Timing::of(Spring{0.85, 1, 0}, 0.3);
}

constexpr std::array<SpaceContinuityDemoPhase, 3> spaceContinuityPhases = {
    SpaceContinuityDemoPhase::connected, SpaceContinuityDemoPhase::disconnected, SpaceContinuityDemoPhase::reconnected};

} // namespace

// MARK: - Stages

std::optional<SpaceContinuityDemoPhase> spaceContinuityDemoPhase(int rawValue) {
    if (rawValue < 0 || rawValue > 2) {
        return std::nullopt;
    }
    return static_cast<SpaceContinuityDemoPhase>(rawValue);
}

std::string title(SpaceContinuityDemoPhase phase) {
    switch (phase) {
    case SpaceContinuityDemoPhase::connected: return Foundation::localizedString("Connected");
    case SpaceContinuityDemoPhase::disconnected: return Foundation::localizedString("Disconnected");
    case SpaceContinuityDemoPhase::reconnected: return Foundation::localizedString("Reconnected");
    }
    return {};
}

Concurrency::Duration holdDuration(SpaceContinuityDemoPhase phase) {
    return phase == SpaceContinuityDemoPhase::disconnected ? Concurrency::milliseconds(4500)
                                                           : Concurrency::milliseconds(3500);
}

SpaceContinuityDemoPhase next(SpaceContinuityDemoPhase phase) {
    switch (phase) {
    case SpaceContinuityDemoPhase::connected: return SpaceContinuityDemoPhase::disconnected;
    case SpaceContinuityDemoPhase::disconnected: return SpaceContinuityDemoPhase::reconnected;
    case SpaceContinuityDemoPhase::reconnected: return SpaceContinuityDemoPhase::connected;
    }
    return SpaceContinuityDemoPhase::connected;
}

// MARK: - Geometry

SpaceContinuityConceptGeometry SpaceContinuityConceptGeometry::make(double width, SpaceContinuityDemoPhase phase) {
    SpaceContinuityConceptGeometry geometry;
    double m = std::min(2080.0 / 9.0, (width - displayGap - laptopOverhang) / (1 + laptopScale));
    double mh = m * 9 / 16;
    geometry.monitorWidth = m;
    geometry.monitorHeight = mh;
    geometry.laptopScreen = CGRectMake((width - (1 + laptopScale) * m - displayGap - laptopOverhang) / 2 + laptopOverhang,
                                       (15 + mh) / 2 - laptopScale * (8 + mh) / 2, laptopScale * m, laptopScale * mh);
    geometry.externalScreen = CGRectMake(CGRectGetMaxX(geometry.laptopScreen) + displayGap, 0, m, mh);
    double ds = std::min((m - 36) / 3, 64.0);
    geometry.desktopWidth = ds;
    geometry.mainInset = (geometry.laptopScreen.size.width - laptopScale * (3 * ds + 16)) / 2;
    geometry.externalInset = (m - 2 * ds - 8) / 2;

    const auto& laptop = geometry.laptopScreen;
    const auto& external = geometry.externalScreen;
    for (int index = 0; index < 3; ++index) {
        bool onMain = index == 0 || phase == SpaceContinuityDemoPhase::disconnected;
        auto& desktop = geometry.desktops[static_cast<std::size_t>(index)];
        if (onMain) {
            desktop.center = CGPointMake(laptop.origin.x + geometry.mainInset + laptopScale * (ds / 2 + index * (ds + 8)),
                                         CGRectGetMidY(laptop) + laptopScale * 8);
            desktop.scale = laptopScale;
        } else {
            desktop.center = CGPointMake(external.origin.x + geometry.externalInset + ds / 2 + (index - 1) * (ds + 8),
                                         CGRectGetMidY(external) + 8);
            desktop.scale = 1;
        }
    }
    geometry.monitorOpacity = phase == SpaceContinuityDemoPhase::disconnected ? 0.35 : 1;
    switch (phase) {
    case SpaceContinuityDemoPhase::connected: geometry.linkSymbol = "link"; break;
    case SpaceContinuityDemoPhase::disconnected: geometry.linkSymbol = "arrow.left"; break;
    case SpaceContinuityDemoPhase::reconnected: geometry.linkSymbol = "arrow.right"; break;
    }
    double top = std::min(CGRectGetMinY(laptop), CGRectGetMinY(external));
    double bottom = std::min(CGRectGetMaxY(laptop), CGRectGetMaxY(external));
    geometry.linkSymbolCenter = CGPointMake((CGRectGetMaxX(laptop) + CGRectGetMinX(external)) / 2, (top + bottom) / 2);
    geometry.mainLabelCenter = CGPointMake(CGRectGetMidX(laptop), mh + 34);
    geometry.externalLabelCenter = CGPointMake(CGRectGetMidX(external), mh + 34);
    return geometry;
}

std::string SpaceContinuityConceptDesktop::title() const {
    switch (index) {
    case 0: return Foundation::localizedString("Existing");
    case 1: return Foundation::localizedString("Desktop A");
    default: return Foundation::localizedString("Desktop B");
    }
}

std::array<int, 3> SpaceContinuityConceptDesktop::colour() const {
    switch (index) {
    case 0: return {142, 142, 147};
    case 1: return {0, 122, 255};
    default: return {255, 149, 0};
    }
}

// MARK: - Scene

SpaceContinuityConceptScene::SpaceContinuityConceptScene(QWidget* parent) : NSView(parent) {
    setFixedHeight(static_cast<int>(sceneHeight));
    setMinimumWidth(200);
    jumpToPhase();
}

SpaceContinuityConceptScene::~SpaceContinuityConceptScene() = default;

void SpaceContinuityConceptScene::setPhase(SpaceContinuityDemoPhase phase) {
    if (phase_ == phase) {
        return;
    }
    phase_ = phase;
    auto target = SpaceContinuityConceptGeometry::make(width(), phase);
    const double now = CACurrentMediaTime();
    monitorOpacity_.animate(target.monitorOpacity, now, spaceContinuityMonitorFade());
    for (std::size_t index = 0; index < desktops_.size(); ++index) {
        const auto& placement = target.desktops[index];
        auto& motion = desktops_[index];
        motion.x.animate(placement.center.x, now, spaceContinuityDesktopTravel());
        motion.y.animate(placement.center.y, now, spaceContinuityDesktopTravel());
        motion.scale.animate(placement.scale, now, spaceContinuityDesktopTravel());
    }
    startFrames();
    update();
}

SpaceContinuityConceptGeometry SpaceContinuityConceptScene::presentation() const {
    auto geometry = SpaceContinuityConceptGeometry::make(width(), phase_);
    const double now = CACurrentMediaTime();
    geometry.monitorOpacity = monitorOpacity_.value(now);
    for (std::size_t index = 0; index < desktops_.size(); ++index) {
        const auto& motion = desktops_[index];
        geometry.desktops[index] = {CGPointMake(motion.x.value(now), motion.y.value(now)), motion.scale.value(now)};
    }
    return geometry;
}

bool SpaceContinuityConceptScene::isAnimating() const { return frames_ && !frames_->isPaused(); }

bool SpaceContinuityConceptScene::isMoving(double now) const {
    return monitorOpacity_.isMoving(now) || std::any_of(desktops_.begin(), desktops_.end(), [&](const auto& motion) {
               return motion.x.isMoving(now) || motion.y.isMoving(now) || motion.scale.isMoving(now);
           });
}

void SpaceContinuityConceptScene::jumpToPhase() {
    auto geometry = SpaceContinuityConceptGeometry::make(width(), phase_);
    monitorOpacity_.jump(geometry.monitorOpacity);
    for (std::size_t index = 0; index < desktops_.size(); ++index) {
        const auto& placement = geometry.desktops[index];
        desktops_[index].x.jump(placement.center.x);
        desktops_[index].y.jump(placement.center.y);
        desktops_[index].scale.jump(placement.scale);
    }
    if (frames_) {
        frames_->setPaused(true);
    }
    update();
}

void SpaceContinuityConceptScene::startFrames() {
    if (!isMoving(CACurrentMediaTime())) {
        return;
    }
    if (frames_) {
        frames_->setPaused(false);
        return;
    }
    frames_ = std::make_unique<CADisplayLink>([this](CADisplayLink& link) {
        update();
        // At rest the link pauses, so an idle scene costs nothing.
        if (!isMoving(link.timestamp())) {
            link.setPaused(true);
        }
    });
    frames_->addToRunLoop();
}

void SpaceContinuityConceptScene::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    // The animations run between points of the old width; a new width shows the stage at rest.
    if (event->size().width() != event->oldSize().width()) {
        jumpToPhase();
    }
}

namespace {

QRectF spaceContinuityRect(const CGRect& rect) {
    return QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

void spaceContinuityDrawDisplay(QPainter& painter, const QRectF& screen, bool isLaptop, double k, const QColor& ink) {
    auto tinted = [&](double alpha) {
        QColor colour = ink;
        colour.setAlphaF(alpha);
        return colour;
    };
    QPainterPath outline;
    outline.addRoundedRect(screen, 10 * k, 10 * k);
    painter.fillPath(outline, tinted(0.025));
    painter.setPen(QPen(tinted(0.2), 1.5 * k));
    painter.drawPath(outline);
    painter.setPen(Qt::NoPen);
    if (isLaptop) {
        painter.setBrush(tinted(0.2));
        painter.drawRoundedRect(QRectF(screen.center().x() - 16 * k, screen.top(), 32 * k, 6 * k), 3 * k, 3 * k);
        painter.drawRoundedRect(QRectF(screen.left() - 8 * k, screen.bottom(), screen.width() + 16 * k, 8 * k), 8 * k,
                                8 * k);
        painter.setBrush(tinted(0.15));
        painter.drawRect(QRectF(screen.center().x() - 18 * k, screen.bottom(), 36 * k, 2 * k));
    } else {
        painter.setBrush(tinted(0.15));
        painter.drawRect(QRectF(screen.center().x() - 6, screen.bottom(), 12, 12));
        painter.setBrush(tinted(0.2));
        painter.drawRoundedRect(QRectF(screen.center().x() - 24, screen.bottom() + 12, 48, 3), 1.5, 1.5);
    }
}

void spaceContinuityDrawDesktop(QPainter& painter, int index, double width, const QColor& ink) {
    SpaceContinuityConceptDesktop desktop{index};
    auto rgb = desktop.colour();
    auto colour = [&](double alpha) { return QColor(rgb[0], rgb[1], rgb[2], static_cast<int>(alpha * 255)); };
    double height = width / 1.3;
    double total = height + 6 + 12;
    QRectF thumbnail(-width / 2, -total / 2, width, height);
    QPainterPath back;
    back.addRoundedRect(thumbnail, 6, 6);
    painter.fillPath(back, colour(0.12));
    painter.setPen(QPen(colour(0.45), 1));
    painter.drawPath(back);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(0.6));
    painter.drawRoundedRect(QRectF(thumbnail.left() + 0.12 * width, thumbnail.top() + 0.15 * height, 0.55 * width,
                                   0.48 * height),
                            2, 2);
    painter.setBrush(colour(0.85));
    painter.drawRoundedRect(QRectF(thumbnail.left() + 0.43 * width, thumbnail.top() + 0.45 * height, 0.45 * width,
                                   0.4 * height),
                            2, 2);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(-width, thumbnail.bottom() + 6, 2 * width, 12), Qt::AlignCenter,
                     QString::fromStdString(desktop.title()));
}

} // namespace

void SpaceContinuityConceptScene::paintEvent(QPaintEvent* event) {
    NSView::paintEvent(event);
    auto geometry = presentation();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = palette().color(QPalette::WindowText);
    QColor secondary = ink;
    secondary.setAlphaF(0.55);

    spaceContinuityDrawDisplay(painter, spaceContinuityRect(geometry.laptopScreen), true, laptopScale, ink);
    painter.setOpacity(geometry.monitorOpacity);
    spaceContinuityDrawDisplay(painter, spaceContinuityRect(geometry.externalScreen), false, 1, ink);
    painter.setOpacity(1);

    QFont caption = painter.font();
    caption.setPixelSize(10);
    painter.setFont(caption);
    painter.setPen(secondary);
    auto label = [&](CGPoint center, const char* text) {
        painter.drawText(QRectF(center.x - 60, center.y - 8, 120, 16), Qt::AlignCenter, spaceContinuityText(text));
    };
    label(geometry.mainLabelCenter, "Main display");
    painter.setOpacity(geometry.monitorOpacity);
    label(geometry.externalLabelCenter, "External display");
    painter.setOpacity(1);

    // Resizable, scaled to fit its 36 × 24 frame: the square symbol as high as the frame.
    const QRectF frame(geometry.linkSymbolCenter.x - 18, geometry.linkSymbolCenter.y - 12, 36, 24);
    const double side = std::min(frame.width(), frame.height());
    const auto symbol =
        SwiftUI::symbolImage(SwiftUI::Image::systemName(geometry.linkSymbol)
                                 .resizable()
                                 .fontWeight(SwiftUI::FontWeight::medium)
                                 .foregroundStyle({SwiftUI::Color::secondary()}),
                             SwiftUI::environment(*this), side, SwiftUI::symbolScale(painter));
    if (!symbol.isNull()) {
        painter.drawImage(QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side),
                          symbol);
    }

    for (int index = 0; index < 3; ++index) {
        const auto& desktop = geometry.desktops[static_cast<std::size_t>(index)];
        painter.save();
        painter.translate(desktop.center.x, desktop.center.y);
        painter.scale(desktop.scale, desktop.scale);
        spaceContinuityDrawDesktop(painter, index, geometry.desktopWidth, ink);
        painter.restore();
    }
}

// MARK: - Demo

SpaceContinuityConceptDemo::SpaceContinuityConceptDemo(QWidget* parent)
    : NSView(parent), isApplicationActive_(NSApplication::shared().isActive()),
      activation_([this] { setApplicationActive(true); }, [this] { setApplicationActive(false); }),
      presence_(*this, [this] { restartCycle(); }, [this] { restartCycle(); }) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    scene_ = new SpaceContinuityConceptScene(this);
    stack->addWidget(scene_);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(100, 0, 0, 0);
    controls->setSpacing(20);
    auto* picker = new QWidget(this);
    picker->setAccessibleName(spaceContinuityText("Demonstration stage"));
    auto* pickerStack = new QHBoxLayout(picker);
    pickerStack->setContentsMargins(0, 0, 0, 0);
    pickerStack->setSpacing(0);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    for (auto phase : spaceContinuityPhases) {
        auto* segment = new QPushButton(QString::fromStdString(title(phase)), picker);
        segment->setCheckable(true);
        segments_->addButton(segment, static_cast<int>(phase));
        pickerStack->addWidget(segment);
    }
    QObject::connect(segments_, &QButtonGroup::idClicked, this, [this](int id) {
        if (auto phase = spaceContinuityDemoPhase(id)) {
            choosePhase(*phase);
        }
    });
    controls->addWidget(picker);
    // The button at its ideal size, leading in a frame 100 points wide.
    auto* playFrame = new QWidget(this);
    playFrame->setFixedWidth(100);
    auto* playStack = new QHBoxLayout(playFrame);
    playStack->setContentsMargins(0, 0, 0, 0);
    playButton_ = new SpaceContinuityPlayButton(playFrame);
    QObject::connect(playButton_, &QPushButton::clicked, this, [this] { togglePlaying(); });
    playStack->addWidget(playButton_);
    playStack->addStretch(1);
    controls->addWidget(playFrame);
    controls->addStretch(1);
    stack->addLayout(controls);
    update();
}

SpaceContinuityConceptDemo::~SpaceContinuityConceptDemo() {
    presence_.leave();
    cycle_.cancel();
}

QPushButton* SpaceContinuityConceptDemo::segment(SpaceContinuityDemoPhase phase) const {
    return static_cast<QPushButton*>(segments_->button(static_cast<int>(phase)));
}

void SpaceContinuityConceptDemo::choosePhase(SpaceContinuityDemoPhase phase) {
    if (isPlaying_) {
        isPlaying_ = false;
        restartCycle();
    }
    setPhase(phase);
    update();
}

void SpaceContinuityConceptDemo::togglePlaying() {
    isPlaying_ = !isPlaying_;
    restartCycle();
    update();
}

void SpaceContinuityConceptDemo::setPhase(SpaceContinuityDemoPhase phase) {
    phase_ = phase;
    scene_->setPhase(phase);
    update();
}

void SpaceContinuityConceptDemo::setApplicationActive(bool active) {
    if (isApplicationActive_ != active) {
        isApplicationActive_ = active;
        restartCycle();
    }
}

void SpaceContinuityConceptDemo::update() {
    QSignalBlocker blocker(segments_);
    segment(phase_)->setChecked(true);
    static_cast<SpaceContinuityPlayButton*>(playButton_)
        ->show(spaceContinuityText(isPlaying_ ? "Pause Demo" : "Play Demo"), isPlaying_ ? "pause.fill" : "play.fill");
}

void SpaceContinuityConceptDemo::restartCycle() {
    cycle_.cancel();
    cycle_ = {};
    if (!isPlaying_ || !isApplicationActive_ || !presence_.isOnScreen()) {
        return;
    }
    cycle_ = Concurrency::spawn(Concurrency::MainActor::shared(), [this]() -> Concurrency::Task<void> {
        // Cancellation (a new key, leaving the screen, the view's end) ends the sleep with an error.
        try {
            while (!Concurrency::isCancelled()) {
                co_await Concurrency::sleep(holdDuration(phase_));
                if (Concurrency::isCancelled()) {
                    co_return;
                }
                setPhase(next(phase_));
            }
        } catch (const Concurrency::CancellationError&) {
        }
    });
}

void SpaceContinuityConceptDemo::viewDidMoveToWindow() {
    update();
    presence_.reevaluate();
}

// MARK: - Page

SpaceContinuitySettingView::SpaceContinuitySettingView(DeskloomPreferences& preferences, QWidget* parent)
    : NSView(parent), preferences_(preferences) {
    auto* form = makeSettingsForm(this);
    auto migration = addSettingsSection(form, this, nullptr);
    toggle_ = new QCheckBox(spaceContinuityText("Automatically migrate desktops"), migration.box);
    migration.rows->addWidget(toggle_);
    QObject::connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        auto value = preferences_.value();
        value.isSpaceContinuityEnabled = on;
        preferences_.setValue(value);
    });
    auto* header = settingsSectionTitle(spaceContinuityText("Concept preview"));
    auto preview = addSettingsSection(form, this, header,
                                      spaceContinuityText("Your desktops move to the main display when you disconnect "
                                                          "an external display, then return when you reconnect it."));
    demo_ = new SpaceContinuityConceptDemo(preview.box);
    auto* padded = new QVBoxLayout;
    padded->setContentsMargins(0, 28, 0, 8);
    padded->addWidget(demo_);
    preview.rows->addLayout(padded);
    form->addStretch(1);
    observation_ = preferences_.valuePublisher().sink([this](const DeskloomPreference& value) {
        QSignalBlocker blocker(toggle_);
        toggle_->setChecked(value.isSpaceContinuityEnabled);
    });
}

void SpaceContinuitySettingView::viewDidMoveToWindow() {
    applySettingsPalette(*this, SwiftUI::environment(*this).colorScheme);
}

} // namespace Deskloom
