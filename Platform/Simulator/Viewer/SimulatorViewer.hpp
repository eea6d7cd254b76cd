#pragma once

#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/Viewer/ScreenRenderer.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <memory>

class QComboBox;
class QPushButton;
class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QPainter;

namespace Simulator {

// The window on the real screen that shows the simulated Mac: its displays as arranged, scaled (ScreenRenderer),
// and beside them the controls that change the machine: desktops (switch, add, remove), displays (unplug,
// replug), sleep and wake, Mission Control, applications (launch, hide, quit), windows (move to the next display,
// minimise, close), permissions and settings (the system's light or dark appearance among them). Pointer and keys
// over the screens are the machine's input, so they pass the event taps and reach this program's windows as any
// application's would. It repaints only when the machine or one of this program's windows changed.
class SimulatorViewer : public QWidget {
public:
    // Without a scale the viewer fits every display beside its controls on the screen it opens on (at most half a
    // pixel a point), and keeps that scale while displays come and go, fitting them again only when they no longer
    // fit. Its "View" controls zoom in and out (the screens scroll) and fit again.
    explicit SimulatorViewer(std::shared_ptr<Machine> machine, std::optional<double> scale = std::nullopt,
                             QWidget* parent = nullptr);
    ~SimulatorViewer() override;

    const std::shared_ptr<Machine>& machine() const { return machine_; }
    // Viewer pixels per point of the machine.
    double scale() const { return scale_; }
    void setScale(double scale);
    // The widget that shows the screens and takes the input.
    QWidget* screensView() const;
    // The screens drawn at a scale (device pixels per point), as the screens view shows them.
    QImage renderImage(double scale) const;
    // A point of the screens view on the machine (window-server points).
    CGPoint machinePoint(QPointF viewPoint) const;
    QPointF viewPoint(CGPoint machinePoint) const;
    // Repaints done since the viewer was made.
    std::uint64_t repaintCount() const { return repaints_; }

    // The controls read the machine again (done after each change).
    void refreshControls();

protected:
    void showEvent(QShowEvent* event) override;

private:
    class ScreensView;
    void scheduleRepaint();
    void buildControls(QVBoxLayout* column);
    void unplugSelectedDisplay();
    void replugDisplay();
    // Picks the largest scale (up to the default) at which the displays and the controls fit the screen's available
    // area, and sizes the window to them.
    void fitToScreen();
    // The room the screens have on the real screen beside the controls; empty off every screen.
    QSize screenRoom() const;
    bool screensFit(double scale) const;
    // The window as large as the screens and controls want, within the real screen.
    void sizeWindowToScreens();
    // The screens view as large as the displays at the scale (it scrolls when larger than the window).
    void sizeScreens();
    // One of a person's zoom steps in (positive) or out, keeping the middle of what shows in the middle.
    void zoom(int steps);

    std::shared_ptr<Machine> machine_;
    ScreenRenderer renderer_;
    double scale_;
    // The scale is the fitted one (not a person's zoom): it shrinks when the screens stop fitting.
    bool fitting_ = false;
    bool fittedShown_ = false;
    CGSize sizedArrangement_{};
    ScreensView* screens_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* zoomLevel_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::uint64_t repaints_ = 0;
    bool repaintPending_ = false;
    // The machine's change count the last repaint read the machine at.
    std::uint64_t paintedChangeCount_ = 0;
    std::uint64_t changeObserver_ = 0;
    std::uint64_t displayObserver_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QComboBox* displays_ = nullptr;
    QComboBox* desktops_ = nullptr;
    QComboBox* applications_ = nullptr;
    QComboBox* windows_ = nullptr;
    QCheckBox* accessibility_ = nullptr;
    QCheckBox* screenRecording_ = nullptr;
    QCheckBox* reduceMotion_ = nullptr;
    QComboBox* appearance_ = nullptr;
    QPushButton* replug_ = nullptr;
    // Unplugged displays, to plug back in as they were, whoever unplugged them (this viewer, the control socket):
    // each display connected at the last refresh is kept as it was then.
    std::vector<DisplaySpec> unplugged_;
    std::map<DisplayID, DisplaySpec> connected_;
    void noteConnectedDisplays(const std::vector<Display>& displays);

    // The screen colour sampler: while it is open a loupe follows the pointer, and a pick reads the drawn pixel.
    void paintLoupe(QPainter& painter, const QImage& screens) const;
    std::uint64_t samplingObserver_ = 0;
};

} // namespace Simulator
