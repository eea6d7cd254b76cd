#include "Deskloom/Settings/VantrelWorkspaceImportView.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace Deskloom {

VantrelWorkspaceImportView::VantrelWorkspaceImportView(std::shared_ptr<Workspace::WorkspaceStore> store,
                                                       QWidget* parent)
    : NSView(parent), store_(std::move(store)), activation_([this] { refreshImportOffer(); }),
      presence_(*this, [this] { refreshImportOffer(); }, {}) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    offer_ = new QWidget(this);
    auto* stack = new QVBoxLayout(offer_);
    stack->setContentsMargins(0, 50, 0, 0);
    stack->setSpacing(10);
    count_ = new QLabel(offer_);
    count_->setAlignment(Qt::AlignHCenter);
    count_->setWordWrap(true);
    // The callout font, in the secondary colour of the scheme it is drawn in.
    QFont callout = count_->font();
    callout.setPixelSize(12);
    count_->setFont(callout);
    SwiftUI::followEnvironment(*count_, [label = count_](const SwiftUI::EnvironmentValues& environment) {
        const auto secondary = SwiftUI::Color::secondary().resolve(environment);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText,
                         QColor::fromRgbF(secondary.red, secondary.green, secondary.blue, secondary.opacity));
        label->setPalette(colours);
    });
    button_ = new QPushButton(QString::fromStdString(Foundation::localizedString("Import from Vantrel")), offer_);
    button_->setMinimumHeight(28);
    // As wide as the view, its lines centred: it wraps only where the view is narrower than the line.
    stack->addWidget(count_);
    stack->addWidget(button_, 0, Qt::AlignHCenter);
    layout->addWidget(offer_);
    layout->addStretch();
    connect(button_, &QPushButton::clicked, this, [this] {
        if (workspaceImport_) {
            importWorkspaces(*workspaceImport_);
        }
    });
    profilesObservation_ = store_->profilesDidChange().sink([this](const Combine::Void&) { update(); });
    update();
}

VantrelWorkspaceImportView::~VantrelWorkspaceImportView() {
    *alive_ = false;
    alertTask_.cancel();
    presence_.leave();
}

void VantrelWorkspaceImportView::viewDidMoveToWindow() { presence_.reevaluate(); }

bool VantrelWorkspaceImportView::showsOffer() const { return !offer_->isHidden(); }

void VantrelWorkspaceImportView::refreshImportOffer() {
    workspaceImport_ = VantrelWorkspaceImport::detectCompanionList(store_->storeName());
    update();
}

void VantrelWorkspaceImportView::importWorkspaces(const VantrelWorkspaceImport& workspaceImport) {
    if (!store_->profiles().empty()) {
        return;
    }
    try {
        workspaceImport.performImport(store_->storeName());
    } catch (const Foundation::Error& error) {
        setImportError(error.errorDescription());
        return;
    }
    store_->loadProfiles();
}

void VantrelWorkspaceImportView::update() {
    bool shows = store_->profiles().empty() && workspaceImport_.has_value();
    if (workspaceImport_) {
        count_->setText(QString::fromStdString(Foundation::localizedFormat(
            "%lld workspaces available to import", {Foundation::FormatArgument(workspaceImport_->profileCount)})));
    }
    offer_->setHidden(!shows);
}

void VantrelWorkspaceImportView::setImportError(std::optional<std::string> error) {
    importError_ = std::move(error);
    if (!importError_) {
        return;
    }
    alertTask_.cancel();
    std::weak_ptr<bool> alive = alive_;
    alertTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [this, alive]() -> Concurrency::Task<void> {
        auto message = importError_.value_or("");
        std::vector<std::string> buttons{Foundation::localizedString("OK")};
        co_await presentSettingsAlert(*this, Foundation::localizedString("Unable to Import Workspaces"), message,
                                      std::move(buttons));
        // Dismissed by the button or otherwise: the error goes.
        if (auto held = alive.lock(); held && *held) {
            importError_.reset();
        }
    });
}

} // namespace Deskloom
