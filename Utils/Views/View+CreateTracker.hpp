#pragma once

#include "Platform/AppKit/Views/NSView.hpp"

#include <string>

namespace Utils {

// A plain view that says which bridge made it and how often it was updated.
class NSCustomView : public NSView {
public:
    explicit NSCustomView(QWidget* parent = nullptr) : NSView(parent) {}

    std::string identity;
    int updateCount = 0;
};

// A view bridge value that names the views it makes.
struct TrackedNSViewRepresentable {
    std::string identity;

    // Holds nothing.
    class Coordinator {};
};

} // namespace Utils
