#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Templates/AppTemplateUpdater.hpp"
#include "Workspace/Templates/AppTemplateUpdaterError.hpp"
#include "Workspace/Templates/TemplateFiles.hpp"
#include "Workspace/Templates/ZipArchiveChecks.hpp"
#include "Workspace/Templates/YAML/YAMLParser.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace Workspace {

using Foundation::FileManager;
using Foundation::URL;
using TemplateFiles::ScopedRemoval;
using Case = AppTemplateUpdaterError::Case;

namespace {

constexpr const char* unzipPath = "/usr/bin/unzip";
// The hidden folders of an install beside the official one, each followed by a fresh UUID.
constexpr std::string_view stagingPrefix = ".Official Templates-";
constexpr std::string_view backupPrefix = ".Official Templates-backup-";

// Whether `name` is `prefix` followed by a UUID as `UUID::uuidString` writes it.
bool isInstallFolderName(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return false;
    }
    auto text = name.substr(prefix.size());
    auto uuid = Foundation::UUID::fromString(text);
    return uuid && uuid->uuidString() == text;
}

struct ToolRun {
    int status = 0;
    std::string output;
    bool outputTooLong = false;
};

// Runs the unzip tool with its arguments as they are (no shell), nothing on its standard input, and waits for
// it without holding a thread. With `outputLimit` its standard output is read (up to the limit; past it the
// tool is stopped); otherwise it goes to the null device, like its standard error.
Concurrency::Task<ToolRun> runTool(std::vector<std::string> arguments,
                                   std::optional<std::size_t> outputLimit) {
    auto process = Foundation::Process::make();
    process->executableURL = URL::fileURLWithPath(unzipPath, false);
    process->arguments = std::move(arguments);
    process->standardInput = Foundation::FileHandle::nullDevice();
    process->standardError = Foundation::FileHandle::nullDevice();
    std::optional<Foundation::Pipe> pipe;
    if (outputLimit) {
        pipe.emplace();
        process->standardOutput = *pipe;
    } else {
        process->standardOutput = Foundation::FileHandle::nullDevice();
    }
    ToolRun run;
    run.status = co_await Concurrency::withCheckedThrowingContinuation<int>(
        [&](Concurrency::CheckedContinuation<int> exited) {
            process->setTerminationHandler([exited](Foundation::Process& ended) {
                bool normal = ended.terminationReason() == Foundation::Process::TerminationReason::exit;
                exited.resume(normal ? ended.terminationStatus() : -1);
            });
            process->run();
            if (!pipe) {
                return;
            }
            const auto& output = pipe->fileHandleForReading();
            for (;;) {
                auto chunk = output.availableData();
                if (chunk.empty()) {
                    break;
                }
                run.output.append(chunk.view());
                if (run.output.size() > *outputLimit) {
                    run.outputTooLong = true;
                    process->kill();
                    break;
                }
            }
            output.close();
        },
        "unzip");
    co_return run;
}

bool isLineBreak(std::string_view text, std::size_t at, std::size_t& length) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
        length = 1;
        return true;
    }
    // Next line (U+0085), line separator (U+2028) and paragraph separator (U+2029).
    if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) {
        length = 2;
        return true;
    }
    if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
        length = 3;
        return true;
    }
    return false;
}

// The non-empty lines of a text, split at every kind of line break.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        if (isLineBreak(text, at, length)) {
            if (at > start) {
                result.emplace_back(text.substr(start, at - start));
            }
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    if (start < text.size()) {
        result.emplace_back(text.substr(start));
    }
    return result;
}

bool isUnsafeEntryName(std::string_view name) {
    if (name.starts_with("/") || name.find('\\') != std::string_view::npos) {
        return true;
    }
    while (!name.empty()) {
        auto slash = name.find('/');
        if (name.substr(0, slash) == "..") {
            return true;
        }
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    }
    return false;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
        std::size_t start = at;
        while (at < line.size() && line[at] != ' ') {
            ++at;
        }
        if (at > start) {
            result.push_back(line.substr(start, at - start));
        }
    }
    return result;
}

// Template files below a folder at any depth (hidden files and folders left out), sorted by path. An entry
// that cannot be read is skipped or, with `throwOnUnreadable`, fails the walk.
void collectTemplateFiles(const URL& folder, bool throwOnUnreadable, std::vector<URL>& found) {
    std::vector<URL> entries;
    try {
        entries = FileManager::defaultManager().contentsOfDirectory(folder);
    } catch (const Foundation::Error&) {
        if (throwOnUnreadable) {
            throw;
        }
        return;
    }
    for (const auto& entry : entries) {
        if (TemplateFiles::isHidden(entry)) {
            continue;
        }
        Foundation::FileAttributes attributes;
        try {
            attributes = FileManager::defaultManager().attributesOfItem(entry);
        } catch (const Foundation::Error&) {
            if (throwOnUnreadable) {
                throw;
            }
            continue;
        }
        if (attributes.type == Foundation::FileAttributes::Type::directory) {
            collectTemplateFiles(URL::fileURLWithPath(entry.path(), true), throwOnUnreadable, found);
        } else if (attributes.type == Foundation::FileAttributes::Type::regular &&
                   TemplateFiles::hasTemplateExtension(entry)) {
            found.push_back(URL::fileURLWithPath(entry.path(), false));
        }
    }
}

std::vector<URL> templateFilesBelow(const URL& folder, bool throwOnUnreadable) {
    std::vector<URL> found;
    collectTemplateFiles(folder, throwOnUnreadable, found);
    std::sort(found.begin(), found.end(), [](const URL& a, const URL& b) { return a.path() < b.path(); });
    return found;
}

// The document of a template file must be a mapping with string keys and at least one entry.
void validateTemplateFile(const URL& file) {
    auto bytes = Foundation::Data::contentsOf(file).toString();
    if (Foundation::decodingUTF8(bytes) != bytes) {
        throw Foundation::CocoaError(Foundation::CocoaError::Code::fileReadInapplicableStringEncoding,
                                     file.path());
    }
    auto root = YAMLParser::parseSingleDocument(bytes);
    bool valid = root && (*root)->kind == YAMLNode::Kind::mapping && !(*root)->entries.empty();
    for (std::size_t i = 0; valid && i < (*root)->entries.size(); ++i) {
        valid = (*root)->entries[i].first->kind == YAMLNode::Kind::string;
    }
    if (!valid) {
        throw AppTemplateUpdaterError(Case::invalidTemplateFile, file.lastPathComponent());
    }
}

} // namespace

Concurrency::Task<void> AppTemplateUpdater::installArchive(URL zipFile, std::int64_t commitTime) {
    auto extraction = FileManager::defaultManager().temporaryDirectory().appendingPathComponent(
        "deskloom-app-templates-" + Foundation::UUID().uuidString(), true);
    // Owner-only and new: an item already there under that name fails the pass.
    if (::mkdir(extraction.path().c_str(), 0700) != 0) {
        throw Foundation::CocoaError::fromErrno(errno, extraction.path(), true);
    }
    ScopedRemoval extractionRemoval(extraction);
    co_await listArchiveEntries(zipFile);
    std::vector<std::string> arguments{"-qq", zipFile.path(), "-d", extraction.path()};
    co_await runUnzip(std::move(arguments));
    auto files = templateFilesBelow(extraction, true);
    if (files.empty()) {
        throw AppTemplateUpdaterError(Case::noTemplatesInArchive);
    }
    replaceOfficialTemplates(files, commitTime);
}

Concurrency::Task<void> checkZipArchive(URL zipFile, ZipArchiveLimits limits) {
    // A listing longer than this stands for more entries than a set may hold.
    std::size_t outputLimit = 64 * 1024 + limits.maximumEntries * 1024;
    std::vector<std::string> namesOnly{"-Z1", zipFile.path()};
    auto listing = co_await runTool(std::move(namesOnly), outputLimit);
    if (listing.outputTooLong) {
        throw AppTemplateUpdaterError(Case::archiveTooLarge);
    }
    if (listing.status != 0) {
        throw AppTemplateUpdaterError(Case::invalidArchive);
    }
    auto names = lines(Foundation::decodingUTF8(listing.output));
    if (names.empty()) {
        throw AppTemplateUpdaterError(Case::invalidArchive);
    }
    for (const auto& name : names) {
        if (isUnsafeEntryName(name)) {
            throw AppTemplateUpdaterError(Case::invalidArchiveEntry, name);
        }
    }

    // The long listing: two header lines, one line per entry (type and permissions, version, system, size,
    // kind, compressed size, method, date, time, name), and a line of totals.
    std::vector<std::string> longListing{"-Zl", zipFile.path()};
    auto details = co_await runTool(std::move(longListing), outputLimit);
    if (details.outputTooLong) {
        throw AppTemplateUpdaterError(Case::archiveTooLarge);
    }
    std::vector<std::string_view> detailLines;
    std::string_view text = details.output;
    while (!text.empty()) {
        auto end = text.find('\n');
        detailLines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (details.status != 0 || detailLines.size() != names.size() + 3 ||
        !detailLines[0].starts_with("Archive:") || !detailLines[1].starts_with("Zip file size:")) {
        throw AppTemplateUpdaterError(Case::invalidArchive);
    }
    std::uint64_t unpacked = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto entry = fields(detailLines[i + 2]);
        auto size = entry.size() >= 10 ? Foundation::integerValue<std::uint64_t>(entry[3]) : std::nullopt;
        if (!size) {
            throw AppTemplateUpdaterError(Case::invalidArchive);
        }
        // A link would let a later entry write outside the extraction folder.
        if (entry[0].starts_with("l")) {
            throw AppTemplateUpdaterError(Case::invalidArchiveEntry, names[i]);
        }
        // Summed up to just past the cap, so no count can wrap.
        auto cap = limits.maximumUnpackedBytes;
        unpacked = unpacked > cap || *size > cap - unpacked ? cap + 1 : unpacked + *size;
    }
    if (names.size() > limits.maximumEntries || unpacked > limits.maximumUnpackedBytes) {
        throw AppTemplateUpdaterError(Case::archiveTooLarge);
    }
}

Concurrency::Task<void> unzipArchive(URL zipFile, URL destination) {
    std::vector<std::string> arguments{"-qq", zipFile.path(), "-d", destination.path()};
    auto run = co_await runTool(std::move(arguments), std::nullopt);
    if (run.status != 0) {
        throw AppTemplateUpdaterError(Case::invalidArchive);
    }
}

Concurrency::Task<void> AppTemplateUpdater::listArchiveEntries(URL zipFile) {
    co_await checkZipArchive(std::move(zipFile),
                             {configuration_.maximumArchiveEntries, configuration_.maximumUnpackedBytes});
}

Concurrency::Task<void> AppTemplateUpdater::runUnzip(std::vector<std::string> arguments) {
    auto run = co_await runTool(std::move(arguments), std::nullopt);
    if (run.status != 0) {
        throw AppTemplateUpdaterError(Case::invalidArchive);
    }
}

void AppTemplateUpdater::installBundledTemplates(const URL& bundledFolder, std::int64_t commitTime) {
    auto files = templateFilesBelow(bundledFolder, false);
    if (files.empty()) {
        throw AppTemplateUpdaterError(Case::noTemplatesInBundle);
    }
    replaceOfficialTemplates(files, commitTime);
}

void AppTemplateUpdater::replaceOfficialTemplates(const std::vector<URL>& files, std::int64_t commitTime) {
    std::set<std::string> seen;
    for (const auto& file : files) {
        auto name = file.lastPathComponent();
        if (!seen.insert(Foundation::lowercased(name)).second) {
            throw AppTemplateUpdaterError(Case::duplicateTemplateFile, name);
        }
        validateTemplateFile(file);
    }
    auto& manager = FileManager::defaultManager();
    auto parent = templateDirectoryURL_.deletingLastPathComponent();
    manager.createDirectory(parent, true);
    auto staging =
        parent.appendingPathComponent(std::string(stagingPrefix) + Foundation::UUID().uuidString(), true);
    auto backup =
        parent.appendingPathComponent(std::string(backupPrefix) + Foundation::UUID().uuidString(), true);
    manager.createDirectory(staging, false);
    ScopedRemoval stagingRemoval(staging);
    for (const auto& file : files) {
        manager.copyItem(file, staging.appendingPathComponent(file.lastPathComponent(), false));
    }
    writeCommitTime(commitTime, staging);

    bool hadFolder = manager.fileExists(templateDirectoryURL_);
    if (hadFolder) {
        move(templateDirectoryURL_, backup);
    }
    try {
        move(staging, templateDirectoryURL_);
    } catch (...) {
        if (hadFolder) {
            try {
                move(backup, templateDirectoryURL_);
            } catch (...) {
            }
        }
        throw;
    }
    stagingRemoval.dismiss();
    if (hadFolder) {
        try {
            manager.removeItem(backup);
        } catch (const Foundation::Error&) {
            // The backup stays behind, hidden; the catalog never reads it.
        }
    }
}

std::size_t AppTemplateUpdater::removeInterruptedInstalls(const URL& templateDirectoryURL) {
    auto parent = templateDirectoryURL.deletingLastPathComponent().path();
    struct stat info {};
    // A backup is only the previous set once the new one is in place; without it, it may be the only set left.
    bool officialInPlace = ::lstat(templateDirectoryURL.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    std::size_t removed = 0;
    std::vector<std::string> names;
    try {
        for (const auto& entry : FileManager::defaultManager().contentsOfDirectory(URL::fileURLWithPath(parent, true))) {
            names.push_back(entry.lastPathComponent());
        }
    } catch (const Foundation::Error&) {
        return 0;
    }
    for (const auto& name : names) {
        // The backup prefix begins like the staging one, so it is asked first.
        bool leftover = isInstallFolderName(name, backupPrefix) ? officialInPlace
                                                                : isInstallFolderName(name, stagingPrefix);
        auto path = parent + "/" + name;
        if (!leftover || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        try {
            // Removal does not follow links inside the folder.
            FileManager::defaultManager().removeItem(URL::fileURLWithPath(path, true));
            ++removed;
        } catch (const Foundation::Error&) {
            // Tried again at the next start.
        }
    }
    return removed;
}

} // namespace Workspace
