#include "Platform/Darwin/pthread.hpp"

#include <string>

int pthread_setname_np(const char* name) {
    return ::pthread_setname_np(::pthread_self(), std::string(name).substr(0, 15).c_str());
}
