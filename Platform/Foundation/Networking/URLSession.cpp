/*
 * Runs HTTP and HTTPS transfers for coroutines on one engine thread built around a curl multi
 * handle. `data` and `download` wrap the request in a `Transfer`, and `perform` suspends the
 * caller on a continuation while commands to start, cancel or check the time-out go through a
 * locked queue. The engine thread alone drives curl, whose callbacks fill the `Transfer`; a
 * finished one is either restarted at a redirect's target or ends in `finish`, which frees its
 * resources and resumes the caller. Certificate roots sit in one process-wide store that the
 * connections' TLS contexts share.
 */
#include "Platform/Foundation/Networking/URLSession.hpp"

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Foundation {
namespace {

constexpr int maximumRedirects = 16;

// The roots every connection verifies against: the system's bundle, read once, and the certificates tests
// added.
class TrustStore {
public:
    static TrustStore& shared() {
        // Never destroyed, so the engine's detached thread can still use it while the process
        // exits.
        static auto* store = new TrustStore();
        return *store;
    }

    // Takes over the caller's reference to the certificate. Before the first connection it is only
    // remembered and `install` adds it later; afterwards it also goes straight into the live
    // store.
    void add(X509* certificate) {
        std::lock_guard lock(mutex_);
        added_.push_back(certificate);
        if (store_ != nullptr) {
            X509_STORE_add_cert(store_, certificate);
            // OpenSSL's error queue is per thread; an entry left here could be taken for the
            // failure of a later, unrelated call.
            ERR_clear_error();
        }
    }

    // Installs the store in a connection's context (which takes its own reference).
    void install(SSL_CTX* context) {
        std::lock_guard lock(mutex_);
        if (store_ == nullptr) {
            store_ = X509_STORE_new();
            // As the transfer library sets up its own stores: a trusted certificate anchors a chain by
            // itself.
            X509_STORE_set_flags(store_, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
            // The default bundle file and folder are the ones curl was built with. Either may be
            // null or missing on this machine and is then skipped.
            const auto* version = curl_version_info(CURLVERSION_NOW);
            if (version->cainfo != nullptr && ::access(version->cainfo, R_OK) == 0) {
                X509_STORE_load_file(store_, version->cainfo);
            }
            if (version->capath != nullptr && ::access(version->capath, R_OK) == 0) {
                X509_STORE_load_path(store_, version->capath);
            }
            for (X509* certificate : added_) {
                X509_STORE_add_cert(store_, certificate);
            }
            // This runs while a connection is being set up, so an error left by a failed load
            // could be blamed on the handshake that follows.
            ERR_clear_error();
        }
        SSL_CTX_set1_cert_store(context, store_);
    }

private:
    // Guards both fields below: `add` runs on the caller's thread, `install` on the engine's.
    std::mutex mutex_;
    std::vector<X509*> added_;
    X509_STORE* store_ = nullptr;
};

// Called by curl for each new TLS context, before the handshake.
CURLcode installTrustStore(CURL*, void* sslContext, void*) {
    TrustStore::shared().install(static_cast<SSL_CTX*>(sslContext));
    return CURLE_OK;
}

// What a successful transfer hands back: `body` is filled for data tasks and `file` for downloads,
// never both.
struct Outcome {
    Data body;
    std::optional<URL> file;
    std::shared_ptr<URLResponse> response;
};

// The state of one task, shared by the waiting coroutine, the queued commands and the engine. Once
// the start command is submitted, other threads touch only `cancelRequested`.
struct Transfer {
    Transfer(URLRequest request, std::shared_ptr<const URLSessionTaskDelegate> delegate, bool toFile)
        : request(std::move(request)), delegate(std::move(delegate)), toFile(toFile) {}

    URLRequest request;
    std::shared_ptr<const URLSessionTaskDelegate> delegate;
    bool toFile;
    std::optional<Concurrency::CheckedContinuation<Outcome>> continuation;
    // Set from the cancelling thread and read when the start command is handled, which catches a
    // cancellation that came before the start.
    std::atomic<bool> cancelRequested{false};
    // Held while the transfer works; see `Engine::run`.
    std::optional<Concurrency::ActivityToken> activity;

    // Everything below belongs to the engine's thread.
    CURL* easy = nullptr;
    // Curl keeps only the pointer to this list, so it must live until the handle is cleaned up or
    // given another list.
    curl_slist* headerList = nullptr;
    std::string urlText;
    // `started` and `finished` bracket the time in which cancel and time-out commands have an
    // effect; outside it they are ignored.
    bool started = false;
    bool finished = false;
    bool requestSent = false;
    bool responseStarted = false;
    Data body;
    int fd = -1;
    std::string filePath;
    // Counts body bytes in both modes, since `body` stays empty for downloads; it is checked
    // against the delegate's limit.
    std::uint64_t received = 0;
    HTTPHeaderFields headers;
    // The precise reason when a callback aborts the transfer; curl itself would report just a
    // write error.
    std::optional<URLError::Code> failure;
    int redirects = 0;
    // Zero means that no timer was ever scheduled.
    Concurrency::Runtime::TimerID timer = 0;
    Concurrency::Instant lastProgress;

    // An interval of zero or less falls back to 60 seconds.
    Concurrency::Duration timeout() const {
        return Concurrency::seconds(request.timeoutInterval > 0 ? request.timeoutInterval : 60);
    }
};

// A message to the engine's thread. The shared pointer keeps the transfer alive while the command
// is queued.
struct Command {
    enum class Kind { start, cancel, checkTimeout };
    Kind kind;
    std::shared_ptr<Transfer> transfer;
    // Keeps the runtime busy from the moment the command is given until it has been handled.
    Concurrency::ActivityToken activity;
};

// Maps curl's result to the error callers see. Failed certificate verification is kept apart from
// other TLS failures, and codes not listed become `unknown`.
URLError::Code errorCode(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLError::Code::unsupportedURL;
    case CURLE_URL_MALFORMAT:
        return URLError::Code::badURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLError::Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return URLError::Code::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return URLError::Code::timedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return URLError::Code::serverCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
        return URLError::Code::secureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return URLError::Code::networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return URLError::Code::badServerResponse;
    // Reached only when `receiveBody` left no reason of its own in `failure`, which takes
    // precedence in `completed`.
    case CURLE_WRITE_ERROR:
        return URLError::Code::cannotWriteToFile;
    default:
        return URLError::Code::unknown;
    }
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Joins bundle name and version, such as "Reader/12". A key that is missing or not a string counts
// as empty, so with neither the result is "/".
std::string userAgent() {
    const auto& info = Bundle::main().infoDictionary();
    auto text = [&](const char* key) -> std::string {
        auto found = info.find(key);
        const std::string* value = found == info.end() ? nullptr : found->second.getIf<std::string>();
        return value != nullptr ? *value : std::string();
    };
    return text("CFBundleName") + "/" + text("CFBundleVersion");
}

// All transfers of the process run on one thread that waits in the transfer library's poll (or, with nothing
// to do, on a condition variable).
class Engine {
public:
    static Engine& shared() {
        static Engine* engine = new Engine();
        return *engine;
    }

    // Callable from any thread. The engine sleeps either in curl's poll or on the condition
    // variable, and `polling_`, read under the same lock, tells which one to wake. If it is busy,
    // it finds the command on its next look at the queue.
    void submit(Command command) {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
        if (polling_) {
            curl_multi_wakeup(multi_);
        } else {
            wake_.notify_one();
        }
    }

private:
    Engine() : userAgent_(userAgent()) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        // Started last, because `run` uses the members set up above. The engine is never
        // destroyed, so the detached thread's `this` stays valid.
        std::thread([this] { run(); }).detach();
    }

    void run() {
        // A peer that goes away must not end the process.
        sigset_t blocked;
        // SIGPIPE goes to the thread that writes to the broken socket, so blocking it here covers
        // curl's writes without changing the rest of the process.
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        for (;;) {
            std::deque<Command> batch;
            {
                std::unique_lock lock(mutex_);
                // Sleeps only with nothing to do at all; with transfers active the wait returns at
                // once and the blocking happens in `waitForSockets`.
                wake_.wait(lock, [&] { return !commands_.empty() || !active_.empty(); });
                // Taking the whole queue lets the commands run without the lock, which they need
                // because handling one may lead to another `submit`.
                batch.swap(commands_);
            }
            for (auto& command : batch) {
                handle(command);
            }
            if (active_.empty()) {
                continue;
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            collectFinished();
            waitForSockets();
        }
    }

    // An HTTPS transfer whose request is out and that has had nothing back yet stops counting as activity
    // while the thread waits: its handshake proved the server took the connection, and a server in this
    // process (a test's) holds the runtime busy while it works on an answer, so one that never answers lets
    // virtual time reach the time-out. Everything else keeps counting.
    void waitForSockets() {
        std::vector<std::shared_ptr<Transfer>> waiting;
        for (auto& [easy, transfer] : active_) {
            if (transfer->requestSent && !transfer->responseStarted && transfer->activity &&
                transfer->request.url.scheme() == "https") {
                transfer->activity.reset();
                waiting.push_back(transfer);
            }
        }
        bool poll = false;
        {
            // Checking the queue and setting `polling_` under one lock closes the gap before the
            // poll: a command submitted earlier prevents the poll, and one submitted later sends a
            // wakeup, which curl remembers even if the poll has not begun.
            std::lock_guard lock(mutex_);
            poll = commands_.empty() && !active_.empty();
            polling_ = poll;
        }
        if (poll) {
            long timeout = -1;
            curl_multi_timeout(multi_, &timeout);
            // Curl reports -1 when it has no timer of its own. The wait is capped at 60 seconds,
            // and commands end it early through the wakeup.
            if (timeout < 0 || timeout > 60'000) {
                timeout = 60'000;
            }
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(timeout), nullptr);
            std::lock_guard lock(mutex_);
            polling_ = false;
        }
        for (auto& transfer : waiting) {
            if (!transfer->finished) {
                transfer->activity.emplace();
            }
        }
    }

    void handle(Command& command) {
        auto& transfer = command.transfer;
        switch (command.kind) {
        case Command::Kind::start:
            // The cancel command may have been handled first and ignored because nothing had
            // started; the flag makes sure the cancellation still counts.
            if (transfer->cancelRequested) {
                finish(*transfer, std::make_exception_ptr(Concurrency::CancellationError()));
            } else {
                start(transfer);
            }
            return;
        case Command::Kind::cancel:
            if (transfer->started && !transfer->finished) {
                finish(*transfer, std::make_exception_ptr(Concurrency::CancellationError()));
            }
            return;
        case Command::Kind::checkTimeout:
            if (transfer->started && !transfer->finished) {
                // Received data only moves `lastProgress` and leaves the timer alone, so a timer
                // may fire early. With a 60-second limit, a start at 10 and data at 50, the check
                // at 70 finds a deadline of 110 and schedules itself again for then.
                auto deadline = transfer->lastProgress + transfer->timeout();
                if (Concurrency::Runtime::now() >= deadline) {
                    fail(*transfer, URLError::Code::timedOut);
                } else {
                    scheduleTimeout(transfer, deadline);
                }
            }
            return;
        }
    }

    // The timer's callback only submits a command, so the transfer's state stays with the engine's
    // thread. The weak pointer keeps a pending timer from prolonging the transfer's life.
    void scheduleTimeout(const std::shared_ptr<Transfer>& transfer, Concurrency::Instant deadline) {
        std::weak_ptr<Transfer> weak = transfer;
        transfer->timer = Concurrency::Runtime::scheduleTimer(deadline, [this, weak] {
            if (auto strong = weak.lock()) {
                submit(Command{Command::Kind::checkTimeout, std::move(strong), {}});
            }
        });
    }

    // Each early return goes through `fail`, which resumes the caller and releases whatever was
    // already opened.
    void start(const std::shared_ptr<Transfer>& transfer) {
        transfer->started = true;
        transfer->lastProgress = Concurrency::Runtime::now();
        const auto& scheme = transfer->request.url.scheme();
        if (scheme != "http" && scheme != "https") {
            fail(*transfer, URLError::Code::unsupportedURL);
            return;
        }
        if (transfer->toFile) {
            std::string folder = FileManager::defaultManager().temporaryDirectory().path();
            // `mkostemp` replaces the X's in place, so `path` holds the real name afterwards.
            std::string path = folder + "/URLSessionDownload-XXXXXX";
            int fd = ::mkostemp(path.data(), O_CLOEXEC);
            if (fd < 0) {
                fail(*transfer, URLError::Code::cannotCreateFile);
                return;
            }
            transfer->fd = fd;
            transfer->filePath = path;
        }
        transfer->easy = curl_easy_init();
        if (transfer->easy == nullptr) {
            fail(*transfer, URLError::Code::unknown);
            return;
        }
        configure(*transfer);
        // This entry owns the transfer while curl holds raw pointers to it; it must exist before
        // curl can call back and stay until the handle is removed.
        active_[transfer->easy] = transfer;
        curl_multi_add_handle(multi_, transfer->easy);
        scheduleTimeout(transfer, transfer->lastProgress + transfer->timeout());
    }

    // Runs for the first request and again on the same handle after each redirect, so options that
    // the previous request may have set are explicitly put back.
    void configure(Transfer& transfer) {
        CURL* easy = transfer.easy;
        const auto& request = transfer.request;
        transfer.urlText = request.url.absoluteString();
        curl_easy_setopt(easy, CURLOPT_URL, transfer.urlText.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        // Keeps curl from touching signal handlers, which are shared by the whole process; `run`
        // deals with SIGPIPE instead.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Curl must report each redirect as a finished response, so that `follow` can ask the
        // delegate and count it.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // The roots come from one store made once, not from a file read for every connection.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &installTrustStore);
        // The library's own cache of stores would put a stale store back in place of the one installed.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        // One connection per transfer: a request closes its connection when it is done.
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent_.c_str());
        // After a redirect the previous request's list is still here and would otherwise leak or
        // be appended to.
        if (transfer.headerList != nullptr) {
            curl_slist_free_all(transfer.headerList);
            transfer.headerList = nullptr;
        }
        for (const auto& [name, value] : request.allHTTPHeaderFields) {
            transfer.headerList = curl_slist_append(transfer.headerList, (name + ": " + value).c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);
        if (request.httpBody) {
            // The size must be set before the copy: curl then copies exactly that many bytes,
            // where it would otherwise stop at the first zero byte.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.httpBody->size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.httpBody->data());
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        // Clears what the previous request left behind: a PUT or HEAD before a redirect must not
        // decide the method of the next request.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
        if (request.httpMethod == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (request.httpMethod != "GET" && !(request.httpMethod == "POST" && request.httpBody)) {
            // Replaces only the method's name on the GET or POST set up above. A PUT with a body
            // is sent like a POST named PUT, and a POST without a body like a GET named POST; a
            // POST with a body already has the right name.
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::receiveHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::receiveBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Engine::requestReady);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    }

    // Curl calls this once the connection, including any TLS handshake, is up and the request is
    // about to go out. `waitForSockets` relies on that moment.
    static int requestReady(void* data, char*, char*, int, int) {
        static_cast<Transfer*>(data)->requestSent = true;
        return CURL_PREREQFUNC_OK;
    }

    // Anything from the server counts as progress and as the start of the response.
    static Transfer& heardFrom(void* data) {
        auto& transfer = *static_cast<Transfer*>(data);
        transfer.responseStarted = true;
        transfer.lastProgress = Concurrency::Runtime::now();
        return transfer;
    }

    // Strips the given characters from both ends and keeps inner ones. In " text/html " the first
    // kept index is 1 and the last is 9, which gives 9 characters; text made up only of such
    // characters gives an empty view.
    static std::string_view trimmed(std::string_view text, std::string_view characters) {
        auto first = text.find_first_not_of(characters);
        if (first == std::string_view::npos) {
            return {};
        }
        return text.substr(first, text.find_last_not_of(characters) - first + 1);
    }

    static std::size_t receiveHeader(char* buffer, std::size_t size, std::size_t count, void* data) {
        auto& transfer = heardFrom(data);
        std::size_t length = size * count;
        std::string_view line = trimmed(std::string_view(buffer, length), "\r\n");
        if (line.starts_with("HTTP/")) {
            // A new response (an interim one, or the next after a redirect) starts over.
            transfer.headers.clear();
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            transfer.headers[std::string(line.substr(0, colon))] =
                std::string(trimmed(line.substr(colon + 1), " \t"));
        }
        // Any other count would make curl abort the transfer.
        return length;
    }

    static std::size_t receiveBody(char* buffer, std::size_t size, std::size_t count, void* data) {
        auto& transfer = heardFrom(data);
        std::size_t length = size * count;
        transfer.received += length;
        const auto& delegate = transfer.delegate;
        // The limit is checked before the chunk is stored. With a limit of 10, chunks of 6 and 5
        // bytes make 11, so the second is refused; exactly 10 bytes pass. Returning 0 makes curl
        // end the transfer with a write error.
        if (delegate && delegate->maximumContentLength &&
            transfer.received > *delegate->maximumContentLength) {
            transfer.failure = URLError::Code::dataLengthExceedsMaximum;
            return 0;
        }
        if (transfer.toFile) {
            if (!writeAll(transfer.fd, std::string_view(buffer, length))) {
                transfer.failure = URLError::Code::cannotWriteToFile;
                return 0;
            }
        } else {
            transfer.body.insert(transfer.body.end(), buffer, buffer + length);
        }
        return length;
    }

    void collectFinished() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            auto found = active_.find(message->easy_handle);
            if (found == active_.end()) {
                continue;
            }
            // Copied because `finish` erases the map entry, which may hold the last other
            // reference.
            auto transfer = found->second;
            // Read before `completed`, since removing the handle from the multi handle invalidates
            // the message.
            CURLcode result = message->data.result;
            completed(transfer, result);
        }
    }

    void completed(const std::shared_ptr<Transfer>& transfer, CURLcode result) {
        if (result != CURLE_OK) {
            fail(*transfer, transfer->failure.value_or(errorCode(result)));
            return;
        }
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        // Stays -1 when the length is unknown, matching the convention of `expectedContentLength`.
        curl_off_t length = -1;
        curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        auto response =
            std::make_shared<HTTPURLResponse>(transfer->request.url, static_cast<int>(status),
                                              transfer->headers, static_cast<std::int64_t>(length));
        if (isRedirect(status)) {
            char* location = nullptr;
            // Curl resolves a relative Location against the request's URL, so this is absolute. It
            // is null when the response named no target, and the redirect response itself then
            // becomes the result.
            curl_easy_getinfo(transfer->easy, CURLINFO_REDIRECT_URL, &location);
            std::optional<URL> target = location != nullptr ? URL::string(location) : std::nullopt;
            // True means that the transfer was dealt with, either restarted or already failed, so
            // it must not be finished again here.
            if (target && follow(transfer, *response, *target)) {
                return;
            }
        }
        Outcome outcome;
        outcome.response = std::move(response);
        if (transfer->toFile) {
            outcome.file = URL::fileURLWithPath(transfer->filePath, false);
        } else {
            outcome.body = std::move(transfer->body);
        }
        finish(*transfer, nullptr, std::move(outcome));
    }

    // Starts the transfer over at the redirect's target when the delegate (or the default rule) agrees.
    bool follow(const std::shared_ptr<Transfer>& transfer, const HTTPURLResponse& response,
                const URL& target) {
        URLRequest next = transfer->request;
        next.url = target;
        // A 303 turns any method into GET, while 301 and 302 do so only for POST: a POST answered
        // with 302 goes on as a GET without a body, a PUT stays a PUT. 307 and 308 keep method and
        // body.
        if (response.statusCode() == 303 ||
            (response.statusCode() != 307 && response.statusCode() != 308 && next.httpMethod == "POST")) {
            next.httpMethod = "GET";
            next.httpBody.reset();
        }
        std::optional<URLRequest> decided;
        if (transfer->delegate && transfer->delegate->willPerformHTTPRedirection) {
            decided = transfer->delegate->willPerformHTTPRedirection(response, std::move(next));
        } else if (!(transfer->request.url.scheme() == "https" && target.scheme() != "https")) {
            decided = std::move(next);
        }
        if (!decided) {
            return false;
        }
        // Counts over the whole transfer: the 16th redirect is still followed, the 17th fails.
        if (++transfer->redirects > maximumRedirects) {
            fail(*transfer, URLError::Code::httpTooManyRedirects);
            return true;
        }
        // A finished handle runs again only after it has been removed and added back; the removal
        // also lets its options be changed.
        curl_multi_remove_handle(multi_, transfer->easy);
        transfer->request = std::move(*decided);
        transfer->requestSent = false;
        transfer->responseStarted = false;
        transfer->received = 0;
        transfer->body.clear();
        transfer->headers.clear();
        // The file may already hold the redirect response's own body. Truncating alone is not
        // enough: after a 120-byte page the next write would start at offset 120 and leave a gap
        // of zeros before it.
        if (transfer->toFile &&
            (::ftruncate(transfer->fd, 0) != 0 || ::lseek(transfer->fd, 0, SEEK_SET) != 0)) {
            fail(*transfer, URLError::Code::cannotWriteToFile);
            return true;
        }
        // The delegate may have answered with a request of its own, so the scheme check from
        // `start` is repeated.
        const auto& scheme = transfer->request.url.scheme();
        if (scheme != "http" && scheme != "https") {
            fail(*transfer, URLError::Code::unsupportedURL);
            return true;
        }
        configure(*transfer);
        curl_multi_add_handle(multi_, transfer->easy);
        return true;
    }

    // The error carries the URL of the current request, which after redirects is the last target
    // and not the caller's original URL.
    void fail(Transfer& transfer, URLError::Code code) {
        finish(transfer, std::make_exception_ptr(URLError(code, transfer.request.url)));
    }

    // The single end of every transfer, successful or not, even one that never got a handle or a
    // file. Resources are released before the caller resumes, so a downloaded file is already
    // closed when its URL arrives.
    void finish(Transfer& transfer, std::exception_ptr error, Outcome outcome = {}) {
        transfer.finished = true;
        if (transfer.timer != 0) {
            Concurrency::Runtime::cancelTimer(transfer.timer);
        }
        if (transfer.easy != nullptr) {
            // The handle must leave the multi handle before it is cleaned up, and the header list
            // below is freed only once no handle refers to it.
            curl_multi_remove_handle(multi_, transfer.easy);
            active_.erase(transfer.easy);
            curl_easy_cleanup(transfer.easy);
            transfer.easy = nullptr;
        }
        if (transfer.headerList != nullptr) {
            curl_slist_free_all(transfer.headerList);
            transfer.headerList = nullptr;
        }
        if (transfer.fd >= 0) {
            ::close(transfer.fd);
            transfer.fd = -1;
            if (error) {
                ::unlink(transfer.filePath.c_str());
            }
        }
        // Taken out of the transfer first, so that it can be resumed only once.
        auto continuation = std::move(transfer.continuation);
        transfer.continuation.reset();
        if (continuation) {
            if (error) {
                continuation->resume(error);
            } else {
                continuation->resume(std::move(outcome));
            }
        }
        // Released only now: the resumed task's job already counts.
        transfer.activity.reset();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Command> commands_;
    bool polling_ = false;
    CURLM* multi_ = nullptr;
    std::string userAgent_;
    // Only the engine's thread touches these.
    std::map<CURL*, std::shared_ptr<Transfer>> active_;
};

Concurrency::Task<Outcome> awaitTransfer(std::shared_ptr<Transfer> transfer) {
    auto start = [transfer](Concurrency::CheckedContinuation<Outcome> continuation) {
        // Continuation and activity must be in place before `submit`, because the engine's thread
        // may start and even finish the transfer right away.
        transfer->continuation.emplace(std::move(continuation));
        transfer->activity.emplace();
        Engine::shared().submit(Command{Command::Kind::start, transfer, {}});
    };
    std::string label = "URLSession";
    co_return co_await Concurrency::withCheckedThrowingContinuation<Outcome>(std::move(start),
                                                                             std::move(label));
}

// The operands are named: temporaries inside a co_await expression are not safe with every compiler.
Concurrency::Task<Outcome> perform(std::shared_ptr<Transfer> transfer) {
    auto operation = [transfer]() { return awaitTransfer(transfer); };
    auto cancel = [transfer] {
        // The flag is set before the command is queued. If the cancel command overtakes the start
        // command, it is ignored, but the start then sees the flag and ends with
        // `CancellationError`.
        transfer->cancelRequested = true;
        Engine::shared().submit(Command{Command::Kind::cancel, transfer, {}});
    };
    co_return co_await Concurrency::withTaskCancellationHandler(std::move(operation), std::move(cancel));
}

} // namespace

URLSession& URLSession::shared() {
    static URLSession* session = new URLSession();
    return *session;
}

Concurrency::Task<URLSession::DataResult>
URLSession::data(URLRequest request, std::shared_ptr<const URLSessionTaskDelegate> delegate) {
    auto transfer = std::make_shared<Transfer>(std::move(request), std::move(delegate), false);
    auto outcome = co_await perform(std::move(transfer));
    co_return DataResult{std::move(outcome.body), std::move(outcome.response)};
}

Concurrency::Task<URLSession::DownloadResult>
URLSession::download(URLRequest request, std::shared_ptr<const URLSessionTaskDelegate> delegate) {
    // The last argument sends the body to a temporary file instead of memory.
    auto transfer = std::make_shared<Transfer>(std::move(request), std::move(delegate), true);
    auto outcome = co_await perform(std::move(transfer));
    // `completed` sets `file` for every successful transfer of this kind, and failures throw at
    // the await above, so the optional holds a value here.
    co_return DownloadResult{std::move(*outcome.file), std::move(outcome.response)};
}

void URLSession::addTrustedCertificate(std::string_view pem) {
    // The BIO reads the caller's text in place without copying it, so it must not outlive `pem`.
    // Only the first certificate in the text is read.
    BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = input != nullptr ? PEM_read_bio_X509(input, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(input);
    if (certificate == nullptr) {
        ERR_clear_error();
        throw URLError(URLError::Code::unknown);
    }
    // The store keeps this reference for the life of the process, so it is not freed here.
    TrustStore::shared().add(certificate);
}

} // namespace Foundation
