/*
 * Describes an application by its bundle: the name comes from the info dictionary or, failing
 * that, from the bundle's file name, and the icon from the workspace.
 */
#include "Grantly/Assistant/GrantlyHostApp.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"

namespace Grantly {

namespace {

std::optional<std::string> hostAppInfoText(const Foundation::Bundle& bundle, std::string_view key) {
    auto value = bundle.objectForInfoDictionaryKey(key);
    if (!value) {
        return std::nullopt;
    }
    // A value that is not a string counts as missing, so fromBundle goes on to its next source for
    // the name.
    if (const auto* text = value->getIf<std::string>()) {
        return *text;
    }
    return std::nullopt;
}

} // namespace

GrantlyHostApp GrantlyHostApp::fromBundle(const Foundation::Bundle& bundle) {
    GrantlyHostApp app{std::string(), bundle.bundleURL(), nullptr};
    if (auto name = hostAppInfoText(bundle, "CFBundleDisplayName")) {
        app.displayName = *name;
    } else if (auto bundleName = hostAppInfoText(bundle, "CFBundleName")) {
        app.displayName = *bundleName;
    } else {
        // A bundle at /Applications/Example.app gets the name "Example".
        app.displayName = app.bundleURL.deletingPathExtension().lastPathComponent();
    }
    app.icon = NSWorkspace::sharedWorkspace().iconForFile(bundle.bundlePath());
    app.icon->setSize(NSSize{48, 48});
    return app;
}

} // namespace Grantly
