#include "Platform/Concurrency/Task.hpp"
