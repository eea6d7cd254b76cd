#include "Workspace/Manage/Views/WorkspaceProfileNameEditView.hpp"

#include "Workspace/CreateFlow/Views/CreateFlowViewSupport.hpp"
#include "Workspace/CreateFlow/Views/WSSFSymbolPicker.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Utils/Views/ShortcutFriendlyTextField.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace Workspace {

std::optional<SwiftUI::Color> WorkspaceProfileNameEditView::effectiveColor(const WorkspaceProfile& profile) {
    return profile.symbolColor ? profile.symbolColor : profile.defaultSymbolColor();
}

std::vector<SwiftUI::Color> WorkspaceProfileNameEditView::candidateColors(const WorkspaceProfile& profile) {
    if (auto color = profile.defaultSymbolColor()) {
        return {*color};
    }
    return {};
}

WorkspaceProfileNameEditView::WorkspaceProfileNameEditView(SwiftUI::Binding<WorkspaceProfile> profile,
                                                           QWidget* parent)
    : QWidget(parent), profile_(std::move(profile)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const auto current = profile_.get();
    shownProfileID_ = current.id;
    *nameBeforeRename_ = current.name;
    rebuildSymbolButton();

    std::weak_ptr<bool> alive = alive_;
    auto binding = profile_;
    auto focused = nameFocused_;
    auto before = nameBeforeRename_;
    SwiftUI::Binding<std::string> text([binding] { return binding.get().name; },
                                       [binding](std::string name) {
                                           auto edited = binding.get();
                                           if (edited.name == name) {
                                               return;
                                           }
                                           edited.name = std::move(name);
                                           binding.set(std::move(edited));
                                       });
    SwiftUI::Binding<bool> focus([focused] { return *focused; },
                                 [this, alive](bool value) {
                                     if (auto living = alive.lock(); living && *living) {
                                         setNameFocused(value);
                                     }
                                 });
    Utils::ShortcutFriendlyTextFieldRepresentable field(text, focus, false, [](Utils::ShortcutFriendlyTextField& textField) {
        QFont font = textField.font();
        font.setPointSizeF(17);
        font.setWeight(QFont::Medium);
        textField.setFont(font);
    });
    field.submitAction = [this, alive] {
        if (auto living = alive.lock(); living && *living) {
            setNameFocused(false);
        }
    };
    field.onCancel = [this, alive, binding, before] {
        if (auto living = alive.lock(); !living || !*living) {
            return;
        }
        auto edited = binding.get();
        if (edited.name != *before) {
            edited.name = *before;
            binding.set(std::move(edited));
        }
        setNameFocused(false);
    };
    nameField_ = new Utils::ShortcutFriendlyTextFieldHost(field, this);
    nameField_->setFixedHeight(30);
    nameField_->setMinimumWidth(100);
    nameField_->setContentsMargins(8, 0, 8, 0);
    nameField_->setAttribute(Qt::WA_Hover);
    nameField_->installEventFilter(this);
    row->addWidget(nameField_, 0, Qt::AlignLeft);
    row->addStretch();
}

WorkspaceProfileNameEditView::~WorkspaceProfileNameEditView() { *alive_ = false; }

void WorkspaceProfileNameEditView::rebuildSymbolButton() {
    const auto current = profile_.get();
    shownCandidates_ = candidateColors(current);
    auto binding = profile_;
    SwiftUI::Binding<std::optional<SwiftUI::Color>> color(
        [binding] { return effectiveColor(binding.get()); },
        [binding](std::optional<SwiftUI::Color> chosen) {
            auto edited = binding.get();
            edited.symbolColor = std::move(chosen);
            binding.set(std::move(edited));
        });
    SwiftUI::Binding<std::optional<std::string>> symbol([binding] { return binding.get().sfsymbol; },
                                                        [binding](std::optional<std::string> chosen) {
                                                            auto edited = binding.get();
                                                            edited.sfsymbol = std::move(chosen);
                                                            binding.set(std::move(edited));
                                                        });
    auto* button = new WSSFSymbolPicker(color, symbol, shownCandidates_, this);
    // Drawn in the dark scheme, so the symbol shows light on the coloured tile.
    SwiftUI::setEnvironmentValue(*button, SwiftUI::colorSchemeEnvironmentKey,
                                 static_cast<int>(SwiftUI::ColorScheme::dark));
    if (symbolButton_) {
        layout()->replaceWidget(symbolButton_, button);
        delete symbolButton_.data();
    } else {
        static_cast<QHBoxLayout*>(layout())->insertWidget(0, button);
    }
    symbolButton_ = button;
}

WSSFSymbolPicker* WorkspaceProfileNameEditView::symbolButton() const { return symbolButton_.data(); }

void WorkspaceProfileNameEditView::setNameFocused(bool focused) {
    if (*nameFocused_ == focused) {
        return;
    }
    *nameFocused_ = focused;
    if (focused) {
        // The rename begins: Escape comes back to this name.
        *nameBeforeRename_ = profile_.get().name;
    }
    refreshField();
}

void WorkspaceProfileNameEditView::reload() {
    const auto current = profile_.get();
    if (current.id != shownProfileID_) {
        shownProfileID_ = current.id;
        *nameFocused_ = false;
        *nameBeforeRename_ = current.name;
    }
    if (candidateColors(current) != shownCandidates_) {
        rebuildSymbolButton();
    } else if (symbolButton_) {
        symbolButton_->update();
    }
    refreshField();
}

void WorkspaceProfileNameEditView::refreshField() {
    if (!nameField_) {
        return;
    }
    // The look behind the field is this view's to draw.
    update();
    nameField_->update(nameField_->coordinator()->parent);
}

void WorkspaceProfileNameEditView::paintEvent(QPaintEvent*) {
    if (!nameField_) {
        return;
    }
    // A faint fill of the text colour under the pointer, a border in the accent colour while renaming.
    QPainter painter(this);
    paintInlineNameFieldLook(painter, *this, QRectF(nameField_->geometry()), *nameHovered_ ? 0.1 : 0,
                             *nameFocused_ ? 1 : 0);
}

bool WorkspaceProfileNameEditView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nameField_) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            *nameHovered_ = true;
            refreshField();
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            *nameHovered_ = false;
            refreshField();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Workspace
