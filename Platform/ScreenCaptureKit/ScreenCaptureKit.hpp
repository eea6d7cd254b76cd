#pragma once

#include "Platform/ScreenCaptureKit/SCContentFilter.hpp"
#include "Platform/ScreenCaptureKit/SCScreenshotManager.hpp"
#include "Platform/ScreenCaptureKit/SCShareableContent.hpp"
#include "Platform/ScreenCaptureKit/SCStreamConfiguration.hpp"
#include "Platform/ScreenCaptureKit/SCStreamError.hpp"
