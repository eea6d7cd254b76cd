#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Networking/URLSession.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Platform/TestSupport/LoopbackHTTPSServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace URLSessionTests {

using namespace Foundation;
using Concurrency::Task;
using Concurrency::TestRuntime;

namespace {

// A loopback server whose certificate the process trusts, and requests to it.
struct TrustedServer {
    TrustedServer() { URLSession::addTrustedCertificate(server.certificatePEM()); }

    URLRequest request(std::string_view path, double timeout = 30) const {
        return URLRequest(*URL::string(server.url(path)), URLRequest::CachePolicy::useProtocolCachePolicy,
                          timeout);
    }

    LoopbackHTTPSServer server;
};

std::shared_ptr<URLSessionTaskDelegate> limitedTo(std::uint64_t bytes) {
    auto delegate = std::make_shared<URLSessionTaskDelegate>();
    delegate->maximumContentLength = bytes;
    return delegate;
}

// The code of the `URLError` that `operation` ends with; `unknown` when it ends otherwise.
template <class F> URLError::Code failureOf(F operation) {
    return TestRuntime::run([&]() -> Task<URLError::Code> {
        try {
            co_await operation();
        } catch (const URLError& error) {
            co_return error.code();
        }
        ADD_FAILURE() << "the request did not fail";
        co_return URLError::Code::unknown;
    });
}

int statusOf(const std::shared_ptr<URLResponse>& response) {
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
    return http ? http->statusCode() : -1;
}

} // namespace

TEST(URLSession, DataAndDownloadsCarryTheBodyTheStatusAndTheHeaders) {
    TrustedServer trusted;
    auto& server = trusted.server;
    server.route("/hello", LoopbackHTTPSServer::Response::ok("hello, world", "text/plain"));
    TestRuntime::run([&]() -> Task<void> {
        auto [body, response] = co_await URLSession::shared().data(trusted.request("/hello"));
        EXPECT_EQ(body.toString(), "hello, world");
        auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
        EXPECT_EQ(http->statusCode(), 200);
        EXPECT_EQ(http->valueForHTTPHeaderField("content-type"), "text/plain");
        EXPECT_EQ(http->expectedContentLength(), 12);
        EXPECT_EQ(http->url().absoluteString(), server.url("/hello"));

        // A status is an answer, not a failure.
        auto [missing, notFound] = co_await URLSession::shared().data(trusted.request("/missing"));
        EXPECT_EQ(statusOf(notFound), 404);

        auto [file, downloaded] = co_await URLSession::shared().download(trusted.request("/hello"));
        EXPECT_EQ(statusOf(downloaded), 200);
        EXPECT_EQ(Data::contentsOf(file).toString(), "hello, world");
        struct stat info {};
        EXPECT_EQ(::stat(file.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        FileManager::defaultManager().removeItem(file);
    });
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST(URLSession, RedirectsAreFollowedAsTheDelegateDecides) {
    TrustedServer trusted;
    auto& server = trusted.server;
    server.route("/old", LoopbackHTTPSServer::Response::redirect(302, "/new"));
    server.route("/new", LoopbackHTTPSServer::Response::ok("moved here"));
    server.route("/loop", LoopbackHTTPSServer::Response::redirect(307, "/loop"));
    TestRuntime::run([&]() -> Task<void> {
        auto [followed, response] = co_await URLSession::shared().data(trusted.request("/old"));
        EXPECT_EQ(followed.toString(), "moved here");
        EXPECT_EQ(response->url().absoluteString(), server.url("/new"));

        auto refusing = std::make_shared<URLSessionTaskDelegate>();
        std::vector<std::string> asked;
        refusing->willPerformHTTPRedirection = [&](const HTTPURLResponse& redirect, URLRequest next) {
            asked.push_back(std::to_string(redirect.statusCode()) + " " + next.url.absoluteString());
            return std::optional<URLRequest>();
        };
        auto [body, stopped] = co_await URLSession::shared().data(trusted.request("/old"), refusing);
        EXPECT_EQ(statusOf(stopped), 302);
        EXPECT_EQ(asked, std::vector<std::string>{"302 " + server.url("/new")});
    });
    EXPECT_EQ(failureOf([&] { return URLSession::shared().data(trusted.request("/loop")); }),
              URLError::Code::httpTooManyRedirects);
    EXPECT_EQ(server.requestCount("/loop"), 17u);
}

TEST(URLSession, ABodyPastTheLimitEndsTheTransferWhileItStreams) {
    TrustedServer trusted;
    auto& server = trusted.server;
    constexpr std::uint64_t endless = 1ull << 36;
    server.route("/stream", LoopbackHTTPSServer::Response::streaming(endless));
    server.route("/exact", LoopbackHTTPSServer::Response::streaming(4096));
    EXPECT_EQ(
        failureOf([&] { return URLSession::shared().data(trusted.request("/stream"), limitedTo(1 << 20)); }),
        URLError::Code::dataLengthExceedsMaximum);
    EXPECT_LT(server.bytesStreamed(), 16u << 20);

    // The partial download is gone.
    auto temporary = makeTestFolder("tmp");
    const char* previous = std::getenv("TMPDIR");
    std::string restored = previous != nullptr ? previous : "";
    setenv("TMPDIR", temporary.path().c_str(), 1);
    EXPECT_EQ(failureOf([&] {
                  return URLSession::shared().download(trusted.request("/stream"), limitedTo(1 << 20));
              }),
              URLError::Code::dataLengthExceedsMaximum);
    EXPECT_TRUE(FileManager::defaultManager().contentsOfDirectory(temporary).empty());
    if (previous != nullptr) {
        setenv("TMPDIR", restored.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }

    TestRuntime::run([&]() -> Task<void> {
        auto [body, response] =
            co_await URLSession::shared().data(trusted.request("/exact"), limitedTo(4096));
        EXPECT_EQ(body.size(), 4096u);
    });
}

TEST(URLSession, FailuresCarryThePlatformsCodes) {
    TrustedServer trusted;
    auto& server = trusted.server;
    server.route("/stall", LoopbackHTTPSServer::Response::stalled());
    server.route("/drop", LoopbackHTTPSServer::Response::dropped());

    // A server that never answers: the time-out comes on the virtual clock.
    Concurrency::Duration waited{};
    EXPECT_EQ(failureOf([&]() -> Task<URLSession::DataResult> {
                  auto started = Concurrency::ContinuousClock::now();
                  try {
                      co_return co_await URLSession::shared().data(trusted.request("/stall", 30));
                  } catch (...) {
                      waited = Concurrency::ContinuousClock::now() - started;
                      throw;
                  }
              }),
              URLError::Code::timedOut);
    EXPECT_GE(waited, Concurrency::seconds(30));
    EXPECT_LT(waited, Concurrency::seconds(31));

    EXPECT_EQ(failureOf([&] { return URLSession::shared().data(trusted.request("/drop")); }),
              URLError::Code::networkConnectionLost);
    EXPECT_EQ(
        failureOf([&] { return URLSession::shared().data(URLRequest(*URL::string("ftp://127.0.0.1/x"))); }),
        URLError::Code::unsupportedURL);

    // Certificates are always checked: a server nobody trusted is refused.
    LoopbackHTTPSServer stranger;
    stranger.route("/hello", LoopbackHTTPSServer::Response::ok("hi"));
    EXPECT_EQ(failureOf([&] {
                  return URLSession::shared().data(URLRequest(*URL::string(stranger.url("/hello"))));
              }),
              URLError::Code::serverCertificateUntrusted);
    EXPECT_EQ(stranger.requests().size(), 0u);
}

TEST(URLSession, ACancelledTaskEndsItsTransfer) {
    TrustedServer trusted;
    auto& server = trusted.server;
    server.route("/stall", LoopbackHTTPSServer::Response::stalled());
    TestRuntime::run([&]() -> Task<void> {
        auto handle = Concurrency::spawn(Concurrency::GlobalExecutor::shared(), [&]() -> Task<int> {
            co_await URLSession::shared().data(trusted.request("/stall", 3600));
            co_return 0;
        });
        co_await Concurrency::sleep(Concurrency::seconds(5));
        handle.cancel();
        bool cancelled = false;
        try {
            co_await handle.value();
        } catch (const Concurrency::CancellationError&) {
            cancelled = true;
        }
        EXPECT_TRUE(cancelled);
        EXPECT_LT(Concurrency::ContinuousClock::now() - Concurrency::TestRuntime::virtualStart(),
                  Concurrency::seconds(3600));
    });
}

} // namespace URLSessionTests
