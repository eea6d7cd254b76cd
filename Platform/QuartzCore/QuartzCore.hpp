#pragma once

// Layers, animations, transactions, display links and the private filter classes in one include.
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/QuartzCore/CADisplayLink.hpp"
#include "Platform/QuartzCore/CAFilter.hpp"
#include "Platform/QuartzCore/CALayer.hpp"
#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"
#include "Platform/QuartzCore/CATransaction.hpp"
#include "Platform/QuartzCore/CAValue.hpp"
