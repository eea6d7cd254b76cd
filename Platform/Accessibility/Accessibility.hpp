#pragma once

// The Accessibility interface over the simulated Mac.
#include "Platform/Accessibility/AXObserver.hpp"
#include "Platform/Accessibility/AXPrivate.hpp"
#include "Platform/Accessibility/AXTrust.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Accessibility/Types/AXError.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Accessibility/Types/AXValue.hpp"
#include "Platform/Accessibility/Types/CFURL.hpp"
