/*
 * Checks the assignment solver against fixed matrices with known answers, against a brute-force
 * search on random matrices, and with malformed matrices that it must refuse. An assignment holds
 * one column index per row, and totalCost prices both the solver's answer and the brute-force
 * candidates, so the two totals compare directly.
 */
#include "Utils/Solvers/HungarianSolver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <set>

namespace HungarianSolverTests {

using Utils::HungarianSolver;

namespace {
// Each entry must be a valid column of its row: nothing is range-checked here, and a negative
// index would become a huge one in the cast.
double totalCost(const HungarianSolver::Matrix& matrix, const std::vector<int>& assignment) {
    double total = 0;
    for (std::size_t i = 0; i < assignment.size(); ++i) {
        total += matrix[i][static_cast<std::size_t>(assignment[i])];
    }
    return total;
}

// The cheapest total over every injective assignment, by trying them all.
double cheapestByEnumeration(const HungarianSolver::Matrix& matrix) {
    std::vector<int> columns(matrix.front().size());
    std::iota(columns.begin(), columns.end(), 0);
    double best = std::numeric_limits<double>::infinity();
    // next_permutation returns false once it wraps past the last ordering, so the columns must
    // start sorted, as iota leaves them, for the loop to cover them all.
    do {
        // Only the leading columns, one per row, count. With 2 rows and 4 columns the 24 orderings
        // give 12 assignments twice each, which does not change the minimum.
        best = std::min(
            best, totalCost(matrix, std::vector<int>(columns.begin(),
                                                     columns.begin() + static_cast<long>(matrix.size()))));
    } while (std::next_permutation(columns.begin(), columns.end()));
    return best;
}
} // namespace

TEST(HungarianSolver, SolvesTheDocumentedCases) {
    struct Case {
        const char* name;
        HungarianSolver::Matrix matrix;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"square", {{4, 1, 3}, {2, 0, 5}, {3, 2, 2}}, {1, 0, 2}},
        {"one row: cheapest, lower index on ties", {{5, 3, 3}}, {1}},
        {"equal rows: strict comparisons pick the first optimum", {{1, 2, 3}, {1, 2, 3}}, {0, 1}},
        {"longer later rows: extra entries ignored", {{1, 2}, {3, 4, 0}}, {0, 1}},
        {"negative costs", {{-5, 0}, {0, -5}}, {0, 1}},
        {"empty", {}, {}},
    };
    for (const auto& test : cases) {
        HungarianSolver solver(test.matrix);
        EXPECT_EQ(solver.solve(), test.expected) << test.name;
        EXPECT_EQ(solver.solve(), test.expected) << test.name << " (second solve)";
    }
}

TEST(HungarianSolver, FindsTheCheapestAssignmentOfRandomMatrices) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> cost(0, 20);
    for (int round = 0; round < 200; ++round) {
        // Rows run from 1 to 5 with 0 to 2 spare columns, so the largest search has 7 columns, or
        // 5040 orderings.
        std::size_t rows = 1 + static_cast<std::size_t>(round % 5);
        std::size_t columns = rows + static_cast<std::size_t>(round % 3);
        HungarianSolver::Matrix matrix(rows, std::vector<double>(columns));
        for (auto& row : matrix) {
            for (auto& entry : row) {
                entry = cost(random);
            }
        }
        auto assignment = HungarianSolver(matrix).solve();
        ASSERT_EQ(assignment.size(), rows);
        EXPECT_EQ(std::set<int>(assignment.begin(), assignment.end()).size(), rows) << "columns must differ";
        // Totals are compared rather than assignments because several can tie for cheapest. The
        // costs are whole numbers, so the sums are exact and need no tolerance.
        EXPECT_EQ(totalCost(matrix, assignment), cheapestByEnumeration(matrix)) << "round " << round;
    }
}

TEST(HungarianSolver, RejectsMatricesItCannotSolveInsteadOfLoopingOrReadingPastARow) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const std::pair<const char*, HungarianSolver::Matrix> cases[] = {
        {"more rows than columns", {{1, 2}, {3, 4}, {5, 6}}},
        {"a row shorter than the first", {{1, 2, 3}, {4}}},
        {"rows without columns", {{}, {}}},
        {"an infinite cost", {{1, infinity}, {infinity, infinity}}},
        {"not a number", {{std::nan("")}}},
    };
    for (const auto& [name, matrix] : cases) {
        // The constructor itself must throw, before any solve. The braces matter: with parentheses
        // the statement would declare a variable called matrix instead.
        EXPECT_THROW(HungarianSolver{matrix}, HungarianSolver::InvalidMatrix) << name;
    }
}

} // namespace HungarianSolverTests
