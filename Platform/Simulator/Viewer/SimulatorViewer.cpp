#include "Platform/Simulator/Viewer/SimulatorViewer.hpp"

#include "Platform/AppKit/NSCursor.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/DisplayPlugBack.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Simulator {

namespace {

// Keys that give no text, from Qt's key to the machine's virtual key code.
std::optional<std::uint16_t> viewerSpecialKeyCode(int key) {
    static const std::map<int, std::uint16_t> codes{
        {Qt::Key_Return, 36},   {Qt::Key_Enter, 76},     {Qt::Key_Tab, 48},     {Qt::Key_Backtab, 48},
        {Qt::Key_Space, 49},    {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53},  {Qt::Key_Delete, 117},
        {Qt::Key_Home, 115},    {Qt::Key_End, 119},      {Qt::Key_PageUp, 116}, {Qt::Key_PageDown, 121},
        {Qt::Key_Left, 123},    {Qt::Key_Right, 124},    {Qt::Key_Down, 125},   {Qt::Key_Up, 126},
        {Qt::Key_F1, 122},      {Qt::Key_F2, 120},       {Qt::Key_F3, 99},      {Qt::Key_F4, 118},
        {Qt::Key_F5, 96},       {Qt::Key_F6, 97},        {Qt::Key_F7, 98},      {Qt::Key_F8, 100},
        {Qt::Key_F9, 101},      {Qt::Key_F10, 109},      {Qt::Key_F11, 103},    {Qt::Key_F12, 111}};
    auto found = codes.find(key);
    return found == codes.end() ? std::nullopt : std::optional(found->second);
}

// The host's modifiers as the Mac's: Control is Command (Control-Q quits, Control-comma opens settings), the
// Super (Windows, Meta) key is Control, Alt is Option, Shift is Shift. Keys that are not characters (arrows, the
// function keys, Home, End, the page keys, forward delete) carry the function flag, as a Mac keyboard's do.
std::uint64_t viewerModifierFlags(Qt::KeyboardModifiers modifiers, std::uint16_t keyCode) {
    std::uint64_t flags = Keyboard::hardwareFlags(keyCode);
    if (modifiers & Qt::ShiftModifier) {
        flags |= NSEventModifierFlagShift;
    }
    if (modifiers & Qt::ControlModifier) {
        flags |= NSEventModifierFlagCommand;
    }
    if (modifiers & Qt::MetaModifier) {
        flags |= NSEventModifierFlagControl;
    }
    if (modifiers & Qt::AltModifier) {
        flags |= NSEventModifierFlagOption;
    }
    return flags;
}

// The key a character key event stands for, by the text its key gives on the US layout with no modifier. The
// host's text is not enough: with Control held it is a control character ("\x11" for Q), and with Shift the
// shifted symbol ("!" for 1), so the key itself is read for those.
std::optional<std::uint16_t> viewerCharacterKeyCode(const QKeyEvent& event, const Keyboard::Layout& layout) {
    static const QString shifted = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?");
    static const QString unshifted = QStringLiteral("`1234567890-=[]\\;',./");
    QString text = event.text();
    bool printable = text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7f;
    if (!printable) {
        int key = event.key();
        text = key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde ? QString(QChar(key)) : QString();
    }
    if (text.size() != 1) {
        return std::nullopt;
    }
    QChar character = text[0].toLower();
    if (auto at = shifted.indexOf(character); at >= 0) {
        character = unshifted[at];
    }
    auto wanted = QString(character).toStdU16String();
    for (const auto& [keyCode, keyText] : layout) {
        if (keyText == wanted) {
            return keyCode;
        }
    }
    return std::nullopt;
}

int viewerButtonNumber(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 0;
    case Qt::RightButton:
        return 1;
    default:
        return 2;
    }
}

QCursor viewerCursorFor(const NSCursor& cursor) {
    static const std::map<std::string, Qt::CursorShape> shapes{
        {"arrow", Qt::ArrowCursor},          {"pointingHand", Qt::PointingHandCursor},
        {"IBeam", Qt::IBeamCursor},          {"openHand", Qt::OpenHandCursor},
        {"closedHand", Qt::ClosedHandCursor}, {"crosshair", Qt::CrossCursor},
        {"resizeLeftRight", Qt::SizeHorCursor}, {"resizeUpDown", Qt::SizeVerCursor},
        {"operationNotAllowed", Qt::ForbiddenCursor}};
    auto found = shapes.find(cursor.name());
    return QCursor(found == shapes.end() ? Qt::ArrowCursor : found->second);
}

// The scale a viewer opens at where the screen has room, and the smallest it fits the displays down to.
constexpr double largestFittingScale = 0.5;
constexpr double smallestFittingScale = 0.05;

} // namespace

// The screens: drawn from the machine; pointer and keys go into the machine.
class SimulatorViewer::ScreensView final : public QWidget {
public:
    explicit ScreensView(SimulatorViewer& viewer) : QWidget(&viewer), viewer_(viewer) {
        setObjectName(QStringLiteral("screens"));
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    QSize sizeHint() const override {
        auto bounds = viewer_.renderer_.arrangement();
        return QSize(static_cast<int>(std::ceil(bounds.size.width * viewer_.scale_)),
                     static_cast<int>(std::ceil(bounds.size.height * viewer_.scale_)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        double pixels = viewer_.scale_ * devicePixelRatioF();
        QImage image = viewer_.renderer_.render(pixels);
        image.setDevicePixelRatio(devicePixelRatioF());
        painter.fillRect(rect(), QColor(30, 30, 32));
        painter.drawImage(QPointF(0, 0), image);
        if (viewer_.machine_->colorSampling().isOpen()) {
            viewer_.paintLoupe(painter, image);
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        viewer_.machine_->input().movePointer(viewer_.machinePoint(event->position()));
        if (viewer_.machine_->colorSampling().isOpen()) {
            update(); // the loupe follows the pointer
        }
        if (NSCursor::isHidden()) {
            setCursor(Qt::BlankCursor);
        } else {
            setCursor(viewerCursorFor(*NSCursor::currentCursor()));
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        auto point = viewer_.machinePoint(event->position());
        auto& input = viewer_.machine_->input();
        if (input.pointerLocation() != point) {
            input.movePointer(point);
        }
        input.pressMouseButton(viewerButtonNumber(event->button()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        auto point = viewer_.machinePoint(event->position());
        auto& input = viewer_.machine_->input();
        if (input.pointerLocation() != point) {
            input.movePointer(point);
        }
        input.releaseMouseButton(viewerButtonNumber(event->button()));
    }
    void wheelEvent(QWheelEvent* event) override {
        auto delta = event->angleDelta();
        viewer_.machine_->input().scroll(delta.x() / 120.0, delta.y() / 120.0);
    }
    void keyPressEvent(QKeyEvent* event) override { sendKey(event, true); }
    void keyReleaseEvent(QKeyEvent* event) override { sendKey(event, false); }
    // Tab and Shift-Tab are keys of the Mac here, not the viewer's focus moves.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                sendKey(key, event->type() == QEvent::KeyPress);
                return true;
            }
        }
        return QWidget::event(event);
    }

private:
    void sendKey(QKeyEvent* event, bool down) {
        auto code = viewerSpecialKeyCode(event->key());
        if (!code) {
            if (auto layout = viewer_.machine_->keyboard().layoutState().layout) {
                code = viewerCharacterKeyCode(*event, *layout);
            }
        }
        if (!code) {
            return;
        }
        auto flags = viewerModifierFlags(event->modifiers(), *code);
        auto& keyboard = viewer_.machine_->keyboard();
        down ? keyboard.pressKey(*code, flags) : keyboard.releaseKey(*code, flags);
    }

    SimulatorViewer& viewer_;
};

QWidget* SimulatorViewer::screensView() const { return screens_; }

SimulatorViewer::SimulatorViewer(std::shared_ptr<Machine> machine, std::optional<double> scale, QWidget* parent)
    : QWidget(parent), machine_(std::move(machine)), renderer_(machine_), scale_(scale.value_or(largestFittingScale)),
      fitting_(!scale) {
    setObjectName(QStringLiteral("SimulatorViewer"));
    setWindowTitle(QStringLiteral("Simulated Mac"));
    auto* row = new QHBoxLayout(this);
    // Screens larger than the window (zoomed in) scroll.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("screensScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll_->setWidgetResizable(false);
    screens_ = new ScreensView(*this);
    scroll_->setWidget(screens_);
    sizeScreens();
    row->addWidget(scroll_, 1);
    column_ = new QVBoxLayout();
    buildControls(column_);
    column_->addStretch();
    row->addLayout(column_);

    std::weak_ptr<bool> alive = alive_;
    changeObserver_ = machine_->addChangeObserver([alive, this](std::uint64_t changeCount) {
        Foundation::DispatchQueue::main().async([alive, this, changeCount] {
            // The notices come from the machine's own thread: one may arrive after a repaint that already showed
            // its change, which would otherwise be painted twice.
            if (auto held = alive.lock(); held && *held && changeCount > paintedChangeCount_) {
                scheduleRepaint();
            }
        });
    });
    displayObserver_ = WidgetWindowContent::addDisplayObserver([alive, this](NSWindow*) {
        if (auto held = alive.lock(); held && *held) {
            scheduleRepaint();
        }
    });
    auto& sampling = machine_->colorSampling();
    samplingObserver_ = sampling.addStateObserver([alive, this](bool) {
        Foundation::DispatchQueue::main().async([alive, this] {
            if (auto held = alive.lock(); held && *held) {
                screens_->update();
            }
        });
    });
    // A pick reads the pixel the viewer draws at that point (at one pixel per point).
    sampling.setColorSource([alive, this](double x, double y) -> std::optional<ScreenColorSampling::Sample> {
        if (auto held = alive.lock(); !held || !*held) {
            return std::nullopt;
        }
        auto bounds = renderer_.arrangement();
        auto image = renderer_.render(1);
        QPoint pixel(static_cast<int>(std::floor(x - bounds.origin.x)), static_cast<int>(std::floor(y - bounds.origin.y)));
        if (!image.rect().contains(pixel)) {
            return std::nullopt;
        }
        auto colour = image.pixelColor(pixel);
        return ScreenColorSampling::Sample{colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()};
    });
    refreshControls();
    if (fitting_) {
        fitToScreen();
    }
}

void SimulatorViewer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window manager's frame is known now: the fit made before is made again with it, once.
    if (fitting_ && !fittedShown_) {
        fittedShown_ = true;
        fitToScreen();
    }
}

QSize SimulatorViewer::screenRoom() const {
    auto* shownOn = screen();
    if (!shownOn) {
        return {};
    }
    const QSize available = shownOn->availableGeometry().size();
    // The window manager's frame (title bar, borders): known once shown, a usual one before.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(16, 40);
    auto* row = layout();
    const auto margins = row->contentsMargins();
    return QSize(available.width() - frame.width() - margins.left() - margins.right() - row->spacing() -
                     column_->sizeHint().width(),
                 available.height() - frame.height() - margins.top() - margins.bottom());
}

bool SimulatorViewer::screensFit(double scale) const {
    auto room = screenRoom();
    const auto bounds = renderer_.arrangement();
    return room.isEmpty() ||
           (bounds.size.width * scale <= room.width() + 0.5 && bounds.size.height * scale <= room.height() + 0.5);
}

void SimulatorViewer::fitToScreen() {
    auto room = screenRoom();
    if (room.isEmpty()) {
        return;
    }
    const auto bounds = renderer_.arrangement();
    setScale(std::clamp(std::min(room.width() / bounds.size.width, room.height() / bounds.size.height),
                        smallestFittingScale, largestFittingScale));
    fitting_ = true;
    sizeWindowToScreens();
}

void SimulatorViewer::sizeWindowToScreens() {
    auto* shownOn = screen();
    if (!shownOn) {
        return;
    }
    const QSize available = shownOn->availableGeometry().size();
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(16, 40);
    auto* row = layout();
    row->invalidate();
    const auto margins = row->contentsMargins();
    const QSize screens = screens_->sizeHint();
    const QSize column = column_->sizeHint();
    const QSize wanted(margins.left() + screens.width() + row->spacing() + column.width() + margins.right(),
                       margins.top() + std::max(screens.height(), column.height()) + margins.bottom());
    resize(std::min(wanted.width(), available.width() - frame.width()),
           std::min(wanted.height(), available.height() - frame.height()));
}

void SimulatorViewer::sizeScreens() {
    screens_->setFixedSize(screens_->sizeHint());
    sizedArrangement_ = renderer_.arrangement().size;
}

void SimulatorViewer::zoom(int steps) {
    // A person's steps, in pixels per point.
    static constexpr double levels[] = {0.05, 0.1, 0.15, 0.2, 0.25, 0.33, 0.5, 0.67, 0.75, 1, 1.25, 1.5, 2};
    double wanted = scale_;
    if (steps > 0) {
        auto next = std::upper_bound(std::begin(levels), std::end(levels), scale_ + 1e-6);
        wanted = next == std::end(levels) ? levels[std::size(levels) - 1] : *next;
    } else if (steps < 0) {
        auto next = std::lower_bound(std::begin(levels), std::end(levels), scale_ - 1e-6);
        wanted = next == std::begin(levels) ? levels[0] : *(next - 1);
    }
    // The point of the machine at the middle of what shows stays there.
    auto* viewport = scroll_->viewport();
    auto middle = machinePoint(screens_->mapFrom(viewport, QPointF(viewport->width() / 2.0, viewport->height() / 2.0)));
    fitting_ = false;
    setScale(wanted);
    sizeWindowToScreens();
    auto shown = viewPoint(middle);
    scroll_->horizontalScrollBar()->setValue(static_cast<int>(shown.x() - viewport->width() / 2.0));
    scroll_->verticalScrollBar()->setValue(static_cast<int>(shown.y() - viewport->height() / 2.0));
}

SimulatorViewer::~SimulatorViewer() {
    *alive_ = false;
    machine_->colorSampling().removeStateObserver(samplingObserver_);
    machine_->colorSampling().setColorSource(nullptr);
    machine_->removeChangeObserver(changeObserver_);
    WidgetWindowContent::removeDisplayObserver(displayObserver_);
}

void SimulatorViewer::setScale(double scale) {
    scale_ = scale;
    sizeScreens();
    if (zoomLevel_) {
        zoomLevel_->setText(QStringLiteral("%1 %").arg(std::lround(scale_ * 100)));
    }
    scheduleRepaint();
}

QImage SimulatorViewer::renderImage(double scale) const { return renderer_.render(scale); }

void SimulatorViewer::paintLoupe(QPainter& painter, const QImage& screens) const {
    // A circle that shows the pixels around the pointer eight times larger, the centre one framed.
    constexpr double diameter = 120;
    constexpr double magnification = 8;
    QPointF centre = viewPoint(machine_->input().pointerLocation());
    double ratio = screens.devicePixelRatio();
    double sourceSide = diameter / magnification;
    QRectF source((centre.x() - sourceSide / 2) * ratio, (centre.y() - sourceSide / 2) * ratio, sourceSide * ratio,
                  sourceSide * ratio);
    QRectF target(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(target);
    painter.setClipPath(circle);
    painter.fillRect(target, QColor(30, 30, 32));
    painter.drawImage(target, screens, source);
    painter.setClipping(false);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawEllipse(target);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRectF(centre.x() - magnification / 2, centre.y() - magnification / 2, magnification, magnification));
    painter.restore();
}

CGPoint SimulatorViewer::machinePoint(QPointF viewPoint) const {
    return renderer_.machinePoint(QPointF(viewPoint.x() / scale_, viewPoint.y() / scale_));
}

QPointF SimulatorViewer::viewPoint(CGPoint machinePoint) const {
    auto bounds = renderer_.arrangement();
    return QPointF((machinePoint.x - bounds.origin.x) * scale_, (machinePoint.y - bounds.origin.y) * scale_);
}

void SimulatorViewer::scheduleRepaint() {
    if (repaintPending_) {
        return;
    }
    repaintPending_ = true;
    // One repaint for a burst of changes.
    std::weak_ptr<bool> alive = alive_;
    Foundation::DispatchQueue::main().async([alive, this] {
        if (auto held = alive.lock(); !held || !*held) {
            return;
        }
        repaintPending_ = false;
        ++repaints_;
        // Read before drawing: a change after this has a notice of its own with a higher count.
        paintedChangeCount_ = machine_->changeCount();
        // Displays plugged in or out: the scale stays while the screens still fit (a person's zoom stays
        // whatever), so nothing on them moves.
        if (!CGSizeEqualToSize(renderer_.arrangement().size, sizedArrangement_)) {
            sizeScreens();
            if (fitting_ && !screensFit(scale_)) {
                fitToScreen();
            }
        }
        refreshControls();
        screens_->update();
    });
}

// MARK: - Controls

void SimulatorViewer::buildControls(QVBoxLayout* column) {
    auto button = [this](const char* name, const char* title, QLayout* into, std::function<void()> action) {
        auto* made = new QPushButton(QString::fromUtf8(title), this);
        made->setObjectName(QString::fromUtf8(name));
        connect(made, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        into->addWidget(made);
        return made;
    };
    auto group = [this, column](const char* title) {
        auto* box = new QGroupBox(QString::fromUtf8(title), this);
        auto* layout = new QVBoxLayout(box);
        column->addWidget(box);
        return layout;
    };

    auto* desktopBox = group("Desktops");
    desktops_ = new QComboBox(this);
    desktops_->setObjectName(QStringLiteral("desktops"));
    desktopBox->addWidget(desktops_);
    auto* desktopRow = new QHBoxLayout();
    desktopBox->addLayout(desktopRow);
    auto selectedDesktop = [this]() -> std::optional<SpaceID> {
        auto data = desktops_->currentData();
        return data.isValid() ? std::optional<SpaceID>(data.toULongLong()) : std::nullopt;
    };
    button("switchDesktop", "Switch", desktopRow, [this, selectedDesktop] {
        if (auto space = selectedDesktop()) {
            machine_->switchToSpace(*space);
        }
    });
    button("addDesktop", "Add", desktopRow, [this, selectedDesktop] {
        auto space = selectedDesktop();
        auto found = space ? machine_->space(*space) : std::nullopt;
        auto display = found ? std::optional(found->display) : machine_->primaryDisplay();
        if (display) {
            machine_->addSpace(*display);
        }
    });
    button("removeDesktop", "Remove", desktopRow, [this, selectedDesktop] {
        if (auto space = selectedDesktop()) {
            try {
                machine_->removeSpace(*space);
            } catch (const MachineError&) {
                // The last desktop of a display stays.
            }
        }
    });

    auto* viewBox = group("View");
    auto* viewRow = new QHBoxLayout();
    viewBox->addLayout(viewRow);
    button("zoomOut", "\u2212", viewRow, [this] { zoom(-1); });
    zoomLevel_ = new QLabel(this);
    zoomLevel_->setObjectName(QStringLiteral("zoomLevel"));
    zoomLevel_->setAlignment(Qt::AlignCenter);
    zoomLevel_->setText(QStringLiteral("%1 %").arg(std::lround(scale_ * 100)));
    viewRow->addWidget(zoomLevel_);
    button("zoomIn", "+", viewRow, [this] { zoom(1); });
    button("zoomToFit", "Fit", viewRow, [this] { fitToScreen(); });

    auto* displayBox = group("Displays");
    displays_ = new QComboBox(this);
    displays_->setObjectName(QStringLiteral("displays"));
    displayBox->addWidget(displays_);
    auto* displayRow = new QHBoxLayout();
    displayBox->addLayout(displayRow);
    button("unplugDisplay", "Unplug", displayRow, [this] { unplugSelectedDisplay(); });
    replug_ = button("replugDisplay", "Replug", displayRow, [this] { replugDisplay(); });

    auto* systemBox = group("System");
    auto* systemRow = new QHBoxLayout();
    systemBox->addLayout(systemRow);
    button("sleep", "Sleep", systemRow, [this] { machine_->sleep(); });
    button("wake", "Wake", systemRow, [this] { machine_->wake(); });
    button("missionControl", "Mission Control", systemBox, [this] {
        if (machine_->isMissionControlOpen()) {
            machine_->closeMissionControl();
        } else {
            machine_->openMissionControl(MissionControlMode::allWindows);
        }
    });

    auto* applicationBox = group("Applications");
    applications_ = new QComboBox(this);
    applications_->setObjectName(QStringLiteral("applications"));
    applicationBox->addWidget(applications_);
    auto* applicationRow = new QHBoxLayout();
    applicationBox->addLayout(applicationRow);
    auto selectedApplication = [this] { return applications_->currentData().toString().toStdString(); };
    button("launchApplication", "Launch", applicationRow, [this, selectedApplication] {
        auto identifier = selectedApplication();
        if (auto url = machine_->applicationURL(identifier)) {
            machine_->launchApplication(*url, true, nullptr);
        }
    });
    button("hideApplication", "Hide", applicationRow, [this, selectedApplication] {
        if (auto pid = machine_->processForBundleIdentifier(selectedApplication())) {
            machine_->hideApplication(*pid);
        }
    });
    button("quitApplication", "Quit", applicationRow, [this, selectedApplication] {
        if (auto pid = machine_->processForBundleIdentifier(selectedApplication())) {
            machine_->requestTerminate(*pid);
        }
    });

    auto* windowBox = group("Windows");
    windows_ = new QComboBox(this);
    windows_->setObjectName(QStringLiteral("windows"));
    windowBox->addWidget(windows_);
    auto* windowRow = new QHBoxLayout();
    windowBox->addLayout(windowRow);
    auto selectedWindow = [this]() -> std::optional<WindowID> {
        auto data = windows_->currentData();
        return data.isValid() ? std::optional<WindowID>(data.toUInt()) : std::nullopt;
    };
    button("moveWindow", "Next Display", windowRow, [this, selectedWindow] {
        auto id = selectedWindow();
        auto window = id ? machine_->window(*id) : std::nullopt;
        auto screens = machine_->screens();
        if (!window || screens.size() < 2) {
            return;
        }
        // To the same place on the next display, which puts it on that display's current desktop.
        std::size_t index = 0;
        for (std::size_t candidate = 0; candidate < screens.size(); ++candidate) {
            if (CGRectContainsPoint(screens[candidate].bounds, window->bounds.origin)) {
                index = candidate;
            }
        }
        const auto& from = screens[index];
        const auto& to = screens[(index + 1) % screens.size()];
        auto moved = CGRectOffset(window->bounds, to.bounds.origin.x - from.bounds.origin.x,
                                  to.bounds.origin.y - from.bounds.origin.y);
        machine_->setWindowBounds(*id, moved);
    });
    button("minimizeWindow", "Minimise", windowRow, [this, selectedWindow] {
        if (auto id = selectedWindow()) {
            machine_->setWindowMinimized(*id, true);
        }
    });
    button("fullScreenWindow", "Full Screen", windowRow, [this, selectedWindow] {
        if (auto id = selectedWindow(); id && machine_->window(*id)) {
            try {
                machine_->setWindowFullScreen(*id, !machine_->isWindowFullScreen(*id));
            } catch (const MachineError&) {
                // This program's own windows, and those without the green button, stay as they are.
            }
        }
    });
    button("closeWindow", "Close", windowRow, [this, selectedWindow] {
        if (auto id = selectedWindow(); id && machine_->window(*id)) {
            machine_->closeWindow(*id);
        }
    });

    auto* settingsBox = group("Permissions and settings");
    accessibility_ = new QCheckBox(QStringLiteral("Accessibility"), this);
    accessibility_->setObjectName(QStringLiteral("accessibilityPermission"));
    screenRecording_ = new QCheckBox(QStringLiteral("Screen recording"), this);
    screenRecording_->setObjectName(QStringLiteral("screenRecordingPermission"));
    reduceMotion_ = new QCheckBox(QStringLiteral("Reduce motion"), this);
    reduceMotion_->setObjectName(QStringLiteral("reduceMotion"));
    auto* version = new QComboBox(this);
    version->setObjectName(QStringLiteral("systemVersion"));
    version->addItem(QStringLiteral("macOS 15"), 15);
    version->addItem(QStringLiteral("macOS 26"), 26);
    version->setCurrentIndex(machine_->systemVersion().majorVersion >= 26 ? 1 : 0);
    // System Settings' appearance: the program's windows take the one chosen.
    appearance_ = new QComboBox(this);
    appearance_->setObjectName(QStringLiteral("appearance"));
    appearance_->addItem(QStringLiteral("Light"), static_cast<int>(Machine::Appearance::light));
    appearance_->addItem(QStringLiteral("Dark"), static_cast<int>(Machine::Appearance::dark));
    for (auto* box : {accessibility_, screenRecording_, reduceMotion_}) {
        settingsBox->addWidget(box);
    }
    settingsBox->addWidget(appearance_);
    settingsBox->addWidget(version);
    connect(accessibility_, &QCheckBox::toggled, this, [this](bool on) {
        auto settings = machine_->settings();
        settings.accessibilityTrusted = on;
        machine_->setSettings(settings);
    });
    connect(screenRecording_, &QCheckBox::toggled, this, [this](bool on) {
        auto settings = machine_->settings();
        settings.screenCaptureAllowed = on;
        machine_->setSettings(settings);
    });
    connect(reduceMotion_, &QCheckBox::toggled, this, [this](bool on) { machine_->setReduceMotion(on); });
    connect(appearance_, &QComboBox::currentIndexChanged, this, [this](int) {
        machine_->setAppearance(static_cast<Machine::Appearance>(appearance_->currentData().toInt()));
    });
    connect(version, &QComboBox::currentIndexChanged, this, [this, version](int) {
        int major = version->currentData().toInt();
        machine_->setSystemVersion(Foundation::OperatingSystemVersion{major, 0, 0}, major >= 26 ? "25A354" : "24A335");
    });
}

void SimulatorViewer::refreshControls() {
    auto refill = [](QComboBox* box, const std::vector<std::pair<QString, QVariant>>& entries) {
        auto current = box->currentData();
        QSignalBlocker blocker(box);
        box->clear();
        for (const auto& [title, data] : entries) {
            box->addItem(title, data);
        }
        int index = box->findData(current);
        box->setCurrentIndex(index >= 0 ? index : (box->count() > 0 ? 0 : -1));
    };
    std::vector<std::pair<QString, QVariant>> desktopEntries;
    std::vector<std::pair<QString, QVariant>> displayEntries;
    auto displays = machine_->displays();
    noteConnectedDisplays(displays);
    for (const auto& display : displays) {
        displayEntries.emplace_back(QString::fromStdString(display.name), QVariant::fromValue<uint>(display.id));
        int number = 1;
        for (const auto& space : machine_->spaces(display.id)) {
            if (space.display != display.id) {
                continue;
            }
            QString title = QStringLiteral("%1 — Desktop %2%3")
                                .arg(QString::fromStdString(display.name))
                                .arg(number++)
                                .arg(space.id == display.currentSpace ? QStringLiteral(" (shown)") : QString());
            desktopEntries.emplace_back(title, QVariant::fromValue<qulonglong>(space.id));
        }
    }
    refill(desktops_, desktopEntries);
    refill(displays_, displayEntries);
    replug_->setEnabled(!unplugged_.empty());

    std::vector<std::pair<QString, QVariant>> applicationEntries;
    std::vector<std::pair<QString, QVariant>> windowEntries;
    // Every installed application, running or not; of the system's own only those a person uses (Finder, System
    // Settings), not its background parts (the Dock, System Events).
    for (const auto& application : machine_->installedApplications()) {
        if (application.system && application.activationPolicy != ActivationPolicy::regular) {
            continue;
        }
        auto name = QString::fromStdString(application.name);
        bool running = machine_->processForBundleIdentifier(application.bundleIdentifier).has_value();
        applicationEntries.emplace_back(running ? name : name + QStringLiteral(" (not running)"),
                                        QString::fromStdString(application.bundleIdentifier));
    }
    refill(applications_, applicationEntries);
    for (const auto& window : machine_->windowsFrontToBack()) {
        if (window.level != kCGNormalWindowLevel && window.level != kCGFloatingWindowLevel) {
            continue;
        }
        auto process = machine_->process(window.owner);
        QString owner = process ? QString::fromStdString(process->localizedName.value_or(process->name)) : QString();
        windowEntries.emplace_back(QStringLiteral("%1 — %2").arg(owner, QString::fromStdString(window.title)),
                                   QVariant::fromValue<uint>(window.id));
    }
    refill(windows_, windowEntries);
    auto settings = machine_->settings();
    QSignalBlocker a(accessibility_);
    QSignalBlocker b(screenRecording_);
    QSignalBlocker c(reduceMotion_);
    QSignalBlocker d(appearance_);
    accessibility_->setChecked(settings.accessibilityTrusted);
    screenRecording_->setChecked(settings.screenCaptureAllowed);
    reduceMotion_->setChecked(machine_->reduceMotion());
    appearance_->setCurrentIndex(appearance_->findData(static_cast<int>(machine_->appearance())));
}

void SimulatorViewer::noteConnectedDisplays(const std::vector<Display>& displays) {
    auto isConnected = [&](DisplayID id) {
        return std::any_of(displays.begin(), displays.end(), [id](const Display& display) { return display.id == id; });
    };
    for (const auto& [id, spec] : connected_) {
        if (!isConnected(id)) {
            unplugged_.push_back(spec);
        }
    }
    // One plugged back in, by anyone, no longer waits.
    std::erase_if(unplugged_, [&](const DisplaySpec& spec) { return spec.id && isConnected(*spec.id); });
    connected_.clear();
    for (const auto& display : displays) {
        connected_.emplace(display.id, displaySpecToPlugBack(display));
    }
}

void SimulatorViewer::unplugSelectedDisplay() {
    auto data = displays_->currentData();
    if (!data.isValid()) {
        return;
    }
    auto id = static_cast<DisplayID>(data.toUInt());
    auto display = machine_->display(id);
    if (!display || machine_->displays().size() < 2) {
        return;
    }
    machine_->disconnectDisplay(id);
    refreshControls();
}

void SimulatorViewer::replugDisplay() {
    if (unplugged_.empty()) {
        return;
    }
    try {
        machine_->connectDisplay(unplugged_.back());
    } catch (const MachineError&) {
        // Already on its way back (a rearrangement that takes its time).
    }
    refreshControls();
}

} // namespace Simulator
