#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Utils/Views/SizeChangeReporter.hpp"

#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace SizeChangeReporterTests {

TEST(SizeChangeReporter, ReportsEveryNonZeroLaidOutSize) {
    TestSupport::qtApplication();
    QWidget view;
    std::vector<std::pair<double, double>> sizes;
    Utils::onNonZeroSizeChange(&view, [&](CGSize size) { sizes.emplace_back(size.width, size.height); });
    view.resize(0, 0);
    view.show();
    QApplication::processEvents();
    view.resize(120, 40);
    QApplication::processEvents();
    view.resize(0, 0);
    QApplication::processEvents();
    view.resize(80, 30);
    QApplication::processEvents();
    EXPECT_EQ(sizes, (std::vector<std::pair<double, double>>{{120, 40}, {80, 30}}));
}

} // namespace SizeChangeReporterTests
