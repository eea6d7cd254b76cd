#include "CoreSupport/Logging/DiagnosticLogExport.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <sys/resource.h>

namespace DiagnosticLogExportTests {

using namespace CoreSupport::Logger;
using Concurrency::Task;
using Concurrency::TestRuntime;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Every entry of a zip archive by name, with its contents.
std::map<std::string, std::string> zipEntries(const Foundation::URL& archive) {
    std::map<std::string, std::string> entries;
    int error = 0;
    zip_t* zip = zip_open(archive.path().c_str(), ZIP_RDONLY, &error);
    EXPECT_NE(zip, nullptr) << archive.path();
    if (zip == nullptr) {
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        std::string text;
        zip_file_t* file = zip_fopen_index(zip, index, 0);
        char buffer[4096];
        for (zip_int64_t n; file != nullptr && (n = zip_fread(file, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        if (file != nullptr) {
            zip_fclose(file);
        }
        entries[zip_get_name(zip, index, 0)] = text;
    }
    zip_discard(zip);
    return entries;
}

std::vector<std::string> names(const std::map<std::string, std::string>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        result.push_back(entry.first);
    }
    return result;
}

DiagnosticMetadata sampleMetadata() {
    return {"Deskloom", "2.4", "311", "studio.local", "2025-03-01T09:30:00Z", 10485760, 1048576};
}

// Gives the export a temporary folder of its own, so what it leaves behind can be seen.
class DiagnosticLogExport : public testing::Test {
protected:
    void SetUp() override {
        temporary_ = makeTestFolder("tmp");
        previousTemporary_ = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
        setenv("TMPDIR", temporary_.path().c_str(), 1);
        destinationFolder_ = makeTestFolder("destination");
    }
    void TearDown() override {
        if (previousTemporary_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", previousTemporary_.c_str(), 1);
        }
    }
    std::vector<Foundation::URL> leftInTemporaryFolder() const {
        return Foundation::FileManager::defaultManager().contentsOfDirectory(temporary_);
    }
    // Only what the test put there: no partial archive beside it.
    std::vector<std::string> destinationFolderContents() const {
        std::vector<std::string> result;
        for (const auto& entry :
             Foundation::FileManager::defaultManager().contentsOfDirectory(destinationFolder_)) {
            result.push_back(entry.lastPathComponent());
        }
        std::sort(result.begin(), result.end());
        return result;
    }
    Foundation::URL destination(const std::string& name) const {
        return destinationFolder_.appendingPathComponent(name, false);
    }

    Foundation::URL temporary_ = Foundation::URL::fileURLWithPath("/", true);
    Foundation::URL destinationFolder_ = Foundation::URL::fileURLWithPath("/", true);
    std::string previousTemporary_;
};

} // namespace

TEST_F(DiagnosticLogExport, ArchiveHoldsTheLogsAndTheMetadataUnderOneTopFolder) {
    auto logs = makeTestFolder("logs");
    LogFiles::write(logs.appendingPathComponent("a.log", false), 3);
    Foundation::FileManager::defaultManager().createDirectory(logs.appendingPathComponent("older", true),
                                                              false);
    LogFiles::write(logs.appendingPathComponent("older/b.log", false), 5);

    writeDiagnosticsArchive(logs, sampleMetadata(), destination("logs.zip"));

    auto entries = zipEntries(destination("logs.zip"));
    EXPECT_THAT(names(entries), ElementsAre("Deskloom-logs/", "Deskloom-logs/Logs/",
                                            "Deskloom-logs/Logs/a.log", "Deskloom-logs/Logs/older/",
                                            "Deskloom-logs/Logs/older/b.log", "Deskloom-logs/metadata.json"));
    EXPECT_EQ(entries["Deskloom-logs/Logs/a.log"], "xxx");
    EXPECT_EQ(entries["Deskloom-logs/Logs/older/b.log"], "xxxxx");
    EXPECT_EQ(entries["Deskloom-logs/metadata.json"], "{\n"
                                                      "  \"appBuild\" : \"311\",\n"
                                                      "  \"appName\" : \"Deskloom\",\n"
                                                      "  \"appVersion\" : \"2.4\",\n"
                                                      "  \"exportedAt\" : \"2025-03-01T09:30:00Z\",\n"
                                                      "  \"machineFingerprint\" : \"studio.local\",\n"
                                                      "  \"rollFileSizeBytes\" : 1048576,\n"
                                                      "  \"totalBudgetBytes\" : 10485760\n"
                                                      "}");
    EXPECT_EQ(Foundation::JSONDecoder().decode<DiagnosticMetadata>(entries["Deskloom-logs/metadata.json"]),
              sampleMetadata());
    EXPECT_THAT(leftInTemporaryFolder(), ElementsAre());
    EXPECT_THAT(destinationFolderContents(), ElementsAre("logs.zip"));
}

TEST_F(DiagnosticLogExport, MissingLogFolderGivesAnEmptyLogsFolder) {
    auto missing = makeTestFolder("gone").appendingPathComponent("Logs", true);
    writeDiagnosticsArchive(missing, sampleMetadata(), destination("logs.zip"));
    EXPECT_THAT(names(zipEntries(destination("logs.zip"))),
                ElementsAre("Deskloom-logs/", "Deskloom-logs/Logs/", "Deskloom-logs/metadata.json"));
    EXPECT_THAT(leftInTemporaryFolder(), ElementsAre());
}

// The archive is built beside the destination and moved over it at the end: a failed export (here a file-size
// limit, as a full disk would) leaves the previous archive as it was.
TEST_F(DiagnosticLogExport, FailedArchiveKeepsThePreviousOne) {
    auto logs = makeTestFolder("logs");
    std::mt19937 random(7);
    for (const char* name : {"a.log", "b.log", "c.log"}) {
        std::string noise(40 * 1024, '\0');
        for (auto& byte : noise) {
            byte = static_cast<char>(random());
        }
        std::ofstream(logs.appendingPathComponent(name, false).path(), std::ios::binary) << noise;
    }
    LogFiles::write(destination("logs.zip"), 10);

    struct FileSizeLimit {
        FileSizeLimit() {
            getrlimit(RLIMIT_FSIZE, &previous);
            rlimit limit = previous;
            limit.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
            previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        }
        ~FileSizeLimit() {
            setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousHandler);
        }
        rlimit previous{};
        void (*previousHandler)(int) = nullptr;
    };
    std::optional<ExportError> failure;
    {
        FileSizeLimit limit;
        try {
            writeDiagnosticsArchive(logs, sampleMetadata(), destination("logs.zip"));
        } catch (const ExportError& error) {
            failure = error;
        }
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), ExportError::Case::commandFailed);
    EXPECT_THAT(failure->errorDescription(), HasSubstr("File too large"));
    EXPECT_EQ(LogFiles::contents(destination("logs.zip")), "xxxxxxxxxx");
    EXPECT_THAT(destinationFolderContents(), ElementsAre("logs.zip"));
    EXPECT_THAT(leftInTemporaryFolder(), ElementsAre());
}

TEST_F(DiagnosticLogExport, DestinationThatCannotBeWrittenFailsWithTheZipWritersAccount) {
    auto nowhere =
        destinationFolder_.appendingPathComponent("missing", true).appendingPathComponent("logs.zip", false);
    try {
        writeDiagnosticsArchive(makeTestFolder("logs"), sampleMetadata(), nowhere);
        ADD_FAILURE() << "no error";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.errorCase(), ExportError::Case::commandFailed);
        EXPECT_FALSE(error.output().empty());
        EXPECT_EQ(error.errorDescription(), error.output());
    }
    EXPECT_THAT(leftInTemporaryFolder(), ElementsAre());
}

// A full or read-only disk under the destination fails the export with its reason and leaves the previous archive.
TEST_F(DiagnosticLogExport, ADestinationOnAFullOrReadOnlyDiskFailsWithItsReasonAndKeepsThePreviousArchive) {
    struct Clearing {
        ~Clearing() { Foundation::FileFaults::clear(); }
    } clearing;
    auto logs = makeTestFolder("logs");
    LogFiles::write(logs.appendingPathComponent("a.log", false), 3);
    LogFiles::write(destination("logs.zip"), 10);
    const std::pair<Foundation::FileFault, Foundation::CocoaError::Code> cases[] = {
        {Foundation::FileFault::full, Foundation::CocoaError::Code::fileWriteOutOfSpace},
        {Foundation::FileFault::readOnly, Foundation::CocoaError::Code::fileWriteVolumeReadOnly},
    };
    for (const auto& [fault, code] : cases) {
        Foundation::FileFaults::set(destinationFolder_.path(), fault);
        std::optional<Foundation::CocoaError::Code> failure;
        try {
            writeDiagnosticsArchive(logs, sampleMetadata(), destination("logs.zip"));
        } catch (const Foundation::CocoaError& error) {
            failure = error.code();
        }
        Foundation::FileFaults::clear();
        EXPECT_EQ(failure, code);
        EXPECT_EQ(LogFiles::contents(destination("logs.zip")), "xxxxxxxxxx");
        EXPECT_THAT(destinationFolderContents(), ElementsAre("logs.zip"));
        EXPECT_THAT(leftInTemporaryFolder(), ElementsAre());
    }
}

TEST_F(DiagnosticLogExport, ExportFlushesTheLogAndReplacesThePreviousArchive) {
    TestRuntime::run([this]() -> Task<void> {
        auto target = destination("Diagnostics.ZIP");
        // The log lives as long as the process: the lines of this run are told apart from an earlier run's.
        static int run = 0;
        auto firstLine = "before the first export of run " + std::to_string(++run);
        auto secondLine = "before the second export of run " + std::to_string(run);
        CoreSupport::Logger::info(firstLine);
        co_await exportDiagnostics(target);
        auto first = zipEntries(target);

        CoreSupport::Logger::info(secondLine);
        co_await exportDiagnostics(target);
        auto second = zipEntries(target);

        std::string firstLogs;
        std::string secondLogs;
        for (const auto& entry : first) {
            firstLogs += entry.first.starts_with("Deskloom-logs/Logs/") ? entry.second : "";
        }
        for (const auto& entry : second) {
            secondLogs += entry.first.starts_with("Deskloom-logs/Logs/") ? entry.second : "";
        }
        EXPECT_THAT(firstLogs, HasSubstr("-> " + firstLine + "\n"));
        EXPECT_THAT(firstLogs, testing::Not(HasSubstr(secondLine)));
        EXPECT_THAT(secondLogs, HasSubstr("-> " + secondLine + "\n"));

        auto metadata =
            Foundation::JSONDecoder().decode<DiagnosticMetadata>(second["Deskloom-logs/metadata.json"]);
        EXPECT_EQ(metadata.appName, "Deskloom");
        EXPECT_EQ(metadata.totalBudgetBytes, 10485760u);
        EXPECT_EQ(metadata.rollFileSizeBytes, 1048576u);
        EXPECT_THAT(destinationFolderContents(), ElementsAre("Diagnostics.ZIP"));
        EXPECT_THAT(leftInTemporaryFolder(), ElementsAre());
    });
}

TEST_F(DiagnosticLogExport, DestinationMustBeAZipFile) {
    TestRuntime::run([this]() -> Task<void> {
        for (std::string name : {"logs.zip.txt", "logs", "logs.zipx"}) {
            auto target = destination(name);
            std::optional<std::string> description;
            try {
                co_await exportDiagnostics(target);
            } catch (const ExportError& error) {
                description = error.errorDescription();
            }
            EXPECT_EQ(description, "Export destination is invalid.") << name;
        }
        EXPECT_THAT(destinationFolderContents(), ElementsAre());
    });
}

TEST(DiagnosticMetadata, ComesFromTheBundleWithFallbacksForMissingVersions) {
    auto bundleFolder = makeTestFolder("Other.app");
    Foundation::FileManager::defaultManager().createDirectory(
        bundleFolder.appendingPathComponent("Contents", true), false);
    std::ofstream(bundleFolder.appendingPathComponent("Contents/Info.json", false).path())
        << R"({"CFBundleName": "Other", "CFBundleShortVersionString": 3})";
    auto bundle = Foundation::Bundle::atURL(bundleFolder);
    ASSERT_TRUE(bundle);
    auto metadata = DiagnosticMetadata::make(*bundle, {2048, 512},
                                             Foundation::Date::fromTimeIntervalSince1970(1740821400.75));
    EXPECT_EQ(metadata,
              (DiagnosticMetadata{"Deskloom", "1.0", "1", Foundation::ProcessInfo::processInfo().hostName(),
                                  "2025-03-01T09:30:00Z", 2048, 512}));
    auto main = DiagnosticMetadata::make(Foundation::Bundle::main(), {}, Foundation::Date());
    auto version = Foundation::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
    ASSERT_TRUE(version && version->getIf<std::string>());
    EXPECT_EQ(main.appVersion, *version->getIf<std::string>());
}

TEST(ExportError, DescriptionsAreTheUsersTexts) {
    EXPECT_EQ(ExportError::invalidDestination().errorDescription(), "Export destination is invalid.");
    EXPECT_EQ(ExportError::commandFailed("").errorDescription(), "Zip export failed.");
    EXPECT_EQ(ExportError::commandFailed("Write error: No space left on device").errorDescription(),
              "Write error: No space left on device");
}

} // namespace DiagnosticLogExportTests
