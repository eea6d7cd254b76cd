#include "Utils/Solvers/HungarianSolver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Utils {

namespace {

void validate(const HungarianSolver::Matrix& matrix) {
    if (matrix.empty()) {
        return;
    }
    auto columns = matrix.front().size();
    if (columns == 0) {
        throw HungarianSolver::InvalidMatrix("The cost matrix has rows but no columns.");
    }
    if (matrix.size() > columns) {
        throw HungarianSolver::InvalidMatrix("The cost matrix has " + std::to_string(matrix.size()) +
                                             " rows but only " + std::to_string(columns) +
                                             " columns; every row needs a column of its own.");
    }
    for (std::size_t i = 0; i < matrix.size(); ++i) {
        if (matrix[i].size() < columns) {
            throw HungarianSolver::InvalidMatrix("Row " + std::to_string(i) + " of the cost matrix has " +
                                                 std::to_string(matrix[i].size()) +
                                                 " entries; the first has " + std::to_string(columns) + ".");
        }
        for (std::size_t j = 0; j < columns; ++j) {
            if (!std::isfinite(matrix[i][j])) {
                throw HungarianSolver::InvalidMatrix("The cost of row " + std::to_string(i) + ", column " +
                                                     std::to_string(j) + " is not a finite number.");
            }
        }
    }
}

} // namespace

HungarianSolver::HungarianSolver(Matrix matrix) : matrix_(std::move(matrix)) {
    validate(matrix_);
}

std::vector<int> HungarianSolver::solve() const {
    const auto n = matrix_.size();
    if (n == 0) {
        return {};
    }
    const auto m = matrix_.front().size();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // 1-based potentials and assignment; index 0 is the sentinel column that holds the row being added.
    std::vector<double> u(n + 1, 0), v(m + 1, 0), minv(m + 1);
    std::vector<std::size_t> p(m + 1, 0), way(m + 1, 0);
    std::vector<bool> used(m + 1);
    for (std::size_t i = 1; i <= n; ++i) {
        p[0] = i;
        std::size_t j0 = 0;
        std::fill(minv.begin(), minv.end(), infinity);
        std::fill(used.begin(), used.end(), false);
        do {
            used[j0] = true;
            const auto i0 = p[j0];
            double delta = infinity;
            std::size_t j1 = 0;
            for (std::size_t j = 1; j <= m; ++j) {
                if (used[j]) {
                    continue;
                }
                const double cur = matrix_[i0 - 1][j - 1] - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            if (j1 == 0) {
                // Only costs so large that their differences overflow leave no column within reach.
                throw InvalidMatrix("The costs of the matrix are too large to compare.");
            }
            for (std::size_t j = 0; j <= m; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        do {
            const auto j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    std::vector<int> result(n, 0);
    for (std::size_t j = 1; j <= m; ++j) {
        if (p[j] != 0) {
            result[p[j] - 1] = static_cast<int>(j - 1);
        }
    }
    return result;
}

} // namespace Utils
