/*
 * Makes a uniquely named directory under /tmp on construction and deletes it with its contents on
 * destruction, so a socket path built with operator/ lasts only as long as this object.
 */
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A private folder for test sockets (mode 0700), short enough for socket paths, removed with the value.
class SocketFolder {
public:
    SocketFolder() {
        std::string pattern = "/tmp/dlk-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a socket folder";
        }
        path_ = pattern;
    }
    ~SocketFolder() {
        std::error_code ignored;
        // Owner access is restored first because a test may have removed it, and remove_all could
        // not empty the folder without it.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    SocketFolder(const SocketFolder&) = delete;
    SocketFolder& operator=(const SocketFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
