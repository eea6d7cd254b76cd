#include "CoreSupport/Logging/DiagnosticLogExport.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "CoreSupport/Logging/RuntimeState.hpp"
#include "CoreSupport/Logging/ZipArchiveWriter.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace CoreSupport::Logger {
namespace {

// Removes a file or folder when it is there; what cannot be removed is left.
void removeQuietly(const Foundation::URL& url) {
    try {
        auto& fileManager = Foundation::FileManager::defaultManager();
        if (fileManager.fileExists(url)) {
            fileManager.removeItem(url);
        }
    } catch (const Foundation::CocoaError&) {
    }
}

void stage(const Foundation::URL& logsFolder, const DiagnosticMetadata& metadata,
           const Foundation::URL& stagingFolder) {
    auto& fileManager = Foundation::FileManager::defaultManager();
    fileManager.createDirectory(stagingFolder, true);
    auto logsCopy = stagingFolder.appendingPathComponent("Logs", true);
    if (fileManager.fileExists(logsFolder)) {
        fileManager.copyItem(logsFolder, logsCopy);
    } else {
        fileManager.createDirectory(logsCopy, false);
    }
    Foundation::JSONEncoder encoder;
    encoder.outputFormatting.prettyPrinted = true;
    encoder.outputFormatting.sortedKeys = true;
    encoder.encode(metadata).write(stagingFolder.appendingPathComponent("metadata.json", false));
}

// A new archive is built under a hidden name beside the destination, so the old one stays until the new one
// is whole, and the final rename never crosses file systems.
void pack(const Foundation::URL& stagingFolder, const Foundation::URL& destination) {
    auto partial = destination.deletingLastPathComponent().appendingPathComponent(
        "." + destination.lastPathComponent() + "." + Foundation::UUID().uuidString() + ".partial", false);
    // The archive library writes and renames by itself: a full or read-only disk is asked first, as the file layer
    // asks it for every other write.
    if (int fault = Foundation::FileFaults::errorForOpening(partial.path(), O_WRONLY | O_CREAT | O_EXCL)) {
        throw Foundation::CocoaError::fromErrno(fault, destination.path(), true);
    }
    try {
        writeZipArchive(stagingFolder, partial);
    } catch (const ZipArchiveError& error) {
        removeQuietly(partial);
        throw ExportError::commandFailed(error.errorDescription());
    }
    int fault = Foundation::FileFaults::errorFor(destination.path(), Foundation::FileChange::replace);
    if (fault != 0 || std::rename(partial.path().c_str(), destination.path().c_str()) != 0) {
        int error = fault != 0 ? fault : errno;
        removeQuietly(partial);
        throw Foundation::CocoaError::fromErrno(error, destination.path(), true);
    }
}

} // namespace

void writeDiagnosticsArchive(const Foundation::URL& logsFolder, const DiagnosticMetadata& metadata,
                             const Foundation::URL& destination) {
    const std::string& appName = applicationName();
    auto workFolder = Foundation::FileManager::defaultManager().temporaryDirectory().appendingPathComponent(
        appName + "-log-export-" + Foundation::UUID().uuidString(), true);
    auto stagingFolder = workFolder.appendingPathComponent(appName + "-logs", true);
    try {
        stage(logsFolder, metadata, stagingFolder);
        pack(stagingFolder, destination);
    } catch (...) {
        removeQuietly(workFolder);
        throw;
    }
    removeQuietly(workFolder);
}

Concurrency::Task<void> exportDiagnostics(Foundation::URL destination) {
    bootstrapIfNeeded();
    std::string extension = destination.pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!destination.isFileURL() || extension != "zip") {
        throw ExportError::invalidDestination();
    }
    flush();
    if (auto manager = runtimeState().fileManager) {
        manager->enforceBudget();
    }
    auto configuration = configurationInForce();
    auto metadata = DiagnosticMetadata::make(Foundation::Bundle::main(), configuration.storagePolicy,
                                             Foundation::Date::now());
    auto logsFolder = configuration.logsDirectoryURL;
    auto write = [logsFolder, metadata, destination]() -> Concurrency::Task<void> {
        writeDiagnosticsArchive(logsFolder, metadata, destination);
        co_return;
    };
    auto archiving = Concurrency::Task<void>::detached(std::move(write));
    co_await archiving.value();
}

} // namespace CoreSupport::Logger
