#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "SFSymbols/Picker/SFSymbolsLoaderModel.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace SFSymbols {

class SymbolEmptyStatePanel;

// Shows the catalogue's content once loaded. While loading, the content is built from the empty catalogue and
// laid out invisible under a spinner with "Loading..."; a failure shows its panel instead of the content. It
// loads each time it comes on screen.
class SFSymbolsLoader : public QWidget {
public:
    // Builds the content from a catalogue (the empty one while loading).
    using Content = std::function<QWidget*(const SFSymbols&)>;

    explicit SFSymbolsLoader(Content content, std::shared_ptr<SFSymbolsLoaderModel> model = nullptr,
                             QWidget* parent = nullptr);

    const std::shared_ptr<SFSymbolsLoaderModel>& model() const { return model_; }
    // The content shown (invisible while loading); null after a failure.
    QWidget* contentView() const { return content_; }
    double contentOpacity() const;
    // The loading panel while loading, the failure panel after a failure; null otherwise.
    SymbolEmptyStatePanel* loadingPanel() const;
    SymbolEmptyStatePanel* failurePanel() const;
    void setColorScheme(SwiftUI::ColorScheme scheme);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void setContent(QWidget* content);

    Content build_;
    std::shared_ptr<SFSymbolsLoaderModel> model_;
    QPointer<QWidget> content_;
    bool contentFromCatalogue_ = false;
    bool hidden_ = false;
    SymbolEmptyStatePanel* loading_ = nullptr;
    SymbolEmptyStatePanel* failure_ = nullptr;
};

} // namespace SFSymbols
