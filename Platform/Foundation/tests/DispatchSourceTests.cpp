/*
 * Drives read and write sources with non-blocking pipes and checks when their handlers run, stop
 * and run again. Handlers run on a dispatch queue and yield strings into an AsyncStream; the test
 * coroutine awaits them, so the stream both carries the results and paces the next step. A
 * descriptor must stay open while a source may still use it, so it is closed in the cancel handler
 * or after a `sync` that follows the cancellation.
 */
#include "Platform/Concurrency/AsyncStream.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Threading/DispatchSource.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace DispatchSourceTests {

using namespace Concurrency;
using Foundation::DispatchQueue;
using Foundation::DispatchSource;

namespace {
// Holds the two descriptors as plain numbers and does not close them. Each test does that itself,
// partly from cancel handlers, so a closing destructor here would close them twice.
struct PipeEnds {
    int read = -1;
    int write = -1;
    PipeEnds() {
        int fds[2];
        // Non-blocking ends matter: `drain` stops when a read finds the pipe empty, and the write
        // test's filling loop stops when the pipe is full. Blocking ends would hang both.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        read = fds[0];
        write = fds[1];
    }
    void send(const std::string& text) const {
        EXPECT_EQ(::write(write, text.data(), text.size()), ssize_t(text.size()));
    }
};

// Reads in pieces of up to 64 bytes until a read gives 0 (end of file) or -1 (nothing there now),
// and returns what it collected, which may be empty.
std::string drain(int fd) {
    std::string text;
    char buffer[64];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}
} // namespace

TEST(DispatchSourceRead, RunsTheHandlerOnItsQueueForEachArrivalThenTheCancelHandlerLast) {
    TestRuntime::run([]() -> Task<void> {
        DispatchQueue queue("test.source");
        PipeEnds pipe;
        auto streamAndContinuation = AsyncStream<std::string>::makeStream();
        auto& stream = streamAndContinuation.first;
        auto events = streamAndContinuation.second;
        std::atomic<bool> closed{false};
        auto source = DispatchSource::makeReadSource(pipe.read, queue);
        source->setEventHandler([&queue, fd = pipe.read, events] {
            EXPECT_TRUE(queue.isCurrent());
            events.yield(drain(fd));
        });
        source->setCancelHandler([&queue, &closed, fd = pipe.read, events] {
            EXPECT_TRUE(queue.isCurrent());
            // Set before `finish`, so the test can read it once it has seen the stream end. A
            // second run of this handler would find the descriptor closed and turn the flag false.
            closed = ::close(fd) == 0;
            events.yield("cancelled");
            events.finish();
        });
        pipe.send("early"); // data before the start is reported once the source is resumed
        source->resume();
        // Awaiting the first text before sending the next keeps the arrivals apart; sent together,
        // one `drain` could return "earlysecond".
        auto first = co_await stream.next();
        EXPECT_EQ(first, "early");
        pipe.send("second");
        auto second = co_await stream.next();
        EXPECT_EQ(second, "second");
        source->cancel();
        // Cancelling again must change nothing: one "cancelled" follows, then the end of the
        // stream.
        source->cancel();
        auto last = co_await stream.next();
        EXPECT_EQ(last, "cancelled");
        auto end = co_await stream.next();
        EXPECT_FALSE(end.has_value());
        EXPECT_TRUE(closed);
        EXPECT_TRUE(source->isCancelled());
        ::close(pipe.write);
    });
}

TEST(DispatchSourceRead, CancelDuringAHandlerRunsTheCancelHandlerAfterIt) {
    TestRuntime::run([]() -> Task<void> {
        DispatchQueue queue("test.source.cancel");
        PipeEnds pipe;
        auto streamAndContinuation = AsyncStream<std::string>::makeStream();
        auto& stream = streamAndContinuation.first;
        auto events = streamAndContinuation.second;
        auto source = DispatchSource::makeReadSource(pipe.read, queue);
        // The handler cancels its own source and reports end of file, which stays readable: no second event
        // may follow, and the cancel handler comes after the handler has returned.
        std::atomic<int> handlers{0};
        source->setEventHandler([&, events] {
            ++handlers;
            // Cancelling comes before the yield on purpose: a cancel handler run from inside this
            // call would put "cancelled" ahead of "handler returns".
            source->cancel();
            events.yield("handler returns");
        });
        source->setCancelHandler([fd = pipe.read, events] {
            ::close(fd);
            events.yield("cancelled");
            events.finish();
        });
        // The write end is closed next, and with no writer left the read end reports end of file,
        // a state that reading does not clear.
        source->resume();
        ::close(pipe.write);
        std::vector<std::string> seen;
        // Ends when the cancel handler finishes the stream, so every event yielded before that is
        // collected.
        while (auto event = co_await stream.next()) {
            seen.push_back(*event);
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"handler returns", "cancelled"}));
        EXPECT_EQ(handlers.load(), 1);
    });
}

// Suspended from its handler, a source reports nothing more until resumed, and then what came meanwhile. A
// second source on the same queue marks when the first would have reported.
TEST(DispatchSourceRead, ASuspendedSourceReportsWhatCameOnlyOnceResumed) {
    TestRuntime::run([]() -> Task<void> {
        DispatchQueue queue("test.source.suspend");
        PipeEnds pipe;
        PipeEnds marker;
        auto [stream, events] = AsyncStream<std::string>::makeStream();
        auto source = DispatchSource::makeReadSource(pipe.read, queue);
        auto markerSource = DispatchSource::makeReadSource(marker.read, queue);
        // The source is taken by reference, so its handler does not own the source it is set on.
        source->setEventHandler([&source, fd = pipe.read, events] {
            events.yield(drain(fd));
            // The test may send "second" as soon as the yield wakes it, but this handler still
            // occupies the serial queue, so the suspension takes hold before another event could
            // be handled.
            source->suspend();
        });
        markerSource->setEventHandler([fd = marker.read, events] { events.yield("marker " + drain(fd)); });
        pipe.send("first");
        source->resume();
        markerSource->resume();
        EXPECT_EQ(co_await stream.next(), "first");

        pipe.send("second");
        // Sent after "second", so a first source that was still reporting would be expected to put
        // its text ahead of the marker.
        marker.send("sent");
        EXPECT_EQ(co_await stream.next(), "marker sent");
        // The bytes have waited in the pipe since the suspension, and resuming is enough to have
        // them reported without a new write.
        source->resume();
        EXPECT_EQ(co_await stream.next(), "second");

        source->cancel();
        markerSource->cancel();
        // No cancel handler closes the descriptors in this test, so they are closed below, when
        // the queue has no handler left that could read them.
        queue.sync([] {}); // after the cancel handlers, which the queue must still run
        for (int fd : {pipe.read, pipe.write, marker.read, marker.write}) {
            ::close(fd);
        }
    });
}

// A descriptor that stays open can be watched by a new source once the last one is cancelled: after that one
// took its event (its watch is spent) and while it was still watching.
TEST(DispatchSourceRead, ADescriptorKeptOpenIsWatchedAgainByANewSource) {
    TestRuntime::run([]() -> Task<void> {
        DispatchQueue queue("test.source.again");
        PipeEnds pipe;
        auto [stream, events] = AsyncStream<std::string>::makeStream();
        // Starts a source without a cancel handler, so cancelling it leaves the descriptor open
        // for the next one. The caller keeps the returned source while it wants events.
        auto watch = [&queue, fd = pipe.read, events] {
            auto source = DispatchSource::makeReadSource(fd, queue);
            source->setEventHandler([fd, events] { events.yield(drain(fd)); });
            source->resume();
            return source;
        };
        auto spent = DispatchSource::makeReadSource(pipe.read, queue);
        spent->setEventHandler([&spent, fd = pipe.read, events] {
            events.yield(drain(fd));
            spent->cancel();
        });
        // Awaiting this text tells the test that the first source is through before another is
        // made for the same descriptor.
        spent->setCancelHandler([events] { events.yield("spent"); });
        spent->resume();
        pipe.send("first");
        EXPECT_EQ(co_await stream.next(), "first");
        EXPECT_EQ(co_await stream.next(), "spent"); // cancelled from its handler, after its event

        auto watching = watch();
        pipe.send("second");
        EXPECT_EQ(co_await stream.next(), "second");
        watching->suspend();
        watching->resume(); // nothing came meanwhile: still watched
        pipe.send("third");
        EXPECT_EQ(co_await stream.next(), "third");
        // Cancelled while it still watches, and replaced at once without waiting, so the new
        // source must take over the descriptor from a live watch.
        watching->cancel();

        auto last = watch();
        pipe.send("fourth");
        EXPECT_EQ(co_await stream.next(), "fourth");
        last->cancel();
        queue.sync([] {});
        ::close(pipe.read);
        ::close(pipe.write);
    });
}

TEST(DispatchSourceWrite, RunsTheHandlerOnceTheFullDescriptorTakesBytesAgain) {
    TestRuntime::run([]() -> Task<void> {
        DispatchQueue queue("test.write-source");
        PipeEnds pipe;
        std::string chunk(4096, 'x');
        std::size_t filled = 0;
        // Ends when a write is refused. Writes of up to 4096 bytes to a pipe on Linux go in whole
        // or not at all, so `filled` is exact: a 65536-byte pipe takes 16 chunks.
        while (::write(pipe.write, chunk.data(), chunk.size()) > 0) {
            filled += chunk.size();
        }
        auto streamAndContinuation = AsyncStream<std::string>::makeStream();
        auto& stream = streamAndContinuation.first;
        auto events = streamAndContinuation.second;
        auto source = DispatchSource::makeWriteSource(pipe.write, queue);
        source->setEventHandler([&queue, &source, fd = pipe.write, events] {
            EXPECT_TRUE(queue.isCurrent());
            events.yield(::write(fd, "y", 1) == 1 ? "written" : "refused");
            // A pipe with room stays writable, so without this the handler would be called again
            // and write more than one "y".
            source->cancel();
        });
        source->setCancelHandler([fd = pipe.write, events] {
            ::close(fd);
            events.finish();
        });
        source->resume();
        // Nothing fits yet: the handler waits for the reader.
        std::size_t drained = 0;
        char buffer[4096];
        while (drained < filled) {
            // The handler may write its "y" as soon as there is room, while this loop still runs.
            // Capping the read at what the filling put in leaves that byte for the last check.
            auto count = ::read(pipe.read, buffer, std::min(sizeof buffer, filled - drained));
            // A failed read counts as 0 bytes and the loop tries again.
            drained += count > 0 ? static_cast<std::size_t>(count) : 0;
        }
        auto first = co_await stream.next();
        EXPECT_EQ(first, "written");
        auto end = co_await stream.next();
        EXPECT_FALSE(end.has_value());
        // The stream ended after the cancel handler closed the write end, so this read meets the
        // "y" and then end of file.
        EXPECT_EQ(drain(pipe.read), "y");
        ::close(pipe.read);
    });
}

} // namespace DispatchSourceTests
