#include "Deskloom/Settings/SettingsPageFrame.hpp"

#include "Platform/AppKit/NSWindow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace Deskloom {

namespace {

// The heading's look: the page's title in a bold title face, in line with the forms' 20-point margins.
constexpr int headingPixelSize = 20;
constexpr int headingMargin = 20;

} // namespace

SettingsPageFrame::SettingsPageFrame(std::unique_ptr<QWidget> page, const std::string& title, QWidget* parent)
    : QWidget(parent), page_(page.release()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    headingRow_ = new QHBoxLayout();
    // The heading stands in the window's toolbar band, right under the title bar: a sheet hangs below it.
    headingRow_->setContentsMargins(headingMargin, static_cast<int>(std::ceil(NSWindowTitleBarHeight)), headingMargin,
                                    0);
    headingRow_->setSpacing(8);
    heading_ = new QLabel(QString::fromStdString(title), this);
    heading_->setObjectName(QStringLiteral("pageHeading"));
    QFont font = heading_->font();
    font.setPixelSize(headingPixelSize);
    font.setWeight(QFont::Bold);
    heading_->setFont(font);
    heading_->setAccessibleName(QString::fromStdString(title));
    headingRow_->addWidget(heading_, 0, Qt::AlignVCenter);
    headingRow_->addStretch(1);
    column->addLayout(headingRow_);
    page_->setParent(this);
    column->addWidget(page_, 1);
    setWindowTitle(QString::fromStdString(title));
}

void SettingsPageFrame::addToolbarItem(QWidget* item) {
    if (!item) {
        return;
    }
    item->setParent(this);
    headingRow_->addWidget(item, 0, Qt::AlignVCenter);
    item->show();
}

} // namespace Deskloom
