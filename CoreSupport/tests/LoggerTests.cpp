/*
 * Checks the logger from the call site down to the text in the log files. The formatter tests
 * build messages by hand and need no log, while the others write through the process-wide logger
 * and read its files back through LogFiles. That log is shared by the tests in one process, so
 * they look at the last lines, search for their own text or tag lines with a run number. Tests
 * that must act before the logger starts run in a child process and report through its exit code.
 */
#include "CoreSupport/Logging/LogFormatter.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "coding-support/Diagnostics/CodingLog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace LoggerTests {

using namespace CoreSupport;
using Logger::Flag;
using Logger::LogFormatter;
using Logger::LogMessage;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

namespace {

// The part of a line after its timestamp ("2025-03-01 09:30:00.250 ").
std::string withoutTimestamp(const std::string& line) {
    // A 'd' stands for one digit and other characters must match exactly, 24 characters with the
    // closing space.
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd.ddd ";
    bool matches = line.size() >= shape.size();
    for (std::size_t i = 0; matches && i < shape.size(); ++i) {
        // The cast matters because isdigit is undefined for negative char values, which bytes
        // outside ASCII can be.
        matches =
            shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
    }
    EXPECT_TRUE(matches) << line;
    // On a mismatch the whole line is returned, so the caller's comparison shows it in full.
    return matches ? line.substr(shape.size()) : line;
}

// Across the files the log has rolled over to: a roll between two lines would leave the first in an older file.
std::vector<std::string> lastLines(std::size_t count) {
    auto lines = LogFiles::allLoggedLines();
    std::vector<std::string> result;
    // Starts at 0 when there are fewer lines than asked for, as the unsigned subtraction would
    // wrap around. With 10 lines and a count of 4 it starts at index 6.
    for (std::size_t i = lines.size() >= count ? lines.size() - count : 0; i < lines.size(); ++i) {
        result.push_back(withoutTimestamp(lines[i]));
    }
    return result;
}

// Call sites of the shapes the product logs from, each naming itself.
LogSite templateResultSite;
std::vector<int> withTemplateResult(int) {
    // The return type has to stay a template for this case, so the site leaves through a variable
    // instead of being returned.
    templateResultSite = LogSite::current();
    return {};
}
struct Site {
    static LogSite ofStaticMember() { return LogSite::current(); }
    LogSite operator()() const { return LogSite::current(); }
};

} // namespace

TEST(LogSite, NamesTheFunctionByItsLastNameAlone) {
    withTemplateResult(0);
    EXPECT_EQ(templateResultSite.function, "withTemplateResult()");
    EXPECT_EQ(Site::ofStaticMember().function, "ofStaticMember()");
    // The name ends at the first parenthesis.
    EXPECT_EQ(Site{}().function, "operator()");
    // A lambda has no name of its own in the log: it is reported under the enclosing function,
    // here the TestBody() that GoogleTest generates for each TEST.
    auto lambda = [] { return LogSite::current(); };
    EXPECT_EQ(lambda().function, "TestBody()");
    // The line check below counts back three lines to this one, so nothing may be inserted between
    // them.
    const auto site = LogSite::current();
    EXPECT_EQ(site.function, "TestBody()");
    EXPECT_THAT(site.file, EndsWith("LoggerTests.cpp"));
    EXPECT_EQ(site.line, __LINE__ - 3);
}

TEST(LogFormatter, LaysOutEachPartInOrder) {
    // The first argument switches the timestamp on, the second the level word.
    LogFormatter formatter(false, true);
    struct Case {
        LogMessage message;
        std::string line;
    };
    std::vector<Case> cases = {
        {{"restored", Flag::error, "Workspace/Restore/WorkspaceRestorer.cpp", "restore()", 12, {}},
         "FAULT [WorkspaceRestorer.cpp:12] restore() -> restored"},
        {{"w", Flag::warning, "A.cpp", "f()", 1, {}}, "WARNING [A.cpp:1] f() -> w"},
        {{"i", Flag::info, "A.cpp", "f()", 1, {}}, "DEFAULT [A.cpp:1] f() -> i"},
        {{"d", Flag::debug, "A.cpp", "f()", 1, {}}, "INFO [A.cpp:1] f() -> d"},
        {{"v", Flag::verbose, "A.cpp", "f()", 1, {}}, "DEBUG [A.cpp:1] f() -> v"},
        {{"x", static_cast<Flag>(3), "A.cpp", "f()", 1, {}}, "UNKNOWN [A.cpp:1] f() -> x"},
        {{"no function", Flag::info, "A.cpp", "", 7, {}}, "DEFAULT [A.cpp:7] <unknown> -> no function"},
        {{"", Flag::info, "A.cpp", "f()", 0, {}}, "DEFAULT [A.cpp:0] f() -> "},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(formatter.format(entry.message), entry.line);
    }
    EXPECT_EQ(LogFormatter(false, false).format(cases[1].message), "[A.cpp:1] f() -> w");
}

TEST(LogFormatter, TimestampHasMillisecondsInTheCurrentZone) {
    // A quarter of a second is exact both in binary and in milliseconds, so the value can survive
    // the trip through text unchanged.
    auto date = Foundation::Date::fromTimeIntervalSince1970(1740821400.25);
    auto line = LogFormatter(true, true).format({"m", Flag::info, "A.cpp", "f()", 1, date});
    ASSERT_TRUE(line);
    EXPECT_EQ(withoutTimestamp(*line), "DEFAULT [A.cpp:1] f() -> m");

    // Reading the text back in the same default zone keeps the test independent of the zone of the
    // machine.
    Foundation::DateFormatter reader;
    reader.setDateFormat("yyyy-MM-dd HH:mm:ss.SSS");
    // The first 23 characters are the timestamp without its closing space.
    auto read = reader.date(line->substr(0, 23));
    ASSERT_TRUE(read);
    EXPECT_DOUBLE_EQ(read->timeIntervalSince1970(), 1740821400.25);
}

// Lines in one second share the kept text up to the seconds; each must still read as the full pattern does.
TEST(LogFormatter, TimestampMatchesTheFullPatternAcrossSeconds) {
    Foundation::DateFormatter full;
    full.setDateFormat("yyyy-MM-dd HH:mm:ss.SSS");
    // One formatter serves the whole list, so text kept from one date would show up in the next if
    // it were reused wrongly.
    LogFormatter formatter(true, false);
    // The dates stay within a second, step over its end, go back and fall before 1970. There,
    // -0.25 belongs to the second that starts at -1 and has 750 milliseconds, so cutting toward
    // zero would give the wrong second.
    for (double seconds : {1740821400.25, 1740821400.9999, 1740821401.0, 1740821400.001, 1740821399.5, 0.0, -0.25,
                           -1.0005, 1740821400.123456, 4102444799.999}) {
        auto date = Foundation::Date::fromTimeIntervalSince1970(seconds);
        auto line = formatter.format({"m", Flag::info, "A.cpp", "f()", 1, date});
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, full.string(date) + " [A.cpp:1] f() -> m") << seconds;
    }
}

TEST(Logger, DefaultFolderIsLogsUnderApplicationSupportAndApplicationName) {
    const auto& configuration = Logger::BootstrapConfiguration::defaultConfiguration();
    // XDG_DATA_HOME has to be set for the test run, since a std::string cannot be built from the
    // null pointer getenv returns otherwise.
    EXPECT_EQ(configuration.logsDirectoryURL.path(),
              std::string(std::getenv("XDG_DATA_HOME")) + "/Deskloom/Logs");
    EXPECT_EQ(configuration.storagePolicy, Logger::StoragePolicy({10485760, 1048576}));
    EXPECT_EQ(Logger::applicationName(), "Deskloom");
}

TEST(Logger, FirstLineCreatesTheFolderAndNamesItsCallSite) {
    // The expected line number is taken on the very next line, so the two must stay together.
    Logger::info("first line");
    int line = __LINE__ - 1;
    auto folder = Logger::configurationInForce().logsDirectoryURL;
    EXPECT_TRUE(Foundation::FileManager::defaultManager().isDirectory(folder));
    // loggedLines() flushes before it reads, which is needed because an info line is only queued.
    EXPECT_THAT(LogFiles::loggedLines().back(),
                EndsWith("DEFAULT [LoggerTests.cpp:" + std::to_string(line) + "] TestBody() -> first line"));
}

TEST(Logger, MessageTextJoinsItemsLiterally) {
    std::optional<int> absent;
    Logger::debugAt(Logger::items(3, absent, "x"), ",", LogSite{"Utils/Text/Keys.cpp", "key(for:)", 0});
    // No items give an empty text, and a negative line number is printed as 0.
    Logger::debugAt(Logger::items(), ",", LogSite{"Utils/Text/Keys.cpp", "key(for:)", -4});
    // Percent signs are plain text here, never format directives. The expected line number below
    // is counted back to this call, so the distance between them must not change.
    Logger::verbose("100% of", "%@", "%d");
    EXPECT_THAT(LogFiles::allLoggedLines(),
                testing::IsSupersetOf({EndsWith("INFO [Keys.cpp:0] key(for:) -> 3,nil,x"),
                                       EndsWith("INFO [Keys.cpp:0] key(for:) -> "),
                                       EndsWith("DEBUG [LoggerTests.cpp:" + std::to_string(__LINE__ - 4) +
                                                "] TestBody() -> 100% of %@ %d")}));
}

// The lower levels only queue; a warning returns once it and everything queued before it are in the file.
TEST(Logger, WarningIsWrittenAfterEarlierLinesBeforeItReturns) {
    LogSite site{"Workspace/Store/WorkspaceStore.cpp", "save()", 9};
    Logger::debugAt({"one"}, " ", site);
    Logger::verboseAt({"two"}, " ", site);
    Logger::infoAt({"three"}, " ", site);
    Logger::warningAt({"four"}, " ", site);
    EXPECT_THAT(lastLines(4), ElementsAre("INFO [WorkspaceStore.cpp:9] save() -> one",
                                          "DEBUG [WorkspaceStore.cpp:9] save() -> two",
                                          "DEFAULT [WorkspaceStore.cpp:9] save() -> three",
                                          "WARNING [WorkspaceStore.cpp:9] save() -> four"));
    Logger::errorAt({"five"}, " ", site);
    EXPECT_THAT(lastLines(1), ElementsAre("FAULT [WorkspaceStore.cpp:9] save() -> five"));
}

TEST(Logger, LinesOfEachThreadStayInCallOrder) {
    constexpr int threads = 6;
    constexpr int perThread = 150;
    // The log lives as long as the process: only this run's lines count.
    static int run = 0;
    ++run;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // Only t has to be captured: run is static and perThread is a constant expression.
        writers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                // Makes i = 49, 99 and 149 warnings, so each thread mixes lines that wait for the
                // file with lines that are only queued.
                if (i % 50 == 49) {
                    Logger::warning("run", run, "thread", t, "line", i);
                } else {
                    Logger::info("run", run, "thread", t, "line", i);
                }
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // Holds the index expected next for each thread, starting at 0. Threads may interleave freely;
    // only the order within one thread is checked.
    std::map<int, int> next;
    // The log may roll over to a new file while the threads write.
    for (const auto& line : LogFiles::allLoggedLines()) {
        auto arrow = line.find("-> run ");
        int lineRun = 0;
        int thread = 0;
        int index = 0;
        // The search result is tested first, because it is used as an offset into the line. Lines
        // of other tests or of an earlier run in this process fail one of the conditions and are
        // passed over.
        if (arrow != std::string::npos &&
            std::sscanf(line.c_str() + arrow, "-> run %d thread %d line %d", &lineRun, &thread, &index) == 3 &&
            lineRun == run) {
            EXPECT_EQ(index, next[thread]++) << line;
        }
    }
    for (int t = 0; t < threads; ++t) {
        // The counter also equals the number of lines found, so this catches lines missing from
        // the end, which the index check cannot notice.
        EXPECT_EQ(next[t], perThread);
    }
}

TEST(Logger, CodingHelpersReportThroughTheLog) {
    // The log names the helper as the call site, with "coding-support" as the file and 0 as the
    // line, and not this test.
    CodingSupport::logCodingMessage("Dropped unreadable element 2 of 3 in the list under \"windows\"");
    EXPECT_THAT(lastLines(1),
                ElementsAre("WARNING [coding-support:0] logCodingMessage() -> Dropped unreadable "
                            "element 2 of 3 in the list under \"windows\""));
}

// The bootstrap happens once per process, so these run in a process of their own.
TEST(Logger, ConfigurationOverrideTakesEffectOnlyBeforeTheFirstLine) {
    // The "threadsafe" style starts the test program afresh for the child, so no line has been
    // logged there yet. A plain fork would inherit a logger that earlier tests had already
    // started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail in the child would not reach the parent, so each result is folded
    // into the exit code. The override must be accepted before the first line and refused after
    // it, and the refused call must leave the first folder in force.
    EXPECT_EXIT(
        {
            auto folder = makeTestFolder("override").appendingPathComponent("Logs", true);
            bool taken =
                Logger::setConfigurationOverride(Logger::BootstrapConfiguration(folder, {4096, 1024}));
            Logger::error("into the override");
            bool later = Logger::setConfigurationOverride(std::nullopt);
            auto lines = LogFiles::loggedLines();
            bool written = !lines.empty() && lines.back().ends_with("-> into the override");
            std::exit(taken && !later && written && Logger::configurationInForce().logsDirectoryURL == folder
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Logger, BootstrapFailureIsReportedOnStandardOutputAndLoggingGoesOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The log folder is placed below a regular file, so it cannot be created. Two lines are
    // logged, yet the output must hold a single line break, at its very end: the failure is
    // reported once and not for each message.
    EXPECT_EXIT(
        {
            auto blocker = makeTestFolder("blocked").appendingPathComponent("file", false);
            LogFiles::write(blocker, 1);
            Logger::setConfigurationOverride(
                Logger::BootstrapConfiguration(blocker.appendingPathComponent("Logs", true), {}));
            testing::internal::CaptureStdout();
            Logger::warning("nowhere to go");
            Logger::info("still nowhere");
            Logger::flush();
            std::string output = testing::internal::GetCapturedStdout();
            std::exit(output.starts_with("Logger bootstrap failed: ") && output.ends_with("\n") &&
                              output.find('\n') == output.size() - 1
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace LoggerTests
