#include "Platform/Darwin/OSLog.hpp"

#include <cstdio>

namespace Darwin {

void OSLog::write(const char* level, const std::string& message) const {
    std::fprintf(stderr, "[%s:%s] %s: %s\n", subsystem_.c_str(), category_.c_str(), level, message.c_str());
    std::fflush(stderr);
}

} // namespace Darwin
