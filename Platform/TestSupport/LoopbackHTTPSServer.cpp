/*
 * Runs a small HTTPS server on the loopback interface for tests, with a certificate made afresh
 * for each instance. The constructor prepares the TLS context, the listener and a wake-up pipe,
 * then starts a thread that accepts connections. Each connection gets its own thread, which reads
 * one request, records it, picks a handler by path, answers and waits for the client to close.
 * Routes, recorded requests and open sockets are shared under one mutex. The destructor stops the
 * acceptor first and then joins the connection threads, which use the state through a plain
 * pointer.
 */
#include "Platform/TestSupport/LoopbackHTTPSServer.hpp"

#include "Platform/Concurrency/Runtime.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Empties this thread's OpenSSL error queue before throwing, so stale entries cannot confuse a
// later TLS call on the same thread.
[[noreturn]] void failed(const char* what) {
    ERR_clear_error();
    throw std::runtime_error(std::string("LoopbackHTTPSServer: ") + what);
}

// A status outside the list still gets a phrase, so 500 is sent as "500 Status"; clients go by the
// number.
std::string reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

// A self-signed certificate that is its own root, for 127.0.0.1, ::1 and localhost.
void makeCertificate(SSL_CTX* context, std::string& pem) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();
    if (key == nullptr || certificate == nullptr) {
        failed("cannot make a key");
    }
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(certificate, 2);
    // Process id and time are mixed so that certificates of different runs, which share one issuer
    // name, tend to differ in serial number.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), static_cast<long>(::getpid()) ^ std::time(nullptr));
    // Valid from an hour ago, which tolerates a small clock difference, until seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX extensions;
    X509V3_set_ctx_nodb(&extensions);
    // The certificate is passed as both issuer and subject, so the key identifiers below are
    // derived from its own key. The public key must already be set for that.
    X509V3_set_ctx(&extensions, certificate, certificate, nullptr, nullptr, 0);
    // The order matters: the authority key identifier is copied from the issuer's subject key
    // identifier, and the issuer is this same certificate, so the subject's must be added first.
    for (auto [nid, value] : std::initializer_list<std::pair<int, const char*>>{
             {NID_basic_constraints, "critical,CA:TRUE"},
             {NID_key_usage, "critical,digitalSignature,keyCertSign"},
             {NID_ext_key_usage, "serverAuth"},
             {NID_subject_key_identifier, "hash"},
             {NID_authority_key_identifier, "keyid:always"},
             {NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &extensions, nid, value);
        if (extension == nullptr || X509_add_ext(certificate, extension, -1) != 1) {
            failed("cannot add a certificate extension");
        }
        X509_EXTENSION_free(extension);
    }
    // Signing comes after every field and extension is in place, because the signature covers them
    // all.
    if (X509_sign(certificate, key, EVP_sha256()) == 0 ||
        SSL_CTX_use_certificate(context, certificate) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1) {
        failed("cannot sign the certificate");
    }
    BIO* output = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(output, certificate);
    char* bytes = nullptr;
    long length = BIO_get_mem_data(output, &bytes);
    // The bytes belong to the BIO, so they are copied out before it is freed.
    pem.assign(bytes, static_cast<std::size_t>(length));
    BIO_free(output);
    // The context holds its own references to the certificate and key; these calls drop only the
    // local ones.
    X509_free(certificate);
    EVP_PKEY_free(key);
}

} // namespace

struct LoopbackHTTPSServer::State {
    SSL_CTX* context = nullptr;
    std::string pem;
    int listener = -1;
    int port = 0;
    // The pipe's read end is polled beside the listener; a byte written to the other end tells the
    // acceptor to stop.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread acceptor;

    // Guards routes, requests, connections, openSockets and stopping. The fields above it are set
    // before the acceptor starts and are read without it.
    mutable std::mutex mutex;
    std::map<std::string, Handler> routes;
    std::vector<Request> requests;
    // Finished threads stay here too, until the destructor joins them.
    std::vector<std::thread> connections;
    std::vector<int> openSockets;
    bool stopping = false;
    // Atomic because connection threads add to it without taking the mutex.
    std::atomic<std::uint64_t> streamed{0};

    void acceptLoop() {
        for (;;) {
            pollfd watched[2] = {{listener, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                continue;
            }
            // Checked before the listener, so a stop request wins over connections still waiting
            // to be accepted.
            if (watched[1].revents != 0) {
                return;
            }
            int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) {
                continue;
            }
            // Busy from here until the client has closed the connection.
            auto activity = std::make_shared<Concurrency::ActivityToken>();
            std::lock_guard lock(mutex);
            // Tested under the same lock that registers the socket: a connection is either listed
            // in time for the destructor to shut it down, or it sees the flag here and is closed
            // unserved.
            if (stopping) {
                ::close(socket);
                return;
            }
            openSockets.push_back(socket);
            // The thread's copy of the token is moved into serve, so that serve can release the
            // last reference while the thread is still running.
            connections.emplace_back(
                [this, socket, activity]() mutable { serve(socket, std::move(activity)); });
        }
    }

    // Returns nothing when the head grows past 64 KiB, the connection ends before the blank line,
    // or the request line lacks two spaces. "GET /a?b HTTP/1.1" gives the method "GET" and the
    // target "/a?b".
    std::optional<Request> readRequest(SSL* ssl) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (head.size() > 64 * 1024) {
                return std::nullopt;
            }
            int read = SSL_read(ssl, buffer, sizeof buffer);
            if (read <= 0) {
                return std::nullopt;
            }
            head.append(buffer, static_cast<std::size_t>(read));
        }
        Request request;
        auto lineEnd = head.find("\r\n");
        std::string line = head.substr(0, lineEnd);
        auto firstSpace = line.find(' ');
        auto secondSpace = line.find(' ', firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos) {
            return std::nullopt;
        }
        request.method = line.substr(0, firstSpace);
        request.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        std::size_t position = lineEnd + 2;
        for (;;) {
            auto end = head.find("\r\n", position);
            // The line break found right at the start of a line is the blank line that ends the
            // headers.
            if (end == std::string::npos || end == position) {
                break;
            }
            std::string header = head.substr(position, end - position);
            auto colon = header.find(':');
            if (colon != std::string::npos) {
                auto value = header.substr(colon + 1);
                // For a value of spaces only the search returns npos, and erasing that many
                // characters leaves it empty.
                value.erase(0, value.find_first_not_of(' '));
                request.headers[header.substr(0, colon)] = value;
            }
            position = end + 2;
        }
        std::size_t length = 0;
        for (const auto& [name, value] : request.headers) {
            if (strcasecmp(name.c_str(), "Content-Length") == 0) {
                // A value that is not a number counts as 0, and the length is capped at 1 MiB.
                length = std::min<std::size_t>(std::strtoull(value.c_str(), nullptr, 10), 1024 * 1024);
            }
        }
        // The last read of the head may already have brought the start of the body, so that part
        // is taken over before reading more.
        request.body = head.substr(head.find("\r\n\r\n") + 4);
        while (request.body.size() < length) {
            int read = SSL_read(ssl, buffer, sizeof buffer);
            if (read <= 0) {
                break;
            }
            request.body.append(buffer, static_cast<std::size_t>(read));
        }
        // Drops bytes beyond the declared length; without a Content-Length header the body ends up
        // empty.
        if (request.body.size() > length) {
            request.body.resize(length);
        }
        return request;
    }

    // False means the connection can take no more. Empty input succeeds without reaching
    // SSL_write, which has no defined behaviour for zero bytes.
    static bool writeAll(SSL* ssl, std::string_view bytes) {
        while (!bytes.empty()) {
            int written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
            if (written <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    void respond(SSL* ssl, const Response& response) {
        std::string head =
            "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) {
            head += name + ": " + value + "\r\n";
        }
        // Each connection carries one request, and this tells the client not to reuse it.
        head += "Connection: close\r\n";
        if (response.kind == Response::Kind::streaming) {
            head += "Transfer-Encoding: chunked\r\n\r\n";
            if (!writeAll(ssl, head)) {
                return;
            }
            // One 64 KiB block is sent again and again, so a long stream needs no more memory than
            // a short one. A length of 100000 goes out as chunks of 65536 and 34464 bytes, with
            // the size lines "10000" and "86a0".
            std::string chunk(64 * 1024, 'z');
            std::uint64_t left = response.streamLength;
            while (left > 0) {
                std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
                char sizeLine[32];
                std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size);
                if (!writeAll(ssl, sizeLine) || !writeAll(ssl, std::string_view(chunk).substr(0, size)) ||
                    !writeAll(ssl, "\r\n")) {
                    return;
                }
                // Counts payload only, and only once the whole chunk has been written, so a client
                // that stops early leaves the total short of the stream's length.
                streamed += size;
                left -= size;
            }
            // The zero-sized chunk marks a complete stream; the early returns above leave it out,
            // so the client can tell the body was cut off.
            writeAll(ssl, "0\r\n\r\n");
            return;
        }
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
        if (writeAll(ssl, head)) {
            writeAll(ssl, response.body);
        }
    }

    // Waits for the client to close its end (bounded, so a client that never does cannot hang the test).
    static void awaitClose(SSL* ssl, int socket) {
        // The ten seconds apply to each receive. A stalled response ends this way too, so a client
        // testing its own time-out needs a shorter one.
        timeval limit{10, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[4096];
        while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
        }
    }

    void serve(int socket, std::shared_ptr<Concurrency::ActivityToken> activity) {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGPIPE);
        // Writing to a connection the client has closed raises SIGPIPE, which would end the test
        // process; blocked in this thread, it leaves the write to fail with an error.
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, socket);
        if (SSL_accept(ssl) == 1) {
            if (auto request = readRequest(ssl)) {
                Handler handler;
                {
                    std::lock_guard lock(mutex);
                    // Recorded before the handler runs, so a client that has its response can rely
                    // on the request being listed.
                    requests.push_back(*request);
                    // Routes match without the query: "/a?x=1" finds "/a".
                    auto path = request->target.substr(0, request->target.find('?'));
                    auto found = routes.find(path);
                    if (found != routes.end()) {
                        handler = found->second;
                    }
                }
                // The handler is a copy and runs without the mutex, so it may call route() or
                // requests(), and a slow one does not hold up other connections. Handlers can
                // therefore run at the same time on several threads.
                Response response = handler ? handler(*request) : Response::withStatus(404, "not found");
                if (response.kind == Response::Kind::stalled) {
                    // The client waits on purpose: let its time-out come.
                    activity.reset();
                } else if (response.kind != Response::Kind::dropped) {
                    respond(ssl, response);
                }
                if (response.kind != Response::Kind::stalled) {
                    // Ends only the sending side, which for a dropped response means the client
                    // sees the end without a single byte of HTTP. Reading goes on in awaitClose,
                    // because closing at once could reset the connection and lose data still on
                    // its way.
                    SSL_shutdown(ssl);
                    ::shutdown(socket, SHUT_WR);
                }
            }
            awaitClose(ssl, socket);
        }
        SSL_free(ssl);
        {
            std::lock_guard lock(mutex);
            // Removed before the descriptor is closed, so the destructor cannot shut down an
            // unrelated socket that was given the same number.
            std::erase(openSockets, socket);
        }
        ::close(socket);
        ERR_clear_error();
        activity.reset();
    }
};

LoopbackHTTPSServer::Response LoopbackHTTPSServer::Response::ok(std::string body, std::string contentType) {
    Response response;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", std::move(contentType));
    return response;
}

LoopbackHTTPSServer::Response LoopbackHTTPSServer::Response::withStatus(int status, std::string body) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

LoopbackHTTPSServer::Response LoopbackHTTPSServer::Response::redirect(int status, std::string location) {
    Response response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

// Only the length is stored; respond makes the bytes as it sends them.
LoopbackHTTPSServer::Response LoopbackHTTPSServer::Response::streaming(std::uint64_t length) {
    Response response;
    response.kind = Kind::streaming;
    response.streamLength = length;
    return response;
}

LoopbackHTTPSServer::Response LoopbackHTTPSServer::Response::stalled() {
    Response response;
    response.kind = Kind::stalled;
    return response;
}

LoopbackHTTPSServer::Response LoopbackHTTPSServer::Response::dropped() {
    Response response;
    response.kind = Kind::dropped;
    return response;
}

LoopbackHTTPSServer::LoopbackHTTPSServer() : state_(std::make_shared<State>()) {
    auto& state = *state_;
    state.context = SSL_CTX_new(TLS_server_method());
    if (state.context == nullptr) {
        failed("cannot make a TLS context");
    }
    makeCertificate(state.context, state.pem);
    state.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one, and getsockname reads back which.
    // Servers can thus run side by side.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (state.listener < 0 ||
        ::bind(state.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state.listener, 16) != 0 ||
        ::getsockname(state.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        failed("cannot listen on 127.0.0.1");
    }
    state.port = ntohs(address.sin_port);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        failed("cannot make a pipe");
    }
    state.wakeRead = wake[0];
    state.wakeWrite = wake[1];
    // Started last, since the loop reads the listener and the pipe without a lock.
    state.acceptor = std::thread([&state] { state.acceptLoop(); });
}

LoopbackHTTPSServer::~LoopbackHTTPSServer() {
    auto& state = *state_;
    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
        // Wakes connection threads blocked in a read or write, so the joins below need not wait
        // for the receive time limit.
        for (int socket : state.openSockets) {
            ::shutdown(socket, SHUT_RDWR);
        }
    }
    char byte = 0;
    [[maybe_unused]] auto ignored = ::write(state.wakeWrite, &byte, 1);
    // After this join no new connection thread can appear, so the list taken below is complete.
    state.acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(state.mutex);
        connections.swap(state.connections);
    }
    // Joined without the mutex, because each thread takes it to remove its socket before it ends.
    for (auto& connection : connections) {
        connection.join();
    }
    ::close(state.listener);
    ::close(state.wakeRead);
    ::close(state.wakeWrite);
    SSL_CTX_free(state.context);
}

// May be called while the server runs; a second handler for the same path replaces the first for
// later requests.
void LoopbackHTTPSServer::route(std::string path, Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->routes[std::move(path)] = std::move(handler);
}

void LoopbackHTTPSServer::route(std::string path, Response response) {
    route(std::move(path), [response](const Request&) { return response; });
}

int LoopbackHTTPSServer::port() const {
    return state_->port;
}

std::string LoopbackHTTPSServer::host() const {
    return "127.0.0.1:" + std::to_string(state_->port);
}

// The path is appended as it is, so it must begin with its slash.
std::string LoopbackHTTPSServer::url(std::string_view path) const {
    return "https://" + host() + std::string(path);
}

const std::string& LoopbackHTTPSServer::certificatePEM() const {
    return state_->pem;
}

// Returns a copy, so the caller can go through it while further requests arrive.
std::vector<LoopbackHTTPSServer::Request> LoopbackHTTPSServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

// Compares targets without their query, so the given path must have none: "/a" counts "/a?x=1",
// while "/a?x=1" counts nothing.
std::size_t LoopbackHTTPSServer::requestCount(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    std::size_t count = 0;
    for (const auto& request : state_->requests) {
        count += request.target.substr(0, request.target.find('?')) == path ? 1 : 0;
    }
    return count;
}

// The total over all streaming responses so far; it can still grow while one is being sent.
std::uint64_t LoopbackHTTPSServer::bytesStreamed() const {
    return state_->streamed;
}
