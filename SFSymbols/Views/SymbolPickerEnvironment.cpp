/*
 * Stores picker settings as dynamic properties on widgets and finds the value in effect by walking
 * up the tree. Two small child objects join presented content to its presenter: one on the
 * content, which inheritedValue() follows upwards, and one on the presenter, which
 * settingsChanged() follows downwards. The functions at the end store typed values through the
 * header's template, which sends the notice only if the value in effect at that view changed.
 */
#include "SFSymbols/Views/SymbolPickerEnvironment.hpp"

#include "SFSymbols/Views/SFSymbolPicker.hpp"
#include "SFSymbols/Views/SFSymbolsGrid.hpp"

#include <QByteArray>
#include <QPointer>

#include <vector>

namespace SFSymbols {

namespace {

// The prefix keeps these keys apart from other properties of the widget: a key "x" is stored as
// "SFSymbols.environment.x".
QByteArray settingPropertyName(const char* key) { return QByteArray("SFSymbols.environment.") + key; }

// On a presented content: the view it reads on from.
class SymbolPickerPresenterLink final : public QObject {
public:
    // Being a child of the content makes the link findable by directLink() and lets Qt delete it
    // together with the content.
    explicit SymbolPickerPresenterLink(QWidget* content) : QObject(content) {}
    // Turns null when the presenter is destroyed; the walk in inheritedValue() then ends here.
    QPointer<QWidget> presenter;
};

// On a presenter: the contents it presented, so a change reaches them too.
class SymbolPickerPresentedContents final : public QObject {
public:
    explicit SymbolPickerPresentedContents(QWidget* presenter) : QObject(presenter) {}
    // Weak pointers, as the contents are not owned here. Entries of destroyed contents are skipped
    // by settingsChanged() and dropped at the next presentation.
    std::vector<QPointer<QWidget>> contents;
};

// (Plain objects without a meta-object of their own: found by their C++ type.)
template <class Link> Link* directLink(const QWidget& widget) {
    // Looks at direct children only, so a link that belongs to a nested widget is not taken for
    // this widget's own.
    for (auto* child : widget.children()) {
        if (auto* link = dynamic_cast<Link*>(child)) {
            return link;
        }
    }
    return nullptr;
}

} // namespace

namespace SymbolPickerEnvironmentStorage {

QVariant ownValue(const QWidget& view, const char* key) { return view.property(settingPropertyName(key).constData()); }

QVariant inheritedValue(const QWidget& view, const char* key) {
    const auto name = settingPropertyName(key);
    // For content P presented by button B in window W, with the value set on W, the walk goes from
    // P by its link to B and then through the parents to W. The first valid property ends it, so
    // the nearest setting wins.
    for (const QWidget* current = &view; current;) {
        auto value = current->property(name.constData());
        if (value.isValid()) {
            return value;
        }
        // A presented content goes on at its presenter, not at the window that shows it.
        auto* link = directLink<SymbolPickerPresenterLink>(*current);
        // An existing link replaces the parent even when its presenter is null, so such content
        // does not pick up settings from the window around it.
        current = link ? link->presenter.data() : current->parentWidget();
    }
    return {};
}

void store(QWidget& view, const char* key, const QVariant& value) {
    view.setProperty(settingPropertyName(key).constData(), value);
}

void settingsChanged(QWidget& view) {
    std::vector<QWidget*> widgets{&view};
    for (auto* child : view.findChildren<QWidget*>()) {
        widgets.push_back(child);
    }
    for (auto* widget : widgets) {
        if (auto* grid = dynamic_cast<SFSymbolsGrid*>(widget)) {
            // A repaint is enough for a grid, while a picker has to run its own refresh().
            grid->update();
        } else if (auto* picker = dynamic_cast<SFSymbolPicker*>(widget)) {
            picker->refresh();
        }
        // Presented content can sit in another window, where findChildren() does not reach it. The
        // recursion also covers popovers opened from within popovers.
        if (auto* presented = directLink<SymbolPickerPresentedContents>(*widget)) {
            for (const auto& content : presented->contents) {
                if (content) {
                    settingsChanged(*content);
                }
            }
        }
    }
}

} // namespace SymbolPickerEnvironmentStorage

// Each setting is looked up on its own, so one may come from the view itself, another from a
// distant ancestor and a third from the key's default.
SymbolPickerSettings symbolPickerSettings(const QWidget& view) {
    SymbolPickerSettings settings;
    settings.symbolPickerRenderingMode = symbolPickerEnvironmentValue<SymbolPickerRenderingModeEnvironmentKey>(view);
    settings.symbolColorsSetting = symbolPickerEnvironmentValue<SymbolColorsSettingEnvironmentKey>(view);
    settings.symbolColorRenderingModeSetting =
        symbolPickerEnvironmentValue<SymbolColorRenderingModeSettingEnvironmentKey>(view);
    settings.symbolPickerVariableValue = symbolPickerEnvironmentValue<SymbolPickerVariableValueEnvironmentKey>(view);
    settings.symbolPickerVariableValueMode =
        symbolPickerEnvironmentValue<SymbolPickerVariableValueModeEnvironmentKey>(view);
    settings.symbolPickerPreviewUsesRenderingMode =
        symbolPickerEnvironmentValue<SymbolPickerPreviewUsesRenderingModeEnvironmentKey>(view);
    settings.symbolPickerPreviewUsesVariableValue =
        symbolPickerEnvironmentValue<SymbolPickerPreviewUsesVariableValueEnvironmentKey>(view);
    settings.symbolBackgroundSetting = symbolPickerEnvironmentValue<SymbolBackgroundSettingEnvironmentKey>(view);
    return settings;
}

// Sends no notice of its own, so the link belongs before the content is shown, as in
// updateSymbolPopover(). A further call re-points the existing link, because directLink() would
// find just the first of two.
void setSymbolPickerPresenter(QWidget& content, QWidget* presenter) {
    auto* link = directLink<SymbolPickerPresenterLink>(content);
    if (!link) {
        link = new SymbolPickerPresenterLink(&content);
    }
    link->presenter = presenter;
    // Without a presenter the content is cut off: what is not set on it or below it falls back to
    // the defaults.
    if (!presenter) {
        return;
    }
    auto* presented = directLink<SymbolPickerPresentedContents>(*presenter);
    if (!presented) {
        presented = new SymbolPickerPresentedContents(presenter);
    }
    std::erase_if(presented->contents, [](const QPointer<QWidget>& shown) { return shown.isNull(); });
    presented->contents.emplace_back(&content);
}

QWidget* symbolPickerRenderingMode(QWidget* view, SwiftUI::SymbolRenderingMode mode) {
    setSymbolPickerEnvironmentValue<SymbolPickerRenderingModeEnvironmentKey>(*view, mode);
    return view;
}

QWidget* symbolPickerColors(QWidget* view, SwiftUI::Color primary) {
    // The three colours are stored as one value. Giving only the primary therefore also hides a
    // secondary or tertiary colour set further up, instead of mixing with it.
    setSymbolPickerEnvironmentValue<SymbolColorsSettingEnvironmentKey>(
        *view, SymbolColorsSetting{std::move(primary), std::nullopt, std::nullopt});
    return view;
}

QWidget* symbolPickerColors(QWidget* view, SwiftUI::Color primary, SwiftUI::Color secondary) {
    setSymbolPickerEnvironmentValue<SymbolColorsSettingEnvironmentKey>(
        *view, SymbolColorsSetting{std::move(primary), std::move(secondary), std::nullopt});
    return view;
}

QWidget* symbolPickerColors(QWidget* view, SwiftUI::Color primary, SwiftUI::Color secondary,
                            SwiftUI::Color tertiary) {
    setSymbolPickerEnvironmentValue<SymbolColorsSettingEnvironmentKey>(
        *view, SymbolColorsSetting{std::move(primary), std::move(secondary), std::move(tertiary)});
    return view;
}

QWidget* symbolPickerColorRenderingMode(QWidget* view, SwiftUI::SymbolColorRenderingMode mode) {
    // Translates the platform's mode into the setting's own type. An unhandled mode stores
    // nothing, so a value set earlier on this same view stays as well.
    switch (mode) {
    case SwiftUI::SymbolColorRenderingMode::flat:
        setSymbolPickerEnvironmentValue<SymbolColorRenderingModeSettingEnvironmentKey>(
            *view, SymbolColorRenderingModeSetting::flat);
        break;
    case SwiftUI::SymbolColorRenderingMode::gradient:
        setSymbolPickerEnvironmentValue<SymbolColorRenderingModeSettingEnvironmentKey>(
            *view, SymbolColorRenderingModeSetting::gradient);
        break;
    default:
        // A mode of a later system: whatever a view above set stays in force.
        break;
    }
    return view;
}

QWidget* symbolPickerVariableValue(QWidget* view, double value) {
    // Passed on as given; no range is applied here.
    setSymbolPickerEnvironmentValue<SymbolPickerVariableValueEnvironmentKey>(*view, value);
    return view;
}

QWidget* symbolPickerVariableValueMode(QWidget* view, SwiftUI::SymbolVariableValueMode mode) {
    switch (mode) {
    case SwiftUI::SymbolVariableValueMode::draw:
        setSymbolPickerEnvironmentValue<SymbolPickerVariableValueModeEnvironmentKey>(
            *view, SymbolVariableValueModeSetting::draw);
        break;
    case SwiftUI::SymbolVariableValueMode::color:
        setSymbolPickerEnvironmentValue<SymbolPickerVariableValueModeEnvironmentKey>(
            *view, SymbolVariableValueModeSetting::color);
        break;
    default:
        break;
    }
    return view;
}

QWidget* symbolPickerPreviewUsesRenderingMode(QWidget* view, bool uses) {
    // False is a stored value and not the lack of one: it overrides a true set on a view above.
    setSymbolPickerEnvironmentValue<SymbolPickerPreviewUsesRenderingModeEnvironmentKey>(*view, uses);
    return view;
}

QWidget* symbolPickerPreviewUsesVariableValue(QWidget* view, bool uses) {
    setSymbolPickerEnvironmentValue<SymbolPickerPreviewUsesVariableValueEnvironmentKey>(*view, uses);
    return view;
}

} // namespace SFSymbols
