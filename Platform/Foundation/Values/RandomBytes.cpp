#include "Platform/Foundation/Values/RandomBytes.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Foundation {
namespace {

constexpr std::size_t poolLength = 256;

// Bytes fetched from the kernel ahead, per thread: identifiers are made many at a time (every decoded message
// starts from fresh ones), and one system call then serves sixteen of them. Each byte is handed out once and
// cleared as it goes.
struct RandomPool {
    unsigned char bytes[poolLength];
    std::size_t next = poolLength;
};
thread_local RandomPool pool;

void fillFromKernel(unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t got = getrandom(bytes, count, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Identifiers made without randomness would collide; there is no sound way on.
            std::abort();
        }
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
}

// A forked child starts with a copy of its parent's pool: it drops it, so the two never hand out the same bytes.
void dropPoolInChild() {
    std::memset(pool.bytes, 0, poolLength);
    pool.next = poolLength;
}

} // namespace

void fillRandomBytes(void* destination, std::size_t count) {
    static const bool forkHandled = pthread_atfork(nullptr, nullptr, dropPoolInChild) == 0;
    auto* bytes = static_cast<unsigned char*>(destination);
    if (!forkHandled || count > poolLength / 4) {
        fillFromKernel(bytes, count);
        return;
    }
    if (poolLength - pool.next < count) {
        fillFromKernel(pool.bytes, poolLength);
        pool.next = 0;
    }
    std::memcpy(bytes, pool.bytes + pool.next, count);
    std::memset(pool.bytes + pool.next, 0, count);
    pool.next += count;
}

} // namespace Foundation
