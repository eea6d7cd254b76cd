#include "CoreSupport/Logging/Logger.hpp"

#include "CoreSupport/Logging/LogFormatter.hpp"
#include "CoreSupport/Logging/LoggingCore.hpp"
#include "CoreSupport/Logging/RuntimeState.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "coding-support/Diagnostics/CodingLog.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace CoreSupport {

LogSite LogSite::current(std::source_location location) {
    std::string_view function = location.function_name();
    // "void Module::Type::name(int)" -> "name()"
    auto open = function.find('(');
    auto head = function.substr(0, open);
    // Scanned back by hand: a search for either character calls the library once per character of the often
    // long qualified name, and every log line pays for it.
    auto start = head.size();
    while (start > 0 && head[start - 1] != ':' && head[start - 1] != ' ') {
        --start;
    }
    auto name = head.substr(start);
    std::string printed;
    printed.reserve(name.size() + 2);
    printed.append(name).append("()");
    return LogSite{location.file_name(), std::move(printed), static_cast<int>(location.line())};
}

namespace Logger {
namespace {

// Serialises the bootstrap and the export's reads of the state.
std::mutex& bootstrapLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

std::mutex& stateLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

RuntimeState& state() {
    static auto* cell = new RuntimeState();
    return *cell;
}

// Lets the level functions skip both locks once the bootstrap is done.
std::atomic<bool> bootstrapDone{false};

BootstrapConfiguration configurationInForceLocked() {
    std::lock_guard lock(stateLock());
    return state().configurationOverride.value_or(BootstrapConfiguration::defaultConfiguration());
}

// The coding helpers report the list elements they had to drop; those lines belong in the log, from the
// first decoded record on.
const bool codingMessagesLogged = [] {
    CodingSupport::setCodingLogHandler([](std::string_view message) {
        warningAt(Items{std::string(message)}, " ", LogSite{"coding-support", "logCodingMessage()", 0});
    });
    return true;
}();

} // namespace

const std::string& applicationName() {
    static const std::string name = [] {
        auto value = Foundation::Bundle::main().objectForInfoDictionaryKey("CFBundleName");
        const std::string* text = value ? value->getIf<std::string>() : nullptr;
        return text != nullptr ? *text : std::string("App");
    }();
    return name;
}

const BootstrapConfiguration& BootstrapConfiguration::defaultConfiguration() {
    static const BootstrapConfiguration configuration = [] {
        auto& fileManager = Foundation::FileManager::defaultManager();
        auto folders = fileManager.urls(Foundation::SearchPathDirectory::applicationSupportDirectory,
                                        Foundation::SearchPathDomainMask::userDomainMask);
        auto base = folders.empty() ? fileManager.temporaryDirectory() : folders.front();
        return BootstrapConfiguration(
            base.appendingPathComponent(applicationName(), true).appendingPathComponent("Logs", true),
            StoragePolicy::defaultPolicy());
    }();
    return configuration;
}

bool setConfigurationOverride(std::optional<BootstrapConfiguration> configuration) {
    std::lock_guard bootstrap(bootstrapLock());
    std::lock_guard lock(stateLock());
    if (state().isBootstrapped) {
        return false;
    }
    state().configurationOverride = std::move(configuration);
    return true;
}

BootstrapConfiguration configurationInForce() {
    std::lock_guard bootstrap(bootstrapLock());
    return configurationInForceLocked();
}

RuntimeState runtimeState() {
    std::lock_guard bootstrap(bootstrapLock());
    std::lock_guard lock(stateLock());
    return state();
}

void bootstrapIfNeeded() {
    if (bootstrapDone.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard bootstrap(bootstrapLock());
    {
        std::lock_guard lock(stateLock());
        if (state().isBootstrapped) {
            return;
        }
    }
    auto configuration = configurationInForceLocked();
    auto manager =
        std::make_shared<BudgetedLogFileManager>(configuration.logsDirectoryURL, configuration.storagePolicy);
    try {
        Foundation::FileManager::defaultManager().createDirectory(configuration.logsDirectoryURL, true);
        manager->enforceBudget();
    } catch (const std::exception& error) {
        // No level function here: it would wait for this very bootstrap.
        std::printf("Logger bootstrap failed: %s\n", error.what());
        std::fflush(stdout);
    }
    auto output = std::make_shared<FileLogger>(manager, std::make_shared<const LogFormatter>(true, true));
    LoggingCore::shared().addOutput(output);
    {
        std::lock_guard lock(stateLock());
        state().fileLogger = output;
    }
    {
        std::lock_guard lock(stateLock());
        state().fileManager = manager;
    }
    {
        std::lock_guard lock(stateLock());
        state().isBootstrapped = true;
    }
    // Lines still queued when the process exits are written first.
    std::atexit([] { LoggingCore::shared().flush(); });
    bootstrapDone.store(true, std::memory_order_release);
}

void flush() {
    LoggingCore::shared().flush();
}

void log(std::span<const std::string> items, std::string_view separator, const LogSite& site, Flag flag,
         bool asynchronous) {
    try {
        bootstrapIfNeeded();
        LoggingCore::shared().log(items, separator, site, flag, Foundation::Date::now(), asynchronous);
    } catch (...) {
        // A level function never fails its caller.
    }
}

} // namespace Logger
} // namespace CoreSupport
