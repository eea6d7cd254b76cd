#include "Workspace/Manage/Views/WorkspaceProfilesSidebar.hpp"

#include "Workspace/Manage/Views/WorkspaceProfileListRow.hpp"
#include "Workspace/Manage/Views/WorkspaceStashedSidebarRow.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Platform/SwiftUI/Views/SystemControls.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Views/ReorderableStack.hpp"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace Workspace {

WorkspaceProfilesSidebar::WorkspaceProfilesSidebar(Profiles profiles, SelectedProfileID selectedProfileID,
                                                   std::optional<StashedWorkspace> stashedWorkspace,
                                                   bool isStashSelected,
                                                   std::shared_ptr<WorkspaceProfilesSidebarActionHandling> actions,
                                                   std::unique_ptr<QWidget> preferenceFooter, QWidget* parent)
    : QWidget(parent), profiles_(std::move(profiles)), selectedProfileID_(std::move(selectedProfileID)),
      stashedWorkspace_(std::move(stashedWorkspace)), isStashSelected_(isStashSelected), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(12, 8, 6, 4);
    header->setSpacing(0);
    auto* title = new QLabel(QString::fromStdString(WorkspaceResourceBundle::localizedString("Workspace profiles")), this);
    title->setObjectName("title");
    QFont headline = title->font();
    headline.setPointSizeF(13);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    createButton_ = new QPushButton(this);
    createButton_->setObjectName("createWorkspace");
    createButton_->setFlat(true);
    createButton_->setFixedSize(28, 28);
    createButton_->setProperty("symbolName", "plus");
    createButton_->setAccessibleName(
        QString::fromStdString(WorkspaceResourceBundle::localizedString("Create Workspace")));
    // In the headline font: semibold, and in the appearance's ink.
    createButton_->setIconSize(QSize(headlineSymbolSize, headlineSymbolSize));
    SwiftUI::setSymbol(*createButton_,
                       SwiftUI::Image::systemName("plus").font(headlineSymbolSize, SwiftUI::FontWeight::semibold),
                       headlineSymbolSize);
    QObject::connect(createButton_, &QPushButton::clicked, this, [this] {
        if (actions_) {
            actions_->createWorkspace();
        }
    });
    header->addWidget(createButton_);
    column->addLayout(header);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("profileList");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SwiftUI::useOverlayScrollIndicators(*scroll_);
    // The list lies on the sidebar's material.
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget();
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    list->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* stackHolder = new QWidget(content);
    auto* stackPadding = new QVBoxLayout(stackHolder);
    stackPadding->setContentsMargins(8, 0, 8, 0);
    std::weak_ptr<bool> alive = alive_;
    SwiftUI::Binding<std::vector<Foundation::UUID>> order(
        [this, alive] { return alive.lock() ? profileIDs() : std::vector<Foundation::UUID>(); },
        [this, alive](std::vector<Foundation::UUID> ids) {
            if (alive.lock()) {
                setProfileOrder(ids);
            }
        });
    stack_ = new Utils::ReorderableStack<Foundation::UUID>(
        std::move(order), Utils::ReorderableForEachStrategy::vertical(Utils::StackHorizontalAlignment::fill), 6,
        true, [this](const Foundation::UUID& id, bool) -> QWidget* { return makeRow(id); }, stackHolder);
    stackPadding->addWidget(stack_);
    list->addWidget(stackHolder);
    stashHolder_ = new QWidget(content);
    auto* stashPadding = new QVBoxLayout(stashHolder_);
    stashPadding->setContentsMargins(8, 8, 8, 8);
    list->addWidget(stashHolder_);
    list->addStretch(1);
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);

    // Pinned under the list, whatever its scroll position.
    if (preferenceFooter) {
        footer_ = preferenceFooter.release();
        footer_->setParent(this);
        column->addWidget(footer_);
    }
    reload(stashedWorkspace_, isStashSelected_);
    // The rows draw in the scheme of the window the sidebar is in, and follow its appearance.
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme scheme) {
        if (scheme != colorScheme_) {
            setColorScheme(scheme);
        }
    });
}

WorkspaceProfilesSidebar::~WorkspaceProfilesSidebar() { *alive_ = false; }

std::vector<Foundation::UUID> WorkspaceProfilesSidebar::profileIDs() const {
    std::vector<Foundation::UUID> ids;
    for (const auto& profile : profiles_.get()) {
        ids.push_back(profile.id);
    }
    return ids;
}

void WorkspaceProfilesSidebar::setProfileOrder(const std::vector<Foundation::UUID>& order) {
    auto list = profiles_.get();
    std::vector<WorkspaceProfile> reordered;
    reordered.reserve(list.size());
    for (const auto& id : order) {
        auto found = std::find_if(list.begin(), list.end(), [&](const WorkspaceProfile& p) { return p.id == id; });
        if (found != list.end()) {
            reordered.push_back(*found);
        }
    }
    // Profiles the order does not name (added meanwhile) keep their place at the end.
    for (const auto& profile : list) {
        if (std::find(order.begin(), order.end(), profile.id) == order.end()) {
            reordered.push_back(profile);
        }
    }
    if (reordered != list) {
        profiles_.set(std::move(reordered));
    }
}

WorkspaceProfileListRow* WorkspaceProfilesSidebar::makeRow(const Foundation::UUID& id) {
    const auto list = profiles_.get();
    auto found = std::find_if(list.begin(), list.end(), [&](const WorkspaceProfile& p) { return p.id == id; });
    WorkspaceProfile profile = found != list.end() ? *found : WorkspaceProfile{};
    std::weak_ptr<WorkspaceProfilesSidebarActionHandling> actions = actions_;
    return new WorkspaceProfileListRow(colorScheme_, std::move(profile), selectedProfileID_,
                                       [actions](const WorkspaceProfile& profile) {
                                           if (auto handler = actions.lock()) {
                                               handler->deleteWorkspace(profile);
                                           }
                                       });
}

WorkspaceStashedSidebarRow* WorkspaceProfilesSidebar::stashRow() const { return stashRow_; }

std::vector<WorkspaceProfileListRow*> WorkspaceProfilesSidebar::profileRows() const {
    std::vector<WorkspaceProfileListRow*> rows;
    for (const auto& id : profileIDs()) {
        auto* slot = stack_->slotOf(id);
        auto* holder = dynamic_cast<Utils::ReorderableStackSlot*>(slot);
        if (auto* row = holder ? dynamic_cast<WorkspaceProfileListRow*>(holder->content()) : nullptr) {
            rows.push_back(row);
        }
    }
    return rows;
}

void WorkspaceProfilesSidebar::refreshRows() {
    const auto list = profiles_.get();
    for (auto* row : profileRows()) {
        auto found = std::find_if(list.begin(), list.end(),
                                  [&](const WorkspaceProfile& p) { return p.id == row->profile().id; });
        if (found != list.end()) {
            row->setColorScheme(colorScheme_);
            row->setProfile(*found);
        }
    }
}

void WorkspaceProfilesSidebar::reload(std::optional<StashedWorkspace> stashedWorkspace, bool isStashSelected) {
    stashedWorkspace_ = std::move(stashedWorkspace);
    isStashSelected_ = isStashSelected;
    stack_->reload();
    refreshRows();
    if (!stashedWorkspace_) {
        delete stashRow_.data();
        stashHolder_->hide();
        return;
    }
    if (stashRow_) {
        stashRow_->update(colorScheme_, *stashedWorkspace_, isStashSelected_, actions_);
    } else {
        stashRow_ = new WorkspaceStashedSidebarRow(colorScheme_, *stashedWorkspace_, isStashSelected_, actions_,
                                                   stashHolder_);
        stashHolder_->layout()->addWidget(stashRow_);
    }
    stashHolder_->show();
}

void WorkspaceProfilesSidebar::setColorScheme(SwiftUI::ColorScheme scheme) {
    colorScheme_ = scheme;
    reload(stashedWorkspace_, isStashSelected_);
}

} // namespace Workspace
