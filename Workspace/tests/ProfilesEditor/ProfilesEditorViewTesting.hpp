#pragma once

#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasDisplayView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceUnassignedLayoutsView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceAddLayoutsSheetSlot.hpp"
#include "Workspace/ProfilesEditor/WorkspaceWallpaper.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorTesting.hpp"
#include "Workspace/tests/ProfilesEditor/WallpaperPictures.hpp"

#include "Platform/Foundation/Files/SystemFiles.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The profile editor's view tests: Qt pointer input sent to widgets as the window would (a press, moves and the
// release go to the widget that took the press), the add-layouts sheet played by a fake, and PNGs of the views.
namespace ProfilesEditorViewTesting {

using namespace ProfilesEditorTesting;

// Posted work of the widgets (a redraw after a write) runs now.
inline void settleViews() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
    }
}

inline void sendMouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

inline void click(QWidget& widget, QPointF at) {
    sendMouse(widget, QEvent::MouseButtonPress, at);
    sendMouse(widget, QEvent::MouseButtonRelease, at);
}

// A left-button drag that starts on `source` and passes through `path` (points in `space`'s coordinates); the
// release comes at the last point unless `release` is false.
inline void drag(QWidget& source, QWidget& space, QPointF start, const std::vector<QPointF>& path, bool release = true) {
    sendMouse(source, QEvent::MouseButtonPress, start);
    for (const auto& point : path) {
        sendMouse(source, QEvent::MouseMove, source.mapFrom(&space, point));
    }
    if (release && !path.empty()) {
        sendMouse(source, QEvent::MouseButtonRelease, source.mapFrom(&space, path.back()));
    }
}

inline QPointF centreIn(QWidget& widget, QWidget& space) {
    return widget.mapTo(&space, QPointF(widget.width() / 2.0, widget.height() / 2.0));
}

inline QImage renderedWidget(QWidget& widget, double scale = 1) {
    QImage image(QSize(qRound(widget.width() * scale), qRound(widget.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The plain backdrop the pictures are drawn over, per appearance.
inline QColor viewBackdrop(bool dark) { return dark ? QColor(30, 30, 32) : QColor(246, 246, 246); }

// The widget drawn over the backdrop at two pixels a point, as the written pictures show it.
inline QImage viewPicture(QWidget& widget, bool dark) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(viewBackdrop(dark));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A pixel of such a picture, by the point (in the widget's coordinates) it shows.
inline QColor pictureColor(const QImage& picture, QPointF point) {
    return picture.pixelColor(qBound(0, qRound(point.x() * 2), picture.width() - 1),
                              qBound(0, qRound(point.y() * 2), picture.height() - 1));
}

inline bool nearColor(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of a rectangle (in points) differ from `colour` by more than `tolerance`: a symbol's or a
// text's presence.
inline int pixelsUnlike(const QImage& picture, QRectF area, const QColor& colour, int tolerance = 60) {
    int count = 0;
    for (int y = qRound(area.top() * 2); y < qRound(area.bottom() * 2); ++y) {
        for (int x = qRound(area.left() * 2); x < qRound(area.right() * 2); ++x) {
            if (x >= 0 && y >= 0 && x < picture.width() && y < picture.height() &&
                !nearColor(picture.pixelColor(x, y), colour, tolerance)) {
                ++count;
            }
        }
    }
    return count;
}

// Writes a picture next to the test program; its path.
inline std::string writePicturePNG(const QImage& picture, const std::string& name) {
    const auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / (name + ".png");
    picture.save(QString::fromStdString(path.string()), "PNG");
    return path.string();
}

// Writes the widget, drawn over a plain backdrop of the appearance, next to the test program.
inline std::string writeViewPNG(QWidget& widget, const std::string& name, bool dark) {
    return writePicturePNG(viewPicture(widget, dark), name);
}

// The system's default desktop picture, a HEIC of one colour as the system keeps it, where the machine keeps it.
inline void writeDefaultDesktopPicture(QColor colour) {
    WallpaperPictures::HEICPicture picture{{TestImages::RGBA{colour.red(), colour.green(), colour.blue(), 255}}, 64, 40, 0, std::nullopt};
    ASSERT_TRUE(WallpaperPictures::writeHEIC(WorkspaceWallpaper::defaultDesktopURL().path(), picture));
}

// Stands in for the create flow's add-layouts sheet: keeps the requests; `finish` captures as the sheet would
// (appends the layouts, writes the profile, reports them) and closes it.
struct FakeAddLayoutsSheet {
    std::vector<Workspace::WorkspaceAddLayoutsSheetRequest> requests;
    bool refuses = false;

    FakeAddLayoutsSheet() {
        Workspace::WorkspaceAddLayoutsSheetSlot::setFactory([this](Workspace::WorkspaceAddLayoutsSheetRequest request) {
            if (refuses) {
                return false;
            }
            requests.push_back(std::move(request));
            return true;
        });
    }
    ~FakeAddLayoutsSheet() { Workspace::WorkspaceAddLayoutsSheetSlot::setFactory(nullptr); }
    FakeAddLayoutsSheet(const FakeAddLayoutsSheet&) = delete;
    FakeAddLayoutsSheet& operator=(const FakeAddLayoutsSheet&) = delete;

    std::vector<Foundation::UUID> finish(std::vector<Workspace::WorkspaceBinding> captured) {
        auto request = requests.back();
        std::vector<Foundation::UUID> ids;
        if (!captured.empty()) {
            auto profile = request.profile.get();
            for (auto& layout : captured) {
                ids.push_back(layout.id);
                profile.bindings.push_back(std::move(layout));
            }
            request.profile.set(profile);
            request.onAdded(ids);
        }
        request.onDismissed();
        return ids;
    }
};

// Widgets on the simulated Mac, with the default desktop picture written where the machine keeps it.
class WorkspaceViewsOnAMac : public ProfilesEditorTest {
protected:
    WorkspaceViewsOnAMac() {
        TestSupport::qtApplication();
        WorkspaceWallpaper::resetIndexCache();
    }
    ~WorkspaceViewsOnAMac() override { WorkspaceWallpaper::resetIndexCache(); }

    // The default picture, written where the machine keeps the system's files.
    void writeDefaultPicture(QColor colour = QColor(40, 120, 200)) {
        writeDefaultDesktopPicture(colour);
    }

    static Workspace::WorkspaceDesktopCanvasCell::Fields cellFields(std::optional<WorkspaceBinding> binding = std::nullopt) {
        Workspace::WorkspaceDesktopCanvasCell::Fields fields;
        fields.number = 3;
        fields.displaySize = CGSizeMake(1440, 900);
        fields.displayIdentifier = "DISPLAY-A";
        fields.binding = std::move(binding);
        return fields;
    }
};


inline TargetDisplay targetDisplay(const std::string& identifier) { return TargetDisplay{display(identifier), {}}; }

// "Work" on DISPLAY-A: desktops 1 and 2 and a full-screen one; the mail layout on desktop 1, the notes and
// chat layouts in the pool; and DISPLAY-B, not connected, with one empty desktop.
class CanvasOnAMac : public ProfilesEditorTest {
protected:
    CanvasOnAMac() {
        TestSupport::qtApplication();
        WorkspaceWallpaper::resetIndexCache();
        writeDefaultDesktopPicture(QColor(60, 100, 150));
        auto& profile = *edited;
        profile = emptyProfile("Work");
        first = *profile.addDesktop(display("DISPLAY-A"));
        second = *profile.addDesktop(display("DISPLAY-A"));
        fullScreen = TargetDesktop{Foundation::UUID(), display("DISPLAY-A"), true};
        profile.displays[0].desktops.push_back(fullScreen);
        profile.addDesktop(display("DISPLAY-B"));
        mail = layout(display("DISPLAY-A"), {window("com.apple.mail")});
        notes = layout(display("DISPLAY-A"), {window("com.apple.Notes")});
        chat = layout(display("DISPLAY-A"), {window("com.apple.MobileSMS")});
        profile.bindings = {mail, notes, chat};
        profile.assign(mail.id, first.id);
    }
    ~CanvasOnAMac() override { WorkspaceWallpaper::resetIndexCache(); }

    Workspace::WorkspaceDesktopCanvasView::Fields canvasFields(bool editable = true) {
        Workspace::WorkspaceDesktopCanvasView::Fields fields;
        fields.profile = SwiftUI::Binding<WorkspaceProfile>::stored(edited);
        fields.availableDisplays = {display("DISPLAY-A")};
        fields.store = store;
        fields.isEditable = editable;
        fields.previewLayout = [this](std::optional<Foundation::UUID> id) { previews.push_back(id); };
        return fields;
    }
    std::unique_ptr<Workspace::WorkspaceDesktopCanvasView> makeCanvas(bool editable = true) {
        auto canvas = std::make_unique<Workspace::WorkspaceDesktopCanvasView>(canvasFields(editable));
        canvas->resize(760, 720);
        canvas->show();
        settleViews();
        return canvas;
    }
    Workspace::WorkspaceLayoutFileView* tileOn(Workspace::WorkspaceDesktopCanvasView& canvas, const TargetDesktop& desktop) {
        return canvas.row("DISPLAY-A")->cell(desktop.id)->tileView();
    }
    QPointF cardCentre(Workspace::WorkspaceDesktopCanvasView& canvas, const TargetDesktop& desktop) {
        auto* cell = canvas.row(desktop.display.displayIdentifier)->cell(desktop.id);
        return cell->mapTo(&canvas, cell->cardRect().center());
    }
    std::optional<Foundation::UUID> layoutOn(const TargetDesktop& desktop) const {
        for (const auto& relationship : edited->bindingRelationships) {
            if (relationship.desktopID == desktop.id) {
                return relationship.bindingID;
            }
        }
        return std::nullopt;
    }
    std::vector<Foundation::UUID> poolOrder() const {
        std::vector<Foundation::UUID> ids;
        for (const auto& binding : edited->unassignedBindings()) {
            ids.push_back(binding.id);
        }
        return ids;
    }

    std::shared_ptr<WorkspaceProfile> edited = std::make_shared<WorkspaceProfile>();
    TargetDesktop first, second, fullScreen;
    WorkspaceBinding mail, notes, chat;
    std::vector<std::optional<Foundation::UUID>> previews;
};

} // namespace ProfilesEditorViewTesting
