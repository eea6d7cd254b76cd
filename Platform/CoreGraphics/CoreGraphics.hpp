#pragma once

// The window-server stand-ins in one include.
#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/CoreGraphics/CGDisplay.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"
#include "Platform/CoreGraphics/CGSConnection.hpp"
#include "Platform/CoreGraphics/CGWindowList.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGAffineTransform.hpp"
#include "Platform/CoreGraphics/Types/CGColorSpace.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
