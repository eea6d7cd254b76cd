#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define DESKLOOM_TEST_LEAK_CHECK 1
#endif

namespace {
// Points the data and configuration folders at a private temporary root, removed when the process ends.
class IsolatedFolders : public testing::Environment {
public:
    void SetUp() override {
        // A death test's child is this program started again with its parent's environment: its folders go
        // inside the parent's, which removes them, since the child ends without tearing down.
        std::filesystem::path parent = std::filesystem::temp_directory_path();
        if (const char* inherited = std::getenv("DESKLOOM_TEST_ROOT");
            inherited != nullptr && std::filesystem::is_directory(inherited)) {
            parent = inherited;
        }
        std::string pattern = (parent / "deskloom-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            FAIL() << "cannot create a temporary folder";
        }
        root_ = pattern;
        std::filesystem::create_directories(root_ / "data");
        std::filesystem::create_directories(root_ / "config");
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("HOME", root_.c_str(), 1);
        setenv("DESKLOOM_TEST_ROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::filesystem::path root_;
};
} // namespace

int main(int argc, char** argv) {
    // The runtime's threads hold locks at any moment; a death test's child made by fork alone could inherit one
    // held and wait for ever, so children start the program afresh. A command line can still choose otherwise.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleMock(&argc, argv);
    testing::AddGlobalTestEnvironment(new IsolatedFolders());
    int result = RUN_ALL_TESTS();
    // The runtime's threads and workers outlive main by design; destroying the program's statics under them
    // would let a thread still winding down read freed memory. The process ends here instead, after the leak
    // check that would otherwise run at exit.
    std::fflush(nullptr);
#ifdef DESKLOOM_TEST_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    std::_Exit(result);
}

// The font configuration library that Qt renders text with keeps its caches for the life of the process, and the
// HEVC encoder that test pictures are written with keeps some of its tables after it is closed: the leak checker is
// told they are not leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libx265.so\n"; }
