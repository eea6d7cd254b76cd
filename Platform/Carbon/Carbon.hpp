#pragma once

// The keyboard services in one include.
#include "Platform/Carbon/AppleEvents.hpp"
#include "Platform/Carbon/HIToolbox.hpp"
#include "Platform/Carbon/TextInputSources.hpp"
