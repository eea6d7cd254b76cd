#include "Platform/SwiftUI/Views/Environment.hpp"

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"

#include <QByteArray>
#include <QEvent>
#include <QPointer>

#include <string_view>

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
    auto name = environmentPropertyName(key);
    if (widget.property(name.constData()) == value) {
        return;
    }
    widget.setProperty(name.constData(), value);
    if (std::string_view(key) == colorSchemeEnvironmentKey) {
        // The views hosted under it (materials, glass) take the scheme as their appearance.
        NSWidgetSetAppearance(widget, value.isValid() ? NSAppearance::appearanceNamed(
                                                            static_cast<ColorScheme>(value.toInt()) == ColorScheme::dark
                                                                ? NSAppearanceNameDarkAqua
                                                                : NSAppearanceNameAqua)
                                                      : nullptr);
        WidgetWindowContent::noteAppearanceChangedBelow(widget);
    }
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

ColorScheme systemColorScheme(const QWidget& widget) {
    if (auto window = WidgetWindowContent::windowOfWidget(&widget)) {
        return colorSchemeOfAppearance(window->effectiveAppearance());
    }
    return colorSchemeOfAppearance(NSApplication::shared().effectiveAppearance());
}

EnvironmentValues environment(const QWidget& widget) {
    EnvironmentValues values;
    if (auto scheme = environmentValue(widget, colorSchemeEnvironmentKey); scheme.isValid()) {
        values.colorScheme = static_cast<ColorScheme>(scheme.toInt());
    } else {
        values.colorScheme = systemColorScheme(widget);
    }
    if (auto reduce = environmentValue(widget, reduceMotionEnvironmentKey); reduce.isValid()) {
        values.accessibilityReduceMotion = reduce.toBool();
    } else {
        values.accessibilityReduceMotion = NSWorkspace::sharedWorkspace().accessibilityDisplayShouldReduceMotion();
    }
    return values;
}

namespace {

// Hears what may change a widget's scheme and tells the view when it did. A paint counts too, so a scheme that
// changed by a way no event tells of is drawn in before the widget draws.
class ColorSchemeFollower final : public QObject {
public:
    ColorSchemeFollower(QWidget& widget, std::function<void(ColorScheme)> body, QObject* owner, bool sole)
        : QObject(owner ? owner : &widget), widget_(&widget), body_(std::move(body)), sole_(sole) {
        widget.installEventFilter(this);
        tell();
    }

    // The one `followEnvironment` keeps on `widget`, if any.
    static ColorSchemeFollower* soleOf(QWidget& widget) {
        for (auto* child : widget.children()) {
            if (auto* follower = dynamic_cast<ColorSchemeFollower*>(child); follower && follower->sole_) {
                return follower;
            }
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && (event->type() == QEvent::Show || event->type() == QEvent::Paint ||
                                   event->type() == QEvent::ParentChange ||
                                   event->type() == WidgetWindowContent::appearanceChangeEventType())) {
            tell();
        }
        return false;
    }

private:
    void tell() {
        if (!widget_) {
            return;
        }
        auto scheme = environment(*widget_).colorScheme;
        if (told_ != scheme) {
            told_ = scheme;
            body_(scheme);
        }
    }

    QPointer<QWidget> widget_;
    std::function<void(ColorScheme)> body_;
    bool sole_;
    std::optional<ColorScheme> told_;
};

} // namespace

void onColorSchemeChange(QWidget& widget, std::function<void(ColorScheme)> body, QObject* owner) {
    new ColorSchemeFollower(widget, std::move(body), owner, false);
}

void followEnvironment(QWidget& widget, std::function<void(const EnvironmentValues&)> apply) {
    delete ColorSchemeFollower::soleOf(widget);
    if (apply) {
        new ColorSchemeFollower(
            widget, [&widget, apply = std::move(apply)](ColorScheme) { apply(environment(widget)); }, nullptr, true);
    }
}

QColor contentColor(ColorScheme scheme, double opacity) {
    QColor color = scheme == ColorScheme::dark ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace SwiftUI
