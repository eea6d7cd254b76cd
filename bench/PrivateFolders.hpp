#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace BenchmarkRun {

// User defaults and Application Support in a folder of this run's own, gone afterwards.
class PrivateFolders {
public:
    PrivateFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "deskloom-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            root_ = pattern;
            setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        }
    }
    ~PrivateFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

    // The run's folder; empty when it could not be made.
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

} // namespace BenchmarkRun
