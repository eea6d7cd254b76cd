#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SFSymbols {
class ColorSymbolPickerViewModifier;
}

namespace Workspace {

// The 32 × 32 symbol button: the chosen symbol (or a dashed plus) on the chosen colour; a click opens the combined
// symbol and colour chooser, which writes both bindings. It knows nothing of profiles. Main thread.
class WSSFSymbolPicker final : public NSView {
public:
    static constexpr double side = 32;
    static constexpr double cornerRadius = 8;
    static constexpr double symbolPointSize = 18;
    static constexpr const char* placeholderSymbol = "plus.circle.dashed";

    WSSFSymbolPicker(SwiftUI::Binding<std::optional<SwiftUI::Color>> selectedColor,
                     SwiftUI::Binding<std::optional<std::string>> selectedSymbol,
                     std::vector<SwiftUI::Color> candidateColors, QWidget* parent = nullptr);
    ~WSSFSymbolPicker() override;

    bool isPresented() const { return isPresented_; }
    bool isHovered() const { return isHovered_; }
    // The symbol drawn now.
    std::string shownSymbol() const;
    // The colour scheme it draws in (its environment's): the colours below are resolved in it.
    SwiftUI::ColorScheme colorScheme() const;
    // The symbol's colour: the primary colour when a symbol is chosen, the secondary one for the placeholder.
    QColor inkColor() const;
    // What the tile is filled with: the chosen colour, else the accent colour at 0.12 while hovered and the
    // primary colour at 0.06 otherwise.
    QColor fillColor() const;
    QColor borderColor() const;
    const SFSymbols::ColorSymbolPickerViewModifier* chooser() const { return chooser_.get(); }

    QSize sizeHint() const override { return {static_cast<int>(side), static_cast<int>(side)}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setPresented(bool presented);

    SwiftUI::Binding<std::optional<SwiftUI::Color>> selectedColor_;
    SwiftUI::Binding<std::optional<std::string>> selectedSymbol_;
    std::vector<SwiftUI::Color> candidateColors_;
    bool isPresented_ = false;
    bool isHovered_ = false;
    std::unique_ptr<SFSymbols::ColorSymbolPickerViewModifier> chooser_;
};

} // namespace Workspace
