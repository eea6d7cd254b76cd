#include "SFSymbols/Views/SFSymbolPicker.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "SFSymbols/Views/SymbolPickerEnvironment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace SFSymbols {

namespace {
// The accent colour the preview is drawn in.
SwiftUI::Color symbolPickerTint() {
    return SwiftUI::Color::blue();
}
} // namespace

// The preview button in the plain style: only its label, drawn in the scheme of where it is shown (a form's
// own appearance too): the chosen symbol, else "Select..." in the tint.
class SFSymbolPicker::PreviewButton final : public QAbstractButton {
public:
    explicit PreviewButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(previewSide, previewSide);
        setFocusPolicy(Qt::TabFocus);
        SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme) { update(); });
    }
    void setImage(std::optional<SwiftUI::Image> image) {
        image_ = std::move(image);
        update();
    }
    const std::optional<SwiftUI::Image>& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto environment = SwiftUI::environment(*this);
        const QRectF area(rect());
        if (image_) {
            const auto picture =
                SwiftUI::symbolImage(*image_, environment, previewPointSize, SwiftUI::symbolScale(painter));
            if (!picture.isNull()) {
                const auto size = picture.deviceIndependentSize();
                painter.drawImage(QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size),
                                  picture);
            }
            return;
        }
        painter.setPen(symbolQColor(symbolPickerTint(), environment.colorScheme));
        painter.setFont(font());
        painter.drawText(area, Qt::AlignCenter | Qt::TextDontClip, text());
    }

private:
    std::optional<SwiftUI::Image> image_;
};

SFSymbolPicker::SFSymbolPicker(const std::string& titleResource, SymbolSelection selection, QWidget* parent,
                               SFSymbolPickerViewModifier::LoaderFactory makeLoader)
    : NSView(parent), selection_(std::move(selection)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    title_ =
        new QLabel(QString::fromStdString(Foundation::Bundle::main().localizedString(titleResource)), this);
    // The title in the primary colour of the scheme it is drawn in.
    SwiftUI::followEnvironment(*title_, [title = title_](const SwiftUI::EnvironmentValues& environment) {
        auto colours = title->palette();
        colours.setColor(QPalette::WindowText, symbolQColor(SwiftUI::Color::primary(), environment.colorScheme));
        title->setPalette(colours);
    });
    button_ = new PreviewButton(this);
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
    connect(button_, &QAbstractButton::clicked, this, [this] {
        *isPresented_ = true;
        presentation_->update();
    });
    refresh();
}

QAbstractButton* SFSymbolPicker::previewButton() const {
    return button_;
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
    auto image = previewImage();
    button_->setText(image ? QString()
                           : QString::fromStdString(Foundation::Bundle::main().localizedString("Select...")));
    button_->setImage(std::move(image));
}

} // namespace SFSymbols
