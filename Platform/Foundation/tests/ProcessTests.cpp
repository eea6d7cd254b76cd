/*
 * Runs a small helper program as a child process and checks what it receives, how it ends and what
 * it leaves behind. The helper's first argument selects its behaviour, and the tests follow it
 * through pipes connected to its standard streams. The usual order is to configure the process,
 * call run, read its output to the end and then call waitUntilExit, after which the status can be
 * read and the termination handler has been called. The ProcessInfo tests cover the settable
 * system version and the uptime clock.
 */
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <filesystem>

namespace ProcessTests {

using namespace Foundation;

namespace {

// Gives a process that is configured but not started, so each test can still set streams, folder
// and handler before run.
std::shared_ptr<Process> helper(std::vector<std::string> arguments) {
    auto process = Process::make();
    process->executableURL = URL::fileURLWithPath(FOUNDATION_TEST_HELPER, false);
    process->arguments = std::move(arguments);
    return process;
}

std::size_t openDescriptorCount() {
    std::size_t count = 0;
    // Listing the folder opens a descriptor that is itself counted. Every call includes it, so it
    // cancels out when two counts are compared.
    DIR* folder = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(folder)) {
        // Skips the "." and ".." entries; the others are named by descriptor number.
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(folder);
    return count;
}

// Reads lines from a pipe until `wanted` has been seen (or the pipe ends).
bool readUntil(const FileHandle& handle, std::string& seen, const std::string& wanted) {
    // The text in `seen` is kept between calls. One chunk may hold several markers, and a later
    // call finds those already read without waiting on the pipe again.
    while (seen.find(wanted) == std::string::npos) {
        Data chunk = handle.availableData();
        if (chunk.empty()) {
            return false;
        }
        seen += chunk.toString();
    }
    return true;
}

} // namespace

TEST(Process, RunsWithArgumentsEnvironmentFolderAndStreams) {
    auto folder = makeTestFolder("process");
    auto errors = folder.appendingPathComponent("stderr.txt");
    Data().write(errors);
    Pipe output;
    auto process = helper({"report", "3", "two words"});
    process->environment = std::map<std::string, std::string>{{"HELPER_VALUE", "from parent"}};
    process->currentDirectoryURL = folder;
    process->standardOutput = output;
    process->standardError = FileHandle::forWriting(errors);
    process->standardInput = FileHandle::nullDevice();
    std::atomic<int> handlerCalls{0};
    process->setTerminationHandler([&](Process& ended) {
        EXPECT_FALSE(ended.isRunning());
        ++handlerCalls;
    });
    process->run();
    // Reading before waiting keeps a child from blocking on a full pipe. The read returns once the
    // write end is closed on all sides, so the parent must not keep a copy open.
    std::string text = output.fileHandleForReading().readDataToEndOfFile().toString();
    process->waitUntilExit();
    EXPECT_EQ(text, "argument 3\nargument two words\nfolder " + folder.path() + "\nvalue from parent\n");
    EXPECT_EQ(Data::contentsOf(errors).toString(), "to stderr\n");
    EXPECT_EQ(process->terminationReason(), Process::TerminationReason::exit);
    EXPECT_EQ(process->terminationStatus(), 3);
    // The handler has finished by the time waitUntilExit returns, so the count can be read without
    // further waiting.
    EXPECT_EQ(handlerCalls.load(), 1);
    // A process object is good for one run, even after its child has ended.
    EXPECT_THROW(process->run(), std::logic_error);
}

TEST(Process, ReportsAMissingProgramOrFolder) {
    auto missing = Process::make();
    missing->executableURL = URL::fileURLWithPath("/nonexistent/program", false);
    try {
        missing->run();
        ADD_FAILURE() << "started a missing program";
    } catch (const CocoaError& error) {
        // The failure to start comes out of run itself as an error, not later as an exit status.
        EXPECT_EQ(error.code(), CocoaError::Code::fileNoSuchFile);
    }
    EXPECT_FALSE(missing->isRunning());

    auto badFolder = helper({"report", "0"});
    badFolder->currentDirectoryURL = URL::fileURLWithPath("/nonexistent/folder", true);
    // The program exists here, so the error can come only from the working folder.
    EXPECT_THROW(badFolder->run(), CocoaError);
}

TEST(Process, TerminateSignalsTheGroupAndKillEndsChildAndGrandchild) {
    Pipe output;
    auto process = helper({"hold-signals"});
    process->standardOutput = output;
    process->run();
    const FileHandle& reader = output.fileHandleForReading();
    std::string seen;
    // Both processes must have their handlers in place before the signal is sent. A SIGTERM that
    // came earlier would end them by its default action.
    ASSERT_TRUE(readUntil(reader, seen, "leader ready") && readUntil(reader, seen, "descendant ready"));

    // Both ignore SIGTERM (they report it), so the process keeps running.
    process->terminate();
    ASSERT_TRUE(readUntil(reader, seen, "leader term") && readUntil(reader, seen, "descendant term"));
    EXPECT_TRUE(process->isRunning());

    // SIGKILL cannot be caught or ignored, so this works where terminate did not.
    process->kill();
    process->waitUntilExit();
    EXPECT_EQ(process->terminationReason(), Process::TerminationReason::uncaughtSignal);
    // After an uncaught signal the status holds the signal's number and not an exit code.
    EXPECT_EQ(process->terminationStatus(), SIGKILL);
    // The pipe ends only when every writer is gone: the grandchild died too.
    reader.readDataToEndOfFile();
    EXPECT_FALSE(process->isRunning());
    process->terminate(); // after the reap: nothing to signal, nothing happens
}

TEST(Process, TerminateEndsAnOrdinaryChild) {
    // The parent keeps the writing end open, so the child has no end of input to stop on and must
    // be ended by the signal.
    Pipe input;
    auto process = helper({"wait-input"});
    process->standardInput = input;
    process->run();
    EXPECT_TRUE(process->isRunning());
    process->terminate();
    process->waitUntilExit();
    EXPECT_EQ(process->terminationReason(), Process::TerminationReason::uncaughtSignal);
    EXPECT_EQ(process->terminationStatus(), SIGTERM);
}

TEST(Process, LeaksNoDescriptorsIntoTheChildOrTheParent) {
    std::size_t before = openDescriptorCount();
    // A descriptor lost in each round would add up to three. The pipes and the process belong to
    // the loop body, so they are gone before the final count.
    for (int round = 0; round < 3; ++round) {
        Pipe output;
        Pipe errors;
        auto process = helper({"list-fds"});
        process->standardOutput = output;
        process->standardError = errors;
        process->run();
        std::string listed = output.fileHandleForReading().readDataToEndOfFile().toString();
        process->waitUntilExit();
        // Just the three standard streams may be open in the child. Another number here would be a
        // descriptor inherited from the parent.
        EXPECT_EQ(listed, "0\n1\n2\n");
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(Process, HoldsRuntimeActivityUntilItsHandlerHasRun) {
    // Counts are compared with this starting value, so activity held elsewhere in the program does
    // not disturb the test.
    long baseline = Concurrency::Runtime::activityCount();
    Pipe input;
    auto process = helper({"wait-input"});
    process->standardInput = input;
    process->run();
    // The child waits for its input to end, so it is certainly running here.
    EXPECT_EQ(Concurrency::Runtime::activityCount(), baseline + 1);
    // Ends the child's input, which is what it waits for, so it exits by itself.
    input.fileHandleForWriting().close();
    process->waitUntilExit();
    EXPECT_EQ(Concurrency::Runtime::activityCount(), baseline);
}

TEST(Process, CanBeAwaitedFromATaskOnTheVirtualClock) {
    // Declared outside the task so that the process can still be waited on after the runtime has
    // returned.
    std::shared_ptr<Process> process;
    std::string output = Concurrency::TestRuntime::run([&process]() -> Concurrency::Task<std::string> {
        Pipe pipe;
        process = helper({"report", "0"});
        process->standardOutput = pipe;
        process->standardError = FileHandle::nullDevice();
        int status = co_await Concurrency::withCheckedContinuation<int>(
            [&](Concurrency::CheckedContinuation<int> done) {
                // The handler is set before run because the child may exit at once, and the task
                // resumes only through this handler.
                process->setTerminationHandler(
                    [done](Process& ended) { done.resume(ended.terminationStatus()); });
                process->run();
            });
        EXPECT_EQ(status, 0);
        // The short output fits in the pipe's buffer, so it can be read after the child has ended.
        co_return pipe.fileHandleForReading().readDataToEndOfFile().toString();
    });
    EXPECT_NE(output.find("argument 0"), std::string::npos);
    // The waiter lets go of the process, its pipes and its runtime activity only after the handler; tests
    // that count those must not see them.
    process->waitUntilExit();
}

TEST(ProcessInfo, OperatingSystemVersionIsSettable) {
    auto& info = ProcessInfo::processInfo();
    EXPECT_EQ(info.operatingSystemVersion(), (OperatingSystemVersion{15, 0, 0}));
    EXPECT_EQ(info.operatingSystemVersionString(), "Version 15.0 (Build 24A335)");
    info.setOperatingSystemVersion({27, 1, 2}, "27B12");
    EXPECT_TRUE(info.isOperatingSystemAtLeast({27, 0, 0}));
    // Versions compare part by part from the left, so 27.1.2 reaches 27.0.0 but not 27.2.0.
    EXPECT_FALSE(info.isOperatingSystemAtLeast({27, 2, 0}));
    // The patch number appears when it is not zero: 27.1.2 here, but 15.0 above.
    EXPECT_EQ(info.operatingSystemVersionString(), "Version 27.1.2 (Build 27B12)");
    // The version is shared by the whole process, so it is put back for the tests that follow.
    info.setOperatingSystemVersion({15, 0, 0}, "24A335");
    EXPECT_EQ(info.processIdentifier(), ::getpid());
    EXPECT_FALSE(info.hostName().empty());
    EXPECT_EQ(info.processName(), "FoundationTests");
    EXPECT_EQ(info.environment().at("XDG_CONFIG_HOME"), std::getenv("XDG_CONFIG_HOME"));
}

TEST(ProcessInfo, SystemUptimeRunsOnTheContinuousClock) {
    Concurrency::TestRuntime::run([]() -> Concurrency::Task<void> {
        double start = ProcessInfo::processInfo().systemUptime();
        // An hour passes on the virtual clock without a real wait, and the uptime has to move with
        // it.
        co_await Concurrency::sleep(Concurrency::seconds(3600));
        EXPECT_DOUBLE_EQ(ProcessInfo::processInfo().systemUptime() - start, 3600.0);
    });
}

} // namespace ProcessTests
