#include "SFSymbols/Views/SFSymbolPicker.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "SFSymbols/Views/SymbolPickerEnvironment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace SFSymbols {

namespace {
// The accent colour the preview is drawn in.
SwiftUI::Color symbolPickerTint() {
    return SwiftUI::Color::blue();
}
} // namespace

SFSymbolPicker::SFSymbolPicker(const std::string& titleResource, SymbolSelection selection, QWidget* parent,
                               SFSymbolPickerViewModifier::LoaderFactory makeLoader)
    : NSView(parent), selection_(std::move(selection)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    title_ =
        new QLabel(QString::fromStdString(Foundation::Bundle::main().localizedString(titleResource)), this);
    button_ = new QToolButton(this);
    button_->setAutoRaise(true);
    button_->setFixedSize(previewSide, previewSide);
    button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    row->addWidget(title_, 1);
    row->addWidget(button_);
    auto presented = isPresented_;
    // The popover stands on the whole labelled row.
    presentation_ = sfSymbolPicker(this,
                                   SwiftUI::Binding<bool>([presented] { return *presented; },
                                                          [presented](bool value) { *presented = value; }),
                                   SymbolSelection{selection_.get,
                                                   [this](std::optional<std::string> name) {
                                                       selection_.set(std::move(name));
                                                       refresh();
                                                   }},
                                   std::move(makeLoader));
    connect(button_, &QToolButton::clicked, this, [this] {
        *isPresented_ = true;
        presentation_->update();
    });
    refresh();
}

SFSymbolPicker* SFSymbolPicker::nonOptional(const std::string& titleResource,
                                            std::function<std::string()> get,
                                            std::function<void(std::string)> set, QWidget* parent) {
    return new SFSymbolPicker(titleResource, SymbolSelection::nonOptional(std::move(get), std::move(set)),
                              parent);
}

std::optional<SwiftUI::Image> SFSymbolPicker::previewImage() const {
    auto name = selection_.get();
    if (!name) {
        return std::nullopt;
    }
    return previewSymbolImage(*name, symbolPickerSettings(*this), symbolPickerTint()).font(previewPointSize);
}

void SFSymbolPicker::refresh() {
    if (auto image = previewImage()) {
        button_->setText({});
        SwiftUI::setSymbol(*button_, *image, previewPointSize);
        button_->setIconSize(QSize(static_cast<int>(previewPointSize), static_cast<int>(previewPointSize)));
        button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
        SwiftUI::setSymbol(*button_, std::nullopt, previewPointSize);
        button_->setText(QString::fromStdString(Foundation::Bundle::main().localizedString("Select...")));
        button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The text in the tint of the scheme the button is drawn in.
        SwiftUI::followEnvironment(*button_, [button =
                                                  button_](const SwiftUI::EnvironmentValues& environment) {
            auto colours = button->palette();
            colours.setColor(QPalette::ButtonText, symbolQColor(symbolPickerTint(), environment.colorScheme));
            button->setPalette(colours);
        });
    }
}

} // namespace SFSymbols
