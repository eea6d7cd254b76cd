#pragma once

#include "FigmaColorPicker/Picker/PickerContent.hpp"

#include <QWidget>

#include <memory>

class QHBoxLayout;
class QVBoxLayout;

namespace FigmaColorPicker {

class AlphaSlider;
class ColorModelMenu;
class SaturationField;
class HueSlider;
class InputGroup;
class ModelSelectorLabel;
class SolidButton;
class TextEditingShortcuts;

// The picker as the popover shows it, 280 points wide: the saturation field, the eyedropper beside the hue and
// opacity sliders, and the model selector with the current model's fields. It redraws from its content model
// and, through `refresh`, from the bound colour (the host calls it after changing the colour).
class PickerContentView : public QWidget {
public:
    explicit PickerContentView(SwiftUI::Binding<NSColor> selection, QWidget* parent = nullptr);

    const std::shared_ptr<PickerContent>& content() const { return content_; }
    // The bound colour may have changed: the content and every field follow it.
    void refresh();

    SaturationField* saturationField() const { return saturationField_; }
    SolidButton* eyedropper() const { return eyedropper_; }
    HueSlider* hueSlider() const { return hueSlider_; }
    AlphaSlider* alphaSlider() const { return alphaSlider_; }
    ColorModelMenu* modelMenu() const { return modelMenu_; }
    InputGroup* inputs() const { return inputs_; }
    TextEditingShortcuts* textEditingShortcuts() const { return shortcuts_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void rebuildForModel(ColorModel model);

    std::shared_ptr<PickerContent> content_;
    std::optional<ColorModel> shownModel_;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* bottomRow_ = nullptr;
    SaturationField* saturationField_ = nullptr;
    SolidButton* eyedropper_ = nullptr;
    HueSlider* hueSlider_ = nullptr;
    AlphaSlider* alphaSlider_ = nullptr;
    ColorModelMenu* modelMenu_ = nullptr;
    ModelSelectorLabel* modelLabel_ = nullptr;
    InputGroup* inputs_ = nullptr;
    TextEditingShortcuts* shortcuts_ = nullptr;
};

} // namespace FigmaColorPicker
