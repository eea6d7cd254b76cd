#pragma once

#include <dlfcn.h>

// The dynamic loader's open and lookup, as the product calls them. They live in `Darwin` because the host system's
// C library already owns the global names. Opening the private window-server framework's path opens the library
// built here, hands it the host's table and lists its image; looking a name up in it finds nothing for a name the
// simulated Mac's framework lacks. Every other path goes to the system loader unchanged.
namespace Darwin {

inline constexpr const char* skyLightFrameworkPath = "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";
inline constexpr const char* skyLightImagePath =
    "/System/Library/PrivateFrameworks/SkyLight.framework/Versions/A/SkyLight";

void* dlopen(const char* path, int mode);
void* dlsym(void* handle, const char* symbol);
int dlclose(void* handle);
const char* dlerror();

} // namespace Darwin
