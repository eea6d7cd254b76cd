#pragma once

#include "Workspace/Stage/WorkspaceStageFolders.hpp"
#include "Workspace/Store/WorkspaceBinding.hpp"

#include "MaterialView/Views/MaterialView.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace Workspace {

// The square picture of one recorded desktop: a tinted material square with up to four application icons, or a
// dashed application symbol when nothing was recorded. It shows no text, takes no clicks and keeps no state.
class WorkspaceStagePreviewWindowFolderView final : public QWidget {
public:
    struct Fields {
        SwiftUI::ColorScheme colorScheme = SwiftUI::ColorScheme::dark;
        std::optional<WorkspaceBinding> binding;
        bool isDisabled = false;
        double displayScale = 2;
        double folderSize = 50;
        std::optional<SwiftUI::Color> tintColor;
        double folderPadding = 5;
        double iconSpacing = 2;
    };

    explicit WorkspaceStagePreviewWindowFolderView(Fields fields, QWidget* parent = nullptr);
    ~WorkspaceStagePreviewWindowFolderView() override;

    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }

    // The grouping of the recorded windows into at most four icons.
    std::vector<AXWindowSnapshot> iconWindows() const;
    WorkspaceStageFolderIconLayout iconLayout() const;
    // The material's tint: the tint colour, else a 10 % veil of black (dark) or white (light).
    QColor materialTint() const;
    // ⌊0.24 · folderSize⌋.
    double cornerRadius() const;
    // The colour icons are multiplied with: 70 % tint and 30 % white; none without a tint.
    std::optional<QColor> iconMultiplyColor() const;

    // The folder material: a tinted, brightened blur with the tile's corners.
    MaterialView::MaterialView materialSettings() const;
    // Drawn only through the tile's picture, so a disabled tile greys it with the icons.
    MaterialView::NSMaterialView* material() const { return material_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage treatedIcon(QImage icon) const;

    Fields fields_;
    std::unique_ptr<MaterialView::MaterialView::Representable> materialBridge_;
    QPointer<MaterialView::NSMaterialView> material_;
};

} // namespace Workspace
