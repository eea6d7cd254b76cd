#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "SFSymbols/Picker/SymbolPickerSettings.hpp"
#include "SFSymbols/Views/PopoverSFSymbolPicker.hpp"

#include <memory>
#include <string>

class QAbstractButton;
class QLabel;

namespace SFSymbols {

// A labelled control for choosing one symbol: a title, and beside it a 30 × 30 button previewing the chosen
// symbol at 18 points (or "Select..." while none is chosen) that opens the popover picker on the whole row. The
// preview follows the appearance settings set on it or above it.
class SFSymbolPicker : public NSView {
public:
    static constexpr int previewSide = 30;
    static constexpr double previewPointSize = 18;

    SFSymbolPicker(const std::string& titleResource, SymbolSelection selection, QWidget* parent = nullptr,
                   SFSymbolPickerViewModifier::LoaderFactory makeLoader = nullptr);
    // Over a name that never becomes empty: writing no name writes the current one back.
    static SFSymbolPicker* nonOptional(const std::string& titleResource, std::function<std::string()> get,
                                       std::function<void(std::string)> set, QWidget* parent = nullptr);

    // The bound name, or the settings in effect here, changed.
    void refresh();

    bool isPresented() const { return *isPresented_; }
    QLabel* titleLabel() const { return title_; }
    // The plain preview button: no bezel, nothing drawn on hover or press but its label.
    QAbstractButton* previewButton() const;
    // The preview's symbol image, when a symbol is chosen.
    std::optional<SwiftUI::Image> previewImage() const;
    SFSymbolPickerViewModifier* presentation() const { return presentation_; }

private:
    SymbolSelection selection_;
    std::shared_ptr<bool> isPresented_ = std::make_shared<bool>(false);
    QLabel* title_ = nullptr;
    class PreviewButton;
    PreviewButton* button_ = nullptr;
    SFSymbolPickerViewModifier* presentation_ = nullptr;
};

} // namespace SFSymbols
