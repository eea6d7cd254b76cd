#include "CoreSupport/Logging/Logger.hpp"
#include "Deskloom/App/DeskloomAppDelegate.hpp"
#include "Deskloom/App/DeskloomApplicationServices.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSApplicationDelegate.hpp"
#include "Platform/Simulator/Viewer/SimulatorHostApplication.hpp"
#include "Utils/Localization/AppLanguageResolver.hpp"
#include "Utils/SingleInstance/SingleInstanceCoordinator.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

// Sanitizer builds: the font library under Qt keeps a cache it never frees; that is not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    // The language comes first, before the application object.
    if (auto failure = Utils::AppLanguageResolver::applyOverrideAtLaunch()) {
        std::fprintf(stderr, "Deskloom could not apply its language setting and starts in the system's language: %s\n",
                     failure->c_str());
    }
    // One instance per user, claimed before anything of the Mac it runs on is made: a launch that loses the claim
    // leaves the running instance's Mac as it is.
    auto coordinator = std::make_shared<Utils::SingleInstanceCoordinator>();
    if (!coordinator->claimPrimaryOrForward()) {
        // A launch handed to the running instance ends well (status 0); every other claim lost is a failure. Both
        // say why.
        int status = Deskloom::DeskloomAppDelegate::exitStatusForLostClaim(*coordinator);
        std::fprintf(stderr, "%s\n", Deskloom::DeskloomAppDelegate::lostClaimMessage(*coordinator).c_str());
        CoreSupport::Logger::flush();
        return status;
    }
    // The simulated Mac this program runs on, and its event loop.
    Simulator::SimulatorHostApplication host(argc, argv);
    NSApplication::shared();

    Deskloom::DeskloomApplicationServices::registerAll();
    auto bootstrap = std::make_shared<Deskloom::DeskloomBootstrap>(Deskloom::DeskloomApplicationServices::standard());
    auto delegate = std::make_shared<Deskloom::DeskloomAppDelegate>(coordinator, bootstrap);
    delegate->listenForSecondaryLaunches();
    NSApplicationSetDelegate(delegate);
    int status = host.run();
    CoreSupport::Logger::flush();
    if (Deskloom::DeskloomBootstrap::relaunchRequested()) {
        // An installed update asked for a new start: shutdown has run (saves written, lock released), so the
        // installed program starts over in this process.
        std::fflush(nullptr);
        std::string reason = "the installed application names no executable";
        if (auto executable = bootstrap->relaunchExecutableURL()) {
            std::string path = executable->path();
            argv[0] = path.data();
            ::execv(path.c_str(), argv);
            reason = path + ": " + std::strerror(errno);
        }
        // Nothing started in its place: the person who asked for the relaunch is told, and the end is a failure.
        CoreSupport::Logger::error("Relaunch failed", reason);
        CoreSupport::Logger::flush();
        std::fprintf(stderr, "Deskloom could not start the installed update (%s). Start Deskloom again to use it.\n",
                     reason.c_str());
        std::fflush(nullptr);
        std::_Exit(1);
    }
    // Shutdown ran in `applicationWillTerminate:` (saves written, lock released); the process ends here, as it does
    // once an application has terminated, without tearing down the shared controllers one by one.
    std::fflush(nullptr);
    std::_Exit(status);
}
