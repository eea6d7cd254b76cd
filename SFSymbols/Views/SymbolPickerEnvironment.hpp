#pragma once

#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Image.hpp"
#include "SFSymbols/Picker/SymbolPickerSettings.hpp"

#include <QMetaType>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace SFSymbols {

// The pickers' appearance settings live in the view tree: a value set on a view holds for it and every view below
// it, the nearest one winning, and a popover's content reads on from the view that presents it. A view that sets
// nothing reads the key's default.

namespace SymbolPickerEnvironmentStorage {
// The value stored under `key` on the view itself (invalid when none is).
QVariant ownValue(const QWidget& view, const char* key);
// The value in effect at the view: its own, else the nearest one above it or above the view presenting it.
QVariant inheritedValue(const QWidget& view, const char* key);
void store(QWidget& view, const char* key, const QVariant& value);
// The settings in effect at or under `view` changed: the pickers there read them again.
void settingsChanged(QWidget& view);

template <class Value> std::optional<Value> unpacked(const QVariant& variant) {
    if (variant.metaType() != QMetaType::fromType<Value>()) {
        return std::nullopt;
    }
    return *static_cast<const Value*>(variant.constData());
}
} // namespace SymbolPickerEnvironmentStorage

// The value of `Key` in effect at `view`.
template <class Key> typename Key::Value symbolPickerEnvironmentValue(const QWidget& view) {
    auto value = SymbolPickerEnvironmentStorage::unpacked<typename Key::Value>(
        SymbolPickerEnvironmentStorage::inheritedValue(view, Key::name));
    return value ? *value : Key::defaultValue();
}

// Sets `Key` for `view` and everything below it. The pickers there are told only when the value in effect changes.
template <class Key> void setSymbolPickerEnvironmentValue(QWidget& view, typename Key::Value value) {
    const bool changed = !(symbolPickerEnvironmentValue<Key>(view) == value);
    SymbolPickerEnvironmentStorage::store(view, Key::name, QVariant::fromValue(std::move(value)));
    if (changed) {
        SymbolPickerEnvironmentStorage::settingsChanged(view);
    }
}

// All eight settings as `view` reads them.
SymbolPickerSettings symbolPickerSettings(const QWidget& view);

// A popover's (or any presented) content inherits the settings of `presenter` from here on.
void setSymbolPickerPresenter(QWidget& content, QWidget* presenter);

// The operations a host applies to the views below it; each sets one setting and returns `view`.
QWidget* symbolPickerRenderingMode(QWidget* view, SwiftUI::SymbolRenderingMode mode);
// One, two or three colours as primary, secondary and tertiary colour; those not given are absent.
QWidget* symbolPickerColors(QWidget* view, SwiftUI::Color primary);
QWidget* symbolPickerColors(QWidget* view, SwiftUI::Color primary, SwiftUI::Color secondary);
QWidget* symbolPickerColors(QWidget* view, SwiftUI::Color primary, SwiftUI::Color secondary, SwiftUI::Color tertiary);
// The platform's flat and gradient modes; any other mode leaves the setting as it is.
QWidget* symbolPickerColorRenderingMode(QWidget* view, SwiftUI::SymbolColorRenderingMode mode);
QWidget* symbolPickerVariableValue(QWidget* view, double value);
// The platform's draw and colour modes; any other mode leaves the setting as it is.
QWidget* symbolPickerVariableValueMode(QWidget* view, SwiftUI::SymbolVariableValueMode mode);
QWidget* symbolPickerPreviewUsesRenderingMode(QWidget* view, bool uses);
QWidget* symbolPickerPreviewUsesVariableValue(QWidget* view, bool uses);

} // namespace SFSymbols
