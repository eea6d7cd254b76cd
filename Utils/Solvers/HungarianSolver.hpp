#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Utils {

// The rectangular assignment problem: every row gets a different column so that the sum of the chosen costs
// is smallest. Runs in the order of rows² × columns; among equally cheap choices the lower column index wins.
class HungarianSolver {
public:
    using Matrix = std::vector<std::vector<double>>;

    // The matrix cannot be solved: no columns, a row shorter than the first, more rows than columns, or a
    // cost that is not finite.
    class InvalidMatrix : public Foundation::Error {
    public:
        using Foundation::Error::Error;
    };

    // `matrix[i][j]` is the cost of giving row i column j. The first row sets the number of columns; longer
    // rows have their extra entries ignored. Throws `InvalidMatrix` for a matrix that cannot be solved.
    explicit HungarianSolver(Matrix matrix);

    const Matrix& matrix() const { return matrix_; }

    // Entry i is the 0-based column given to row i; empty for an empty matrix. The same on every call.
    std::vector<int> solve() const;

private:
    Matrix matrix_;
};

} // namespace Utils
