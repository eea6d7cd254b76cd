/*
 * Supplies the wording of the shortcut views and shows their alerts as sheets. Texts are looked up
 * in the module's resource bundle, with the key itself as the fallback when there is no bundle.
 * Both alerts go through one helper, which builds the alert, adds the buttons in order and passes
 * the response on to an optional callback.
 */
#include "KeyboardShortcuts/Views/ShortcutViewTexts.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/Foundation/Bundle/ModuleBundle.hpp"

#include <optional>

namespace KeyboardShortcuts {

namespace {

const std::optional<Foundation::Bundle>& shortcutsResourceBundle() {
    // Initialised on the first call only, and a failed search is remembered as well: without a
    // bundle then, later calls keep returning the keys.
    static const std::optional<Foundation::Bundle> bundle =
        Foundation::moduleBundle("KeyboardShortcuts_KeyboardShortcuts.bundle", Foundation::moduleBundleCandidates());
    return bundle;
}

// The title and buttons are keys that are localised here, but the message is shown as given, so
// callers must localise it first.
void presentShortcutAlert(QWidget& widget, const std::string& title, const std::string& message,
                          const std::vector<std::string>& buttons, std::function<void(NSModalResponse)> answer) {
    auto alert = NSAlert::make();
    alert->setMessageText(localizedShortcutText(title));
    alert->setInformativeText(message);
    for (const auto& button : buttons) {
        alert->addButtonWithTitle(localizedShortcutText(button));
    }
    alert->beginSheetModalForWindow(WidgetWindowContent::windowOfWidget(&widget),
                                    [answer = std::move(answer)](NSModalResponse response) {
                                        // The warning alert passes no callback, and calling an
                                        // empty std::function would throw.
                                        if (answer) {
                                            answer(response);
                                        }
                                    });
}

} // namespace

std::string localizedShortcutText(std::string_view key) {
    const auto& bundle = shortcutsResourceBundle();
    return bundle ? bundle->localizedString(key) : std::string(key);
}

std::string menuItemConflictMessage(const std::string& itemTitle) {
    // The sentence is joined from two separately translated pieces around the quoted title. The
    // space at the end of the first key and at the start of the second belong to the keys, so
    // changing either one breaks its lookup.
    return localizedShortcutText("This keyboard shortcut cannot be used as it's already used by the ") + "\"" +
           itemTitle + "\"" + localizedShortcutText(" menu item.");
}

std::string storedNameConflictMessage(const Name& name) {
    // The closing quote and full stop are fixed text and are not translated.
    return localizedShortcutText("This keyboard shortcut is already used by ") + "\"" + name.displayName + "\".";
}

void presentShortcutWarning(QWidget& widget, const std::string& message) {
    presentShortcutAlert(widget, "Warning", message, {"Cancel"}, nullptr);
}

void presentSystemShortcutConflict(QWidget& widget, std::function<void(bool useAnyway)> answer) {
    presentShortcutAlert(widget, "Keyboard Shortcut Conflict",
                         localizedShortcutText("This keyboard shortcut is already used by the system. You can "
                                               "customize shortcuts in System Settings > Keyboard > Keyboard "
                                               "Shortcuts."),
                         {"Use Anyway", "Cancel"},
                         [answer = std::move(answer)](NSModalResponse response) {
                             // The first button is "Use Anyway" because buttons are added in list
                             // order; swapping the list would reverse the meaning. The callback is
                             // called without a check here, so callers must pass one.
                             answer(response == NSAlertFirstButtonReturn);
                         });
}

} // namespace KeyboardShortcuts
