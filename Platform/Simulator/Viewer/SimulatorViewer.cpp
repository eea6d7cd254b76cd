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
    switch (key) {
    case Qt::Key_Return:
        return 36;
    case Qt::Key_Enter:
        return 76;
    case Qt::Key_Tab:
        return 48;
    case Qt::Key_Space:
        return 49;
    case Qt::Key_Backspace:
        return 51;
    case Qt::Key_Escape:
        return 53;
    case Qt::Key_Delete:
        return 117;
    case Qt::Key_Home:
        return 115;
    case Qt::Key_End:
        return 119;
    case Qt::Key_PageUp:
        return 116;
    case Qt::Key_PageDown:
        return 121;
    case Qt::Key_Left:
        return 123;
    case Qt::Key_Right:
        return 124;
    case Qt::Key_Down:
        return 125;
    case Qt::Key_Up:
        return 126;
    default:
        return std::nullopt;
    }
}

std::uint64_t viewerModifierFlags(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) {
        flags |= NSEventModifierFlagShift;
    }
    // The host's Control key stands for Command, its Meta (Super) key for Control.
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

private:
    void sendKey(QKeyEvent* event, bool down) {
        auto code = viewerSpecialKeyCode(event->key());
        if (!code) {
            // The layout's key that gives this text.
            QString text = event->text().toLower();
            if (text.isEmpty() && event->key() >= Qt::Key_Space && event->key() <= Qt::Key_AsciiTilde) {
                text = QString(QChar(event->key())).toLower();
            }
            auto layout = viewer_.machine_->keyboard().layoutState().layout;
            if (layout && !text.isEmpty()) {
                auto wanted = text.toStdU16String();
                for (const auto& [keyCode, keyText] : *layout) {
                    if (keyText == wanted) {
                        code = keyCode;
                        break;
                    }
                }
            }
        }
        if (!code) {
            return;
        }
        auto flags = viewerModifierFlags(event->modifiers());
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
    screens_ = new ScreensView(*this);
    row->addWidget(screens_, 1, Qt::AlignTop | Qt::AlignLeft);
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

void SimulatorViewer::fitToScreen() {
    auto* shownOn = screen();
    if (!shownOn) {
        return;
    }
    const QSize available = shownOn->availableGeometry().size();
    // The window manager's frame (title bar, borders): known once shown, a usual one before.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(16, 40);
    auto* row = layout();
    const auto margins = row->contentsMargins();
    const double room = available.width() - frame.width() - margins.left() - margins.right() - row->spacing() -
                        column_->sizeHint().width();
    const double tall = available.height() - frame.height() - margins.top() - margins.bottom();
    const auto bounds = renderer_.arrangement();
    fittedArrangement_ = bounds.size;
    setScale(std::clamp(std::min(room / bounds.size.width, tall / bounds.size.height), smallestFittingScale,
                        largestFittingScale));
    row->invalidate();
    const QSize wanted = row->sizeHint();
    resize(std::min(wanted.width(), available.width() - frame.width()),
           std::min(wanted.height(), available.height() - frame.height()));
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
    screens_->updateGeometry();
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
        if (fitting_ && !CGSizeEqualToSize(renderer_.arrangement().size, fittedArrangement_)) {
            fitToScreen();
        }
        refreshControls();
        screens_->updateGeometry();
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
        // To the same place on the next display, and onto its current desktop.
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
        if (!window->onAllSpaces && to.currentSpace != 0) {
            machine_->moveWindowsToSpace({*id}, to.currentSpace);
        }
    });
    button("minimizeWindow", "Minimise", windowRow, [this, selectedWindow] {
        if (auto id = selectedWindow()) {
            machine_->setWindowMinimized(*id, true);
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
    for (auto* box : {accessibility_, screenRecording_, reduceMotion_}) {
        settingsBox->addWidget(box);
    }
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
    accessibility_->setChecked(settings.accessibilityTrusted);
    screenRecording_->setChecked(settings.screenCaptureAllowed);
    reduceMotion_->setChecked(machine_->reduceMotion());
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
