#include "Platform/AppKit/NSScriptedPresenter.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSSavePanel.hpp"

void NSScriptedPresenter::answerNextAlert(NSModalResponse response) { alertAnswers_.emplace_back(response); }

void NSScriptedPresenter::answerNextAlertWithButton(std::string title) { alertAnswers_.emplace_back(std::move(title)); }

void NSScriptedPresenter::answerNextSavePanel(NSModalResponse response, std::vector<Foundation::URL> urls) {
    savePanelAnswers_.emplace_back(response, std::move(urls));
}

void NSScriptedPresenter::chooseNextMenuItem(std::string title) { menuAnswers_.push_back(std::move(title)); }

void NSScriptedPresenter::answerNextColorSample(std::optional<NSColor> colour) {
    colorAnswers_.push_back(std::move(colour));
}

void NSScriptedPresenter::answerNextSharingPicker(std::optional<std::string> service) {
    sharingAnswers_.push_back(std::move(service));
}

Concurrency::Task<NSModalResponse> NSScriptedPresenter::presentAlert(std::shared_ptr<NSAlert> alert,
                                                                     std::shared_ptr<NSWindow> sheetParent) {
    auto index = alerts_.size();
    alerts_.push_back(AlertRequest{alert, sheetParent, std::nullopt});
    if (!alertAnswers_.empty()) {
        auto answer = std::move(alertAnswers_.front());
        alertAnswers_.pop_front();
        NSModalResponse response = NSModalResponseAbort;
        if (const auto* code = std::get_if<NSModalResponse>(&answer)) {
            response = *code;
        } else {
            for (const auto& button : alert->buttons()) {
                if (button->title() == std::get<std::string>(answer)) {
                    response = button->tag();
                }
            }
        }
        alert->respond(response);
    }
    auto response = co_await alert->awaitResponse();
    alerts_[index].response = response;
    co_return response;
}

Concurrency::Task<NSModalResponse> NSScriptedPresenter::presentSavePanel(std::shared_ptr<NSSavePanel> panel,
                                                                         std::shared_ptr<NSWindow> sheetParent) {
    auto index = savePanels_.size();
    savePanels_.push_back(SavePanelRequest{panel, sheetParent, std::nullopt});
    if (!savePanelAnswers_.empty()) {
        auto answer = std::move(savePanelAnswers_.front());
        savePanelAnswers_.pop_front();
        // An answer the panel cannot take (a location it does not allow) cancels it.
        if (!panel->respond(answer.first, std::move(answer.second))) {
            panel->respond(NSModalResponseCancel);
        }
    }
    auto response = co_await panel->awaitResponse();
    savePanels_[index].response = response;
    co_return response;
}

Concurrency::Task<std::shared_ptr<NSMenuItem>> NSScriptedPresenter::presentMenu(std::shared_ptr<NSMenu> menu,
                                                                                CGPoint screenLocation) {
    auto index = menus_.size();
    menus_.push_back(MenuRequest{menu, screenLocation, nullptr, false});
    if (!menuAnswers_.empty()) {
        auto title = std::move(menuAnswers_.front());
        menuAnswers_.pop_front();
        std::shared_ptr<NSMenuItem> item;
        for (const auto& candidate : menu->itemArray()) {
            if (!title.empty() && candidate->title() == title) {
                item = candidate;
                break;
            }
        }
        if (!item || !menu->chooseItem(item)) {
            menu->cancelTracking();
        }
    }
    auto chosen = co_await menu->awaitChoice();
    menus_[index].chosen = chosen;
    menus_[index].answered = true;
    co_return chosen;
}

Concurrency::Task<std::optional<NSColor>> NSScriptedPresenter::presentColorSampler() {
    ++colorSamples_;
    if (colorAnswers_.empty()) {
        // Without a script the sampler works as the default one does (a click on the machine).
        co_return co_await NSModalPresenter::presentColorSampler();
    }
    auto answer = std::move(colorAnswers_.front());
    colorAnswers_.pop_front();
    co_return answer;
}

Concurrency::Task<std::optional<std::string>>
NSScriptedPresenter::presentSharingServicePicker(std::vector<std::string> items, CGRect screenRect) {
    sharingPickers_.push_back(items);
    if (sharingAnswers_.empty()) {
        co_return co_await NSModalPresenter::presentSharingServicePicker(std::move(items), screenRect);
    }
    auto answer = std::move(sharingAnswers_.front());
    sharingAnswers_.pop_front();
    co_return answer;
}

NSScriptedPresenter::Installation::Installation()
    : previous_(NSModalPresenter::current()), presenter_(std::make_shared<NSScriptedPresenter>()) {
    NSModalPresenter::install(presenter_);
}

NSScriptedPresenter::Installation::~Installation() { NSModalPresenter::install(previous_); }
