#include "Platform/SwiftUI/Views/Environment.hpp"

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"

#include <QByteArray>

#include <vector>

namespace SwiftUI {

namespace {

// Values live in dynamic properties under a prefix of their own, apart from the widgets' other properties.
QByteArray environmentPropertyName(const char* key) { return QByteArray("SwiftUI.environment.") + key; }

ColorScheme colorSchemeOfAppearance(const std::shared_ptr<NSAppearance>& appearance) {
    if (!appearance) {
        return ColorScheme::light;
    }
    auto match = appearance->bestMatchFromAppearancesWithNames({NSAppearanceNameAqua, NSAppearanceNameDarkAqua});
    return match == NSAppearanceNameDarkAqua ? ColorScheme::dark : ColorScheme::light;
}

} // namespace

void setEnvironmentValue(QWidget& widget, const char* key, const QVariant& value) {
    widget.setProperty(environmentPropertyName(key).constData(), value);
}

QVariant environmentValue(const QWidget& widget, const char* key) {
    auto name = environmentPropertyName(key);
    for (const QWidget* current = &widget; current; current = current->parentWidget()) {
        auto value = current->property(name.constData());
        if (value.isValid()) {
            return value;
        }
    }
    return {};
}

namespace {
constexpr const char* navigationTitleProperty = "SwiftUI.navigationTitle";
}

void setNavigationTitle(QWidget& view, const std::string& title) {
    view.setProperty(navigationTitleProperty, QString::fromStdString(title));
}

std::optional<std::string> navigationTitle(const QWidget& root) {
    std::vector<const QWidget*> level{&root};
    while (!level.empty()) {
        std::vector<const QWidget*> next;
        for (const auto* view : level) {
            if (auto title = view->property(navigationTitleProperty); title.isValid()) {
                return title.toString().toStdString();
            }
            for (const auto* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    return std::nullopt;
}

EnvironmentValues environment(const QWidget& widget) {
    EnvironmentValues values;
    if (auto scheme = environmentValue(widget, colorSchemeEnvironmentKey); scheme.isValid()) {
        values.colorScheme = static_cast<ColorScheme>(scheme.toInt());
    } else if (auto window = WidgetWindowContent::windowOfWidget(&widget)) {
        values.colorScheme = colorSchemeOfAppearance(window->effectiveAppearance());
    } else {
        values.colorScheme = colorSchemeOfAppearance(NSApplication::shared().effectiveAppearance());
    }
    if (auto reduce = environmentValue(widget, reduceMotionEnvironmentKey); reduce.isValid()) {
        values.accessibilityReduceMotion = reduce.toBool();
    } else {
        values.accessibilityReduceMotion = NSWorkspace::sharedWorkspace().accessibilityDisplayShouldReduceMotion();
    }
    return values;
}

QColor contentColor(ColorScheme scheme, double opacity) {
    QColor color = scheme == ColorScheme::dark ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace SwiftUI
