#include "Platform/Darwin/fcntl.hpp"

#include <unistd.h>

namespace Darwin {

int fcntl(int fd, int command, int argument) {
    if (command == F_FULLFSYNC) {
        return ::fsync(fd);
    }
    return ::fcntl(fd, command, argument);
}

} // namespace Darwin
