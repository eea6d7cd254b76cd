#include "Workspace/PreviewViews/WorkspaceWindowCommandsView.hpp"

#include "Workspace/PreviewViews/TemplateOperationEditors.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowScriptHelpView.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/Shapes.hpp"
#include "Platform/SwiftUI/Views/SystemControls.hpp"

#include "Platform/AppKit/NSHapticFeedbackManager.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/Views/NSPopover.hpp"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

using Policy = AppTemplate::ArgumentPolicy;

QString commandsText(const char* key) {
    return QString::fromStdString(WorkspaceResourceBundle::localizedString(key));
}

// The repository button's mark: our own drawing of a page with a folded corner and a code sign.
QPixmap templateRepositoryMark(double side, const QColor& color) {
    QPixmap mark(static_cast<int>(side * 2), static_cast<int>(side * 2));
    mark.setDevicePixelRatio(2);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2));
    const QRectF page(side * 0.15, side * 0.08, side * 0.7, side * 0.84);
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - side * 0.2, page.top());
    outline.lineTo(page.right(), page.top() + side * 0.2);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    painter.drawPath(outline);
    const double mid = page.center().y() + side * 0.08;
    painter.drawPolyline(QPolygonF({QPointF(page.left() + side * 0.22, mid - side * 0.12),
                                    QPointF(page.left() + side * 0.12, mid),
                                    QPointF(page.left() + side * 0.22, mid + side * 0.12)}));
    painter.drawPolyline(QPolygonF({QPointF(page.right() - side * 0.22, mid - side * 0.12),
                                    QPointF(page.right() - side * 0.12, mid),
                                    QPointF(page.right() - side * 0.22, mid + side * 0.12)}));
    return mark;
}

QPushButton* plainLinkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setMinimumHeight(24);
    QFont font = button->font();
    font.setPixelSize(10);
    button->setFont(font);
    return button;
}

// The scroll area's content: in view mode on the text background in a 6-point rounded rectangle with continuous
// corners, in the form modes on nothing.
class CommandsContent final : public QWidget {
public:
    CommandsContent(bool drawsTextBackground, QWidget* parent)
        : QWidget(parent), drawsTextBackground_(drawsTextBackground) {
        SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme) { update(); });
    }

    static constexpr double cornerRadius = 6;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!drawsTextBackground_) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(SwiftUI::roundedRectanglePath(QRectF(rect()), cornerRadius,
                                                       SwiftUI::RoundedCornerStyle::continuous),
                         SFSymbols::symbolQColor(SwiftUI::Color(NSColor::textBackgroundColor()),
                                                 SwiftUI::environment(*this).colorScheme));
    }

private:
    bool drawsTextBackground_;
};

// Grows from one line to three with what is typed, and scrolls beyond.
void fitBundleIdentifierLines(QPlainTextEdit& field) {
    // One line a block: the field does not wrap.
    const int lines = std::clamp(field.document()->blockCount(), 1, 3);
    const int margins = static_cast<int>(std::ceil(2 * field.document()->documentMargin())) + 2 * field.frameWidth();
    field.setFixedHeight(lines * field.fontMetrics().lineSpacing() + margins);
}

void playGenericHaptic() {
    NSHapticFeedbackManager::defaultPerformer().performFeedbackPattern(NSHapticFeedbackPattern::generic,
                                                                      NSHapticFeedbackPerformanceTime::now);
}

} // namespace

WorkspaceWindowCommandsView::WorkspaceWindowCommandsView(SwiftUI::Binding<AXWindowSnapshot> window,
                                                         const std::string& appName, bool createsTemplate,
                                                         bool isEditable, std::function<void()> dismiss,
                                                         QWidget* parent)
    : QWidget(parent), window_(std::move(window)), model_(window_.get(), appName, createsTemplate, isEditable),
      dismiss_(std::move(dismiss)) {
    const bool form = model_.mode() != WorkspaceWindowCommandsModel::Mode::view;
    setFixedSize(form ? QSize(560, 580) : QSize(720, 600));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // Header: the title, and in view mode the template's name after it.
    auto* header = new QHBoxLayout();
    auto* titleLabel = new QLabel(title(), this);
    titleLabel->setObjectName(QStringLiteral("title"));
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(17);
    titleLabel->setFont(titleFont);
    header->addWidget(titleLabel);
    if (!form && model_.sourceTemplate()) {
        auto* name = new QLabel(QString::fromStdString(model_.sourceTemplate()->templateName), this);
        name->setObjectName(QStringLiteral("templateName"));
        name->setForegroundRole(QPalette::PlaceholderText);
        header->addWidget(name);
    }
    header->addStretch();
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area draws nothing of its own: the sheet's background shows through it. It scrolls up and down
    // only, under the system's overlay indicator.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SwiftUI::useOverlayScrollIndicators(*scroll);
    auto* content = new CommandsContent(!form, scroll);
    content->setObjectName(QStringLiteral("commandsContent"));
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(1, 1, 1, 1);
    contentColumn->setSpacing(20);
    if (form) {
        buildForm(*content);
    } else {
        QWidget* text = nullptr;
        if (const auto& yaml = model_.templateYAML()) {
            auto* editor = new QPlainTextEdit(QString::fromStdString(*yaml), content);
            editor->setReadOnly(true);
            editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(12);
            editor->setFont(mono);
            // The text lies on the content's background.
            editor->setFrameShape(QFrame::NoFrame);
            editor->viewport()->setAutoFillBackground(false);
            editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
            text = editor;
        } else {
            auto* notice = new QLabel(commandsText("Couldn’t Read Template"), content);
            notice->setForegroundRole(QPalette::PlaceholderText);
            text = notice;
        }
        text->setContentsMargins(12, 12, 12, 12);
        contentColumn->addWidget(text);
        templateText_ = text;
    }
    contentColumn->addStretch();
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    saveErrorLabel_ = new QLabel(this);
    QFont caption = saveErrorLabel_->font();
    caption.setPixelSize(10);
    saveErrorLabel_->setFont(caption);
    saveErrorLabel_->setStyleSheet(QStringLiteral("color: #FF3B30;"));
    saveErrorLabel_->setWordWrap(true);
    saveErrorLabel_->hide();
    column->addWidget(saveErrorLabel_);

    // The help button lists every placeholder; the repository button opens the templates' page.
    auto* links = new QHBoxLayout();
    links->setSpacing(8);
    QStringList tokens;
    for (const auto& variable : WorkspaceWindowScriptHelpContent::supportedVariables()) {
        tokens.append(QString::fromStdString(variable.token));
    }
    helpButton_ = plainLinkButton(tokens.join(QLatin1Char(' ')), this);
    helpButton_->setIcon(SFSymbols::symbolPixmap("questionmark.circle", colorScheme_, 12,
                                                 SwiftUI::Color::blue()));
    links->addWidget(helpButton_);
    links->addStretch();
    repositoryButton_ = plainLinkButton(commandsText("App Template"), this);
    repositoryButton_->setIcon(templateRepositoryMark(12, SFSymbols::SymbolSurfaceColors::of(colorScheme_).accent));
    repositoryButton_->setToolTip(commandsText("View Template Files and Documentation on GitHub"));
    links->addWidget(repositoryButton_);
    column->addLayout(links);
    QObject::connect(helpButton_, &QPushButton::clicked, this, [this] { toggleScriptHelp(); });
    QObject::connect(repositoryButton_, &QPushButton::clicked, this, [] {
        playGenericHaptic();
        if (auto address = Foundation::URL::string(WorkspaceWindowCommandsModel::templateRepositoryAddress())) {
            NSWorkspace::sharedWorkspace().openURL(*address);
        }
    });

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch();
    dismissButton_ = new QPushButton(commandsText(form ? "Cancel" : "Close"), this);
    buttons->addWidget(dismissButton_);
    QObject::connect(dismissButton_, &QPushButton::clicked, this, [this] { dismiss_(); });
    if (form) {
        saveButton_ = new QPushButton(commandsText("Save Custom Template"), this);
        saveButton_->setDefault(true);
        buttons->addWidget(saveButton_);
        QObject::connect(saveButton_, &QPushButton::clicked, this, [this] { saveCustomTemplate(); });
    } else {
        dismissButton_->setDefault(true);
    }
    column->addLayout(buttons);
    // The sheet's background follows the appearance it is shown in.
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme scheme) { setColorScheme(scheme); });
}

WorkspaceWindowCommandsView::~WorkspaceWindowCommandsView() {
    if (helpPopover_) {
        helpPopover_->didClose = nullptr;
        helpPopover_->close();
    }
}

void WorkspaceWindowCommandsView::buildForm(QWidget& content) {
    auto* contentColumn = static_cast<QVBoxLayout*>(content.layout());
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(new QLabel(commandsText("Template Name"), &content), 0, 0);
    nameField_ = new QLineEdit(QString::fromStdString(model_.draftTemplateName), &content);
    nameField_->setEnabled(model_.createsTemplate());
    grid->addWidget(nameField_, 0, 1);
    auto* bundleLabel = new QLabel(commandsText("Bundle IDs"), &content);
    bundleLabel->setContentsMargins(0, 4, 0, 0);
    grid->addWidget(bundleLabel, 1, 0, Qt::AlignTop);
    bundleIdentifiersField_ = new QPlainTextEdit(QString::fromStdString(model_.draftBundleIdentifiers), &content);
    bundleIdentifiersField_->setLineWrapMode(QPlainTextEdit::NoWrap);
    bundleIdentifiersField_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SwiftUI::useOverlayScrollIndicators(*bundleIdentifiersField_);
    fitBundleIdentifierLines(*bundleIdentifiersField_);
    grid->addWidget(bundleIdentifiersField_, 1, 1);
    grid->addWidget(new QLabel(commandsText("Arguments"), &content), 2, 0);
    auto* segments = new QHBoxLayout();
    segments->setSpacing(0);
    auto* group = new QButtonGroup(&content);
    for (const auto& [policy, label] : {std::pair{Policy::none, "None"}, std::pair{Policy::one, "One"},
                                        std::pair{Policy::many, "Multiple"}}) {
        auto* segment = new QPushButton(commandsText(label), &content);
        segment->setCheckable(true);
        segment->setChecked(model_.draftArgumentPolicy == policy);
        group->addButton(segment);
        segments->addWidget(segment);
        policySegments_.push_back(segment);
        QObject::connect(segment, &QPushButton::clicked, this, [this, policy = policy] {
            model_.draftArgumentPolicy = policy;
        });
    }
    segments->addStretch();
    grid->addLayout(segments, 2, 1);
    contentColumn->addLayout(grid);

    QObject::connect(nameField_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.draftTemplateName = text.toStdString(); });
    QObject::connect(bundleIdentifiersField_, &QPlainTextEdit::textChanged, this, [this] {
        model_.draftBundleIdentifiers = bundleIdentifiersField_->toPlainText().toStdString();
        fitBundleIdentifierLines(*bundleIdentifiersField_);
    });

    launchEditor_ = new LaunchApplicationEditor(
        {[this] { return model_.draftLaunchApplication; },
         [this](WLLaunchApplication value) { model_.draftLaunchApplication = std::move(value); }},
        &content);
    contentColumn->addWidget(launchEditor_);
    openNewWindowEditor_ = new OpenNewWindowEditor(
        {[this] { return model_.draftOpenNewWindow; },
         [this](WLOpenNewWindow value) { model_.draftOpenNewWindow = std::move(value); }},
        &content);
    contentColumn->addWidget(openNewWindowEditor_);
}

QString WorkspaceWindowCommandsView::title() const {
    switch (model_.mode()) {
    case WorkspaceWindowCommandsModel::Mode::create:
        return commandsText("Create Custom Template");
    case WorkspaceWindowCommandsModel::Mode::edit:
        return commandsText("Edit Template");
    case WorkspaceWindowCommandsModel::Mode::view:
        break;
    }
    return commandsText("View Template");
}

QPushButton* WorkspaceWindowCommandsView::argumentPolicySegment(AppTemplate::ArgumentPolicy policy) const {
    const auto index = static_cast<std::size_t>(policy);
    return index < policySegments_.size() ? policySegments_[index] : nullptr;
}

void WorkspaceWindowCommandsView::setColorScheme(SwiftUI::ColorScheme scheme) {
    colorScheme_ = scheme;
    update();
}

void WorkspaceWindowCommandsView::saveCustomTemplate() {
    const auto path = model_.saveCustomTemplate();
    if (!path) {
        showSaveError();
        return;
    }
    auto window = window_.get();
    window.openArgs.launchTemplatePath = *path;
    window_.set(std::move(window));
    dismiss_();
}

void WorkspaceWindowCommandsView::showSaveError() {
    const auto& error = model_.saveError();
    saveErrorLabel_->setText(error ? QString::fromStdString(*error) : QString());
    saveErrorLabel_->setVisible(error.has_value());
}

void WorkspaceWindowCommandsView::toggleScriptHelp() {
    playGenericHaptic();
    setShowsScriptHelp(!showsScriptHelp_);
}

void WorkspaceWindowCommandsView::setShowsScriptHelp(bool shows) {
    showsScriptHelp_ = shows;
    if (!shows) {
        if (helpPopover_) {
            helpPopover_->close();
        }
        return;
    }
    helpPopover_ = NSPopover::make();
    helpPopover_->setBehavior(NSPopoverBehavior::transient);
    helpPopover_->setArrowEdges({NSRectEdge::minY});
    helpPopover_->setContentView(new WorkspaceWindowScriptHelpView());
    QPointer<WorkspaceWindowCommandsView> self(this);
    helpPopover_->didClose = [self] {
        if (self) {
            self->showsScriptHelp_ = false;
        }
    };
    // Anchored on the button's bounds, its arrow on the button's bottom edge.
    helpPopover_->showRelativeToRect(QRectF(), helpButton_, NSRectEdge::minY);
}

WorkspaceWindowScriptHelpView* WorkspaceWindowCommandsView::scriptHelpPanel() const {
    return helpPopover_ && helpPopover_->isShown()
               ? dynamic_cast<WorkspaceWindowScriptHelpView*>(helpPopover_->contentView())
               : nullptr;
}

void WorkspaceWindowCommandsView::keyPressEvent(QKeyEvent* event) {
    const bool form = saveButton_ != nullptr;
    if (event->key() == Qt::Key_Escape && form) {
        dismiss_();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (form) {
            saveCustomTemplate();
        } else {
            dismiss_();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void WorkspaceWindowCommandsView::paintEvent(QPaintEvent*) {
    // The quinary content tone in the dark appearance, none in the light one.
    if (colorScheme_ == SwiftUI::ColorScheme::dark) {
        QPainter painter(this);
        painter.fillRect(rect(), SwiftUI::contentColor(colorScheme_, 0.05));
    }
}

} // namespace Workspace
