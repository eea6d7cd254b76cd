/*
 * Passes mixed types, an empty optional among them, to the level functions and checks the text
 * items become and the function name a call site records.
 */
#include "CoreSupport/Logging/Logger.hpp"

#include <gtest/gtest.h>

#include <optional>

TEST(Logger, LevelFunctionsAcceptAnyDescribableItems) {
    std::optional<int> absent;
    CoreSupport::Logger::info("count", 3, absent, 2.5, true);
    CoreSupport::Logger::error("failed");
    CoreSupport::Logger::warningAt(CoreSupport::Logger::items(3, absent, "x"), ",", CoreSupport::LogSite::current());
    EXPECT_EQ(CoreSupport::Logger::items(3, absent, "x"), (CoreSupport::Logger::Items{"3", "nil", "x"}));
    EXPECT_EQ(CoreSupport::LogSite::current().function, "TestBody()");
}
