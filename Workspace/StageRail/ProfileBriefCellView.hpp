#pragma once

#include "Workspace/Stage/ProfileBriefSummary.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QWidget>

namespace Workspace {

// A one-line summary of a profile: its symbol on a coloured square, its name, how many recorded windows it
// restores, its shortcut and a mark for full mode. It reads the profile only; no actions, no state.
class ProfileBriefCellView final : public QWidget {
public:
    explicit ProfileBriefCellView(WorkspaceProfile profile, QWidget* parent = nullptr);

    void setProfile(WorkspaceProfile profile);
    const WorkspaceProfile& profile() const { return profile_; }
    const ProfileBriefSummary& summary() const { return summary_; }

    void setColorScheme(SwiftUI::ColorScheme scheme);
    SwiftUI::ColorScheme colorScheme() const { return colorScheme_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspaceProfile profile_;
    ProfileBriefSummary summary_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::dark;
};

} // namespace Workspace
