#pragma once

#include <pthread.h>

// The Mac's form of `pthread_setname_np`: names the calling thread (the host's form names any thread and keeps 15
// bytes; a longer name is cut there). 0, or the error number.
int pthread_setname_np(const char* name);
