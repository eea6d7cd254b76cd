#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <QObject>
#include <functional>

class QWidget;

namespace Utils {

// Reports a view's laid-out size: `perform` runs with every new size except the zero size. The reporter is a
// child of the view and goes with it.
class SizeChangeReporter final : public QObject {
public:
    SizeChangeReporter(QWidget* view, std::function<void(CGSize)> perform);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(CGSize)> perform_;
};

// Every laid-out size but the zero size; `onSizeChange` (View+FrameReader) reports every change.
QWidget* onNonZeroSizeChange(QWidget* view, std::function<void(CGSize)> perform);

} // namespace Utils
