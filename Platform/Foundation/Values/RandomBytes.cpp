#include "Platform/Foundation/Values/RandomBytes.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace Foundation {

void fillRandomBytes(void* destination, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(destination);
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

} // namespace Foundation
