/*
 * Keeps a spinner panel, a failure panel and a content widget in one grid cell and shows what fits
 * the model's phase. Show and hide events go to the model, and refresh(), run through
 * refreshOnChange(), reads the phase and brings the widgets in line. content_,
 * contentFromCatalogue_ and hidden_ together record what stands in the cell, so a repeated refresh
 * in the same phase does not rebuild it.
 */
#include "SFSymbols/Views/SFSymbolsLoader.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QGridLayout>
#include <QShowEvent>

namespace SFSymbols {

SFSymbolsLoader::SFSymbolsLoader(Content content, std::shared_ptr<SFSymbolsLoaderModel> model,
                                 QWidget* parent)
    : QWidget(parent), build_(std::move(content)),
      model_(model ? std::move(model) : SFSymbolsLoaderModel::make()) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    loading_ = new SymbolEmptyStatePanel(
        {SFSymbolsLoaderModel::loadingSymbolName, false, true, "", SFSymbolsLoaderModel::loadingText()},
        this);
    failure_ = new SymbolEmptyStatePanel(
        {SFSymbolsLoaderModel::failureSymbolName, true, false, SFSymbolsLoaderModel::failureTitle(), ""},
        this);
    layout->addWidget(failure_, 0, 0);
    layout->addWidget(loading_, 0, 0, Qt::AlignCenter);
    // Comes last because refresh() already runs once inside this call and uses both panels.
    refreshOnChange(this, [this] { refresh(); });
}

void SFSymbolsLoader::setContent(QWidget* content) {
    delete content_.data();
    content_ = content;
    hidden_ = false;
    if (content != nullptr) {
        static_cast<QGridLayout*>(layout())->addWidget(content, 0, 0);
        // A widget newly added to the cell would otherwise lie above the spinner.
        loading_->raise();
    }
}

void SFSymbolsLoader::refresh() {
    auto phase = model_->phase();
    loading_->setVisible(phase == SFSymbolsLoaderModel::Phase::loading);
    failure_->setVisible(phase == SFSymbolsLoaderModel::Phase::failed);
    switch (phase) {
    case SFSymbolsLoaderModel::Phase::failed:
        // The content is not built.
        failure_->setContent({SFSymbolsLoaderModel::failureSymbolName, true, false,
                              SFSymbolsLoaderModel::failureTitle(), model_->failureDescription()});
        setContent(nullptr);
        contentFromCatalogue_ = false;
        break;
    case SFSymbolsLoaderModel::Phase::loading:
        // Content from an earlier load is replaced as well: loaded, loading, loaded builds the
        // content anew at each step.
        if (!content_ || contentFromCatalogue_) {
            setContent(build_(SFSymbols{}));
            contentFromCatalogue_ = false;
        }
        if (!hidden_) {
            // At opacity 0: laid out and taking its size, but not drawn and out of reach.
            auto policy = content_->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            content_->setSizePolicy(policy);
            content_->hide();
            hidden_ = true;
        }
        break;
    case SFSymbolsLoaderModel::Phase::loaded:
        // False after a loading phase, so the hidden placeholder is replaced by a new widget
        // instead of being shown again.
        if (!contentFromCatalogue_) {
            setContent(build_(model_->contentCatalog()));
            contentFromCatalogue_ = true;
        }
        break;
    }
}

double SFSymbolsLoader::contentOpacity() const {
    if (!content_) {
        return 0;
    }
    return hidden_ ? 0.0 : 1.0;
}

SymbolEmptyStatePanel* SFSymbolsLoader::loadingPanel() const {
    return model_->phase() == SFSymbolsLoaderModel::Phase::loading ? loading_ : nullptr;
}

SymbolEmptyStatePanel* SFSymbolsLoader::failurePanel() const {
    return model_->phase() == SFSymbolsLoaderModel::Phase::failed ? failure_ : nullptr;
}

void SFSymbolsLoader::setColorScheme(SwiftUI::ColorScheme scheme) {
    loading_->setColorScheme(scheme);
    failure_->setColorScheme(scheme);
}

void SFSymbolsLoader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window; they
    // do not count as appearing.
    if (!event->spontaneous()) {
        model_->appear();
    }
}

void SFSymbolsLoader::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        model_->disappear();
    }
}

} // namespace SFSymbols
