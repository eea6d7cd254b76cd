#pragma once

#include "Platform/AppKit/Views/NSView.hpp"

#include <QColor>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace Deskloom {

// One permission: its symbol, title and description, and its state: a green checkmark when granted, a small
// spinner while it is being requested, else a "Grant" button that runs the action.
class PermissionCard final : public NSView {
public:
    enum class Status { granted, requesting, grant };

    PermissionCard(std::string icon, std::string title, std::string description, bool isGranted, bool isRequesting,
                   std::function<void()> action, QWidget* parent = nullptr);

    // The first of granted, requesting, else the button.
    static Status status(bool isGranted, bool isRequesting);
    // Green at 0.12 when granted, gray at 0.1 otherwise.
    static QColor backgroundFill(bool isGranted);
    // Green when granted, the primary colour otherwise.
    static QColor iconColor(bool isGranted, bool dark);

    void setState(bool isGranted, bool isRequesting);
    Status currentStatus() const { return status(isGranted_, isRequesting_); }
    const std::string& icon() const { return icon_; }
    QString title() const;
    QString description() const;
    QPushButton* grantButton() const { return grantButton_; }
    QWidget* checkmark() const { return checkmark_; }
    QWidget* spinner() const { return spinner_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string icon_;
    bool isGranted_;
    bool isRequesting_;
    std::function<void()> action_;
    QWidget* iconView_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QWidget* checkmark_ = nullptr;
    QWidget* spinner_ = nullptr;
    QPushButton* grantButton_ = nullptr;
};

} // namespace Deskloom
