#include "Platform/Simulator/Machine.hpp"

#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace Simulator {

namespace {

constexpr std::string_view systemSettingsScheme = "x-apple.systempreferences:";

ApplicationSpec systemSettingsApplication() {
    ApplicationSpec spec;
    spec.bundleIdentifier = Machine::systemSettingsBundleIdentifier;
    spec.name = "System Settings";
    spec.folder = "System/Applications";
    spec.launchDuration = 0.5;
    spec.windows = {WindowSpec::titled("Privacy & Security", CGRectMake(360, 140, 715, 620))};
    return spec;
}

// The folder a dropped file URL names, without a trailing separator.
std::optional<std::string> droppedBundlePath(const Pasteboard::Item& item) {
    auto found = item.find("public.file-url");
    if (found == item.end()) {
        return std::nullopt;
    }
    auto url = Foundation::URL::string(std::string(found->second.begin(), found->second.end()));
    if (!url || !url->isFileURL()) {
        return std::nullopt;
    }
    return std::filesystem::path(url->standardized().path()).lexically_normal().string();
}

std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

bool Machine::openSystemSettingsURL(const std::string& url) {
    if (url.rfind(systemSettingsScheme, 0) != 0) {
        return false;
    }
    auto rest = url.substr(systemSettingsScheme.size());
    auto question = rest.find('?');
    std::string pane = question == std::string::npos ? rest : rest.substr(question + 1);
    auto bundle = applicationURL(systemSettingsBundleIdentifier);
    if (!bundle) {
        bundle = installApplication(systemSettingsApplication());
    }
    {
        std::lock_guard lock(mutex_);
        systemSettings_.pane = pane;
        systemSettings_.opened.push_back(url);
    }
    // A running System Settings without a window opens one for the pane.
    launchApplication(*bundle, true, [weak = weak_from_this()](std::optional<PID> pid) {
        auto machine = weak.lock();
        if (!machine || !pid) {
            return;
        }
        if (machine->systemSettingsWindows().empty()) {
            machine->createWindow(*pid, systemSettingsApplication().windows.front());
            machine->activateApplication(*pid);
        }
    });
    return true;
}

std::optional<std::string> Machine::systemSettingsPane() const {
    std::lock_guard lock(mutex_);
    return systemSettings_.pane;
}

std::vector<std::string> Machine::openedSystemSettingsURLs() const {
    std::lock_guard lock(mutex_);
    return systemSettings_.opened;
}

std::vector<WindowID> Machine::systemSettingsWindows() const {
    // The application's own process: a faceless helper under the same identifier has no say.
    std::set<PID> owners;
    for (const auto& process : processes()) {
        if (process.bundleIdentifier == std::optional<std::string>(systemSettingsBundleIdentifier) &&
            process.activationPolicy != ActivationPolicy::prohibited) {
            owners.insert(process.pid);
        }
    }
    std::vector<WindowID> windows;
    for (const auto& window : windowsFrontToBack()) {
        if (owners.count(window.owner) != 0) {
            windows.push_back(window.id);
        }
    }
    return windows;
}

void Machine::takeSystemSettingsDropLocked(const Drop& drop) {
    if (!drop.targetWindow || !systemSettings_.pane) {
        return;
    }
    const auto* target = findProcessLocked(drop.targetPID);
    const auto* host = findProcessLocked(hostPID_);
    if (!target || target->bundleIdentifier != std::optional<std::string>(systemSettingsBundleIdentifier) || !host ||
        !host->bundlePath) {
        return;
    }
    auto hostBundle = withoutTrailingSeparator(std::filesystem::path(*host->bundlePath).lexically_normal().string());
    for (const auto& item : drop.items) {
        auto dropped = droppedBundlePath(item);
        if (!dropped || withoutTrailingSeparator(*dropped) != hostBundle) {
            continue;
        }
        if (*systemSettings_.pane == "Privacy_Accessibility") {
            settings_.accessibilityTrusted = true;
        } else if (*systemSettings_.pane == "Privacy_ScreenCapture") {
            settings_.screenCaptureAllowed = true;
        }
    }
}

// MARK: - Login items

void Machine::keepLoginItemsIn(std::string file) {
    std::set<std::string> kept;
    std::ifstream stream(file);
    if (stream) {
        try {
            auto stored = nlohmann::json::parse(stream);
            for (const auto& item : stored.at("loginItems")) {
                kept.insert(withoutTrailingSeparator(item.get<std::string>()));
            }
        } catch (const std::exception& failure) {
            std::fprintf(stderr,
                         "deskloom: the simulated Mac's login items in %s cannot be read (%s); it starts with none\n",
                         file.c_str(), failure.what());
            kept.clear();
        }
    }
    std::lock_guard lock(mutex_);
    systemSettings_.loginItemsFile = std::move(file);
    systemSettings_.loginItems.insert(kept.begin(), kept.end());
}

void Machine::changeLoginItem(const std::string& bundlePath, bool registered) {
    std::set<std::string> items;
    std::string file;
    {
        std::lock_guard lock(mutex_);
        auto& kept = systemSettings_.loginItems;
        if (registered) {
            kept.insert(withoutTrailingSeparator(bundlePath));
        } else {
            kept.erase(withoutTrailingSeparator(bundlePath));
        }
        items = kept;
        file = systemSettings_.loginItemsFile;
    }
    if (file.empty()) {
        return;
    }
    auto text = nlohmann::json{{"loginItems", std::move(items)}}.dump(2) + "\n";
    if (!Foundation::FileManager::defaultManager().createFile(Foundation::URL::fileURLWithPath(file),
                                                              Foundation::Data(text))) {
        std::fprintf(stderr, "deskloom: the simulated Mac's login items cannot be written to %s\n", file.c_str());
    }
}

void Machine::registerLoginItem(const std::string& bundlePath) { changeLoginItem(bundlePath, true); }

void Machine::unregisterLoginItem(const std::string& bundlePath) { changeLoginItem(bundlePath, false); }

bool Machine::isLoginItem(const std::string& bundlePath) const {
    std::lock_guard lock(mutex_);
    return systemSettings_.loginItems.count(withoutTrailingSeparator(bundlePath)) != 0;
}

void Machine::failNextLoginItemChange() {
    std::lock_guard lock(mutex_);
    systemSettings_.failNextLoginItemChange = true;
}

bool Machine::takeLoginItemFailure() {
    std::lock_guard lock(mutex_);
    return std::exchange(systemSettings_.failNextLoginItemChange, false);
}

} // namespace Simulator
