#pragma once

#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSAlert;

namespace Deskloom {

// Tells the user of settings files that could not be read: where each one's contents were kept, or that it was
// left as it is and its settings are not saved until it reads. Files whose owner tells of them itself (the
// profile store tells of its own) are taken by that owner first. One alert for the files found by the time it
// starts, then one for each found later; shown, not awaited. Main thread.
class DeskloomSettingsFileReporter : public std::enable_shared_from_this<DeskloomSettingsFileReporter> {
public:
    static std::shared_ptr<DeskloomSettingsFileReporter> make();

    // Tells of the files found so far and listens for later ones. Once.
    void start();

    // The alert for some files; nothing for none.
    static std::shared_ptr<NSAlert> makeAlert(const std::vector<Foundation::UnreadableDefaultsFile>& files);

private:
    void tellUntoldFiles();

    std::optional<Combine::AnyCancellable> subscription_;
    // A telling is already on its way to the main actor.
    std::atomic<bool> tellingScheduled_{false};
};

} // namespace Deskloom
