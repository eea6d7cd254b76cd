#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QColor>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace SwiftUI {

// The environment of a widget tree. A value set on a widget (`.environment(key, value)`) holds for it and every
// widget under it, the nearest one winning; an invalid value takes it away again. A colour scheme set or taken away
// is an appearance change for the widgets under it (see `onColorSchemeChange`).
void setEnvironmentValue(QWidget& widget, const char* key, const QVariant& value);
// The value of `key` set on the widget or its nearest ancestor that sets it; invalid when none does.
QVariant environmentValue(const QWidget& widget, const char* key);

// The keys of the values `EnvironmentValues` holds, for setting them on a widget.
inline constexpr const char* colorSchemeEnvironmentKey = "colorScheme";
inline constexpr const char* reduceMotionEnvironmentKey = "accessibilityReduceMotion";

// `.navigationTitle(_:)`: the title a view gives the window that hosts it (a hosting controller hands it on).
void setNavigationTitle(QWidget& view, const std::string& title);
// The navigation title of `root`, else of the first view under it that sets one (breadth first).
std::optional<std::string> navigationTitle(const QWidget& root);

// What a widget draws in, read now: the colour scheme set on it or an ancestor, else its window's appearance,
// else the application's; reduce motion as set, else the machine's accessibility setting.
EnvironmentValues environment(const QWidget& widget);
// The scheme of the appearance `widget` is shown in (its window's effective one, else the application's), whatever
// scheme the environment sets on it: what a view that forces a scheme of its own falls back to.
ColorScheme systemColorScheme(const QWidget& widget);

// A view that keeps colours of its own follows the colour scheme it is drawn in: `body` runs with the widget's
// scheme now, and again whenever the scheme differs from the one it last had: when the widget is shown (in a window
// whose appearance is another), when the appearance of its window, of the application or of the system changes,
// and when a scheme set on it or an ancestor changes (a hovered row's content). It lives as long as the widget, or
// as `owner` when one is given (the object `body` belongs to).
void onColorSchemeChange(QWidget& widget, std::function<void(ColorScheme)> body, QObject* owner = nullptr);

// Gives `widget` what the environment it draws in asks for: `apply` runs now, and again whenever the scheme differs
// from the one last applied, as `onColorSchemeChange` tells it (and before the widget paints). Another call replaces
// the last one; an empty function ends it.
void followEnvironment(QWidget& widget, std::function<void(const EnvironmentValues&)> apply);

// The scheme's content colour at an opacity: black in the light scheme, white in the dark one. The fills, tracks and
// hairlines drawn in the primary colour at a few per cent.
QColor contentColor(ColorScheme scheme, double opacity);

} // namespace SwiftUI
