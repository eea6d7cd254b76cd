#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QHBoxLayout;
class QLabel;

namespace Deskloom {

// A settings page as the Manage Workspaces window shows it, the window's title bar transparent over it: clear of
// that bar, the page's title as its heading, with the page's toolbar items at the heading's trailing end; then
// the page. The window's title stays the window's own. Main thread only.
class SettingsPageFrame final : public QWidget {
public:
    SettingsPageFrame(std::unique_ptr<QWidget> page, const std::string& title, QWidget* parent = nullptr);

    QWidget* page() const { return page_; }
    QLabel* heading() const { return heading_; }
    // Takes a toolbar item of the page into the heading's row, after the items placed before.
    void addToolbarItem(QWidget* item);

private:
    QWidget* page_ = nullptr;
    QLabel* heading_ = nullptr;
    QHBoxLayout* headingRow_ = nullptr;
};

} // namespace Deskloom
