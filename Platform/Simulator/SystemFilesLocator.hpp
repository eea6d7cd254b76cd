#pragma once

namespace Simulator {

// Makes the system's own files ("/System/…") resolve under the current machine's startup disk: the first machine
// installs the platform's locator, which from then on asks whichever machine is current.
struct SystemFilesLocatorInstallation {
    SystemFilesLocatorInstallation();
};

} // namespace Simulator
