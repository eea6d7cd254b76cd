#pragma once

// Image sources and destinations in one include.
#include "Platform/ImageIO/CGImageDestination.hpp"
#include "Platform/ImageIO/CGImageSource.hpp"
#include "Platform/ImageIO/ImageIOProperties.hpp"
