/*
 * Fatal test assertions for coroutines: on failure each macro records a non-fatal GoogleTest
 * failure and then leaves with a bare co_return, so the enclosing coroutine must be one that may
 * finish without a value. The do/while (false) wrapper makes each macro a single statement, usable
 * in an unbraced if.
 */
#pragma once

#include <gtest/gtest.h>

// ASSERT_* return from the function, which a coroutine cannot do; these end the coroutine instead.
#define CO_ASSERT_TRUE(condition)                                                                                 \
    do {                                                                                                          \
        if (!(condition)) {                                                                                       \
            ADD_FAILURE() << "Expected true: " #condition;                                                        \
            co_return;                                                                                            \
        }                                                                                                         \
    } while (false)

// Both arguments are evaluated twice, once for the comparison that decides on leaving and once in
// EXPECT_EQ, which prints the two values. Pass expressions without side effects.
#define CO_ASSERT_EQ(expected, actual)                                                                            \
    do {                                                                                                          \
        bool coAssertEqual = ((expected) == (actual));                                                            \
        EXPECT_EQ(expected, actual);                                                                              \
        if (!coAssertEqual) {                                                                                     \
            co_return;                                                                                            \
        }                                                                                                         \
    } while (false)
