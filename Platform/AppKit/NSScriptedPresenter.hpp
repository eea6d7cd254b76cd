#pragma once

#include "Platform/AppKit/NSModalPresenter.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A presenter for tests: it records every alert, panel, menu, colour sampling and share picker it is asked for,
// and answers each from a script, in order per kind. A request with no scripted answer waits until it is answered
// by its own means (a button's click, `respond`, `chooseItem`, keys typed into its window …). Its windows are on
// the machine as with the default presenter; nothing is drawn.
class NSScriptedPresenter : public NSModalPresenter {
public:
    struct AlertRequest {
        std::shared_ptr<NSAlert> alert;
        std::shared_ptr<NSWindow> sheetParent;
        std::optional<NSModalResponse> response;
    };
    struct SavePanelRequest {
        std::shared_ptr<NSSavePanel> panel;
        std::shared_ptr<NSWindow> sheetParent;
        std::optional<NSModalResponse> response;
    };
    struct MenuRequest {
        std::shared_ptr<NSMenu> menu;
        CGPoint location;
        std::shared_ptr<NSMenuItem> chosen;
        bool answered = false;
    };

    // MARK: Scripts

    void answerNextAlert(NSModalResponse response);
    // The button with that title; an alert without one is answered `NSModalResponseAbort`.
    void answerNextAlertWithButton(std::string title);
    void answerNextSavePanel(NSModalResponse response, std::vector<Foundation::URL> urls = {});
    // The item with that title; an empty title (or no such item) dismisses the menu.
    void chooseNextMenuItem(std::string title);
    void answerNextColorSample(std::optional<NSColor> colour);
    void answerNextSharingPicker(std::optional<std::string> service);

    // MARK: Records, in the order they came

    const std::vector<AlertRequest>& alerts() const { return alerts_; }
    const std::vector<SavePanelRequest>& savePanels() const { return savePanels_; }
    const std::vector<MenuRequest>& menus() const { return menus_; }
    int colorSampleCount() const { return colorSamples_; }
    const std::vector<std::vector<std::string>>& sharingPickers() const { return sharingPickers_; }

    // MARK: Presenting

    Concurrency::Task<NSModalResponse> presentAlert(std::shared_ptr<NSAlert> alert,
                                                    std::shared_ptr<NSWindow> sheetParent) override;
    Concurrency::Task<NSModalResponse> presentSavePanel(std::shared_ptr<NSSavePanel> panel,
                                                        std::shared_ptr<NSWindow> sheetParent) override;
    Concurrency::Task<std::shared_ptr<NSMenuItem>> presentMenu(std::shared_ptr<NSMenu> menu,
                                                               CGPoint screenLocation) override;
    Concurrency::Task<std::optional<NSColor>> presentColorSampler() override;
    Concurrency::Task<std::optional<std::string>> presentSharingServicePicker(std::vector<std::string> items,
                                                                             CGRect screenRect) override;

    // Installs a scripted presenter for a scope and puts the previous one back afterwards.
    class Installation {
    public:
        Installation();
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;
        NSScriptedPresenter& operator*() const { return *presenter_; }
        NSScriptedPresenter* operator->() const { return presenter_.get(); }

    private:
        std::shared_ptr<NSModalPresenter> previous_;
        std::shared_ptr<NSScriptedPresenter> presenter_;
    };

private:
    using AlertAnswer = std::variant<NSModalResponse, std::string>;
    std::deque<AlertAnswer> alertAnswers_;
    std::deque<std::pair<NSModalResponse, std::vector<Foundation::URL>>> savePanelAnswers_;
    std::deque<std::string> menuAnswers_;
    std::deque<std::optional<NSColor>> colorAnswers_;
    std::deque<std::optional<std::string>> sharingAnswers_;

    std::vector<AlertRequest> alerts_;
    std::vector<SavePanelRequest> savePanels_;
    std::vector<MenuRequest> menus_;
    int colorSamples_ = 0;
    std::vector<std::vector<std::string>> sharingPickers_;
};
