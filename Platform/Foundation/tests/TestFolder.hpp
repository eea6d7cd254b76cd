#pragma once

#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder inside the test process's private root (set up by the shared test entry point).
inline Foundation::URL makeTestFolder(const std::string& label) {
    const char* root = std::getenv("DESKLOOM_TEST_ROOT");
    std::filesystem::path path = std::filesystem::path(root != nullptr ? root : "/tmp") /
                                 (label + "-" + Foundation::UUID().uuidString());
    std::filesystem::create_directories(path);
    return Foundation::URL::fileURLWithPath(path.string(), true);
}
