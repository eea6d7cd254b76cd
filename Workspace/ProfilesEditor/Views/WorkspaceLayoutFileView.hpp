#pragma once

#include "Workspace/Store/WorkspaceBinding.hpp"

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Workspace {

class WorkspaceStagePreviewWindowFolderView;

// The "Full Screen" capsule over a full-screen layout's folder.
class WorkspaceLayoutFullScreenBadge final : public QWidget {
public:
    explicit WorkspaceLayoutFullScreenBadge(QWidget* parent = nullptr);

    void setColorScheme(SwiftUI::ColorScheme scheme);
    SwiftUI::ColorScheme colorScheme() const { return colorScheme_; }
    const std::string& text() const { return text_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    std::string text_;
};

// One layout of a profile as a folder of application icons, with its inferred name under it when asked, tinted
// when selected and badged when every window is full screen. It changes nothing: a click runs `select`, and
// without `select` clicks and drags pass through to the views beneath.
class WorkspaceLayoutFileView final : public QWidget {
public:
    struct Fields {
        WorkspaceBinding binding;
        double iconSize = 52;
        bool isSelected = false;
        bool showInferredName = false;
        std::function<void()> select;
    };

    explicit WorkspaceLayoutFileView(Fields fields, QWidget* parent = nullptr);
    ~WorkspaceLayoutFileView() override;

    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }

    // From the surroundings (the screen's scale, the appearance).
    void setDisplayScale(double scale);
    double displayScale() const { return displayScale_; }
    void setColorScheme(SwiftUI::ColorScheme scheme);
    SwiftUI::ColorScheme colorScheme() const { return colorScheme_; }

    // A draggable tile takes the pointer even without a click action.
    void setTakesPointer(bool takes);
    // Treatments a host applies: grey and faded, the flash's brightening (0…1), invisible while dragged.
    void setLowGrayscale(bool enable);
    bool isLowGrayscale() const { return lowGrayscale_; }
    void setFlashValue(double value);
    double flashValue() const { return flashValue_; }
    void setHiddenForDrag(bool hidden);
    bool isHiddenForDrag() const { return hiddenForDrag_; }
    // A host animating a change of `isSelected` shows the folder's tint part way (0 unselected … 1 selected);
    // none: as `isSelected` has it.
    void setSelectionAmount(std::optional<double> amount);
    double shownSelectionAmount() const;

    // The inferred name shown (kept while the name line is off).
    const std::string& showName() const { return showName_; }
    // The icon size rounded down to whole device pixels.
    double folderSize() const;
    bool showsBadge() const;
    // The name's colour: the accent blended a fifth toward white when selected, else the primary label colour.
    QColor nameColor() const;
    // The folder the tile draws (never shown by itself).
    WorkspaceStagePreviewWindowFolderView* folderView() const { return folder_.get(); }
    // The folder square within the tile.
    QRectF folderRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The system accent colour these views draw with.
    static QColor accentColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateInferredName();
    void applyFields(bool recomputeName);
    void placeChildren();
    double nameLineHeight() const;

    Fields fields_;
    double displayScale_ = 2;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    std::string showName_;
    std::unique_ptr<WorkspaceStagePreviewWindowFolderView> folder_;
    WorkspaceLayoutFullScreenBadge* badge_ = nullptr;
    bool pressed_ = false;
    bool takesPointer_ = false;
    bool lowGrayscale_ = false;
    double flashValue_ = 0;
    bool hiddenForDrag_ = false;
    std::optional<double> selectionAmount_;
};

} // namespace Workspace
