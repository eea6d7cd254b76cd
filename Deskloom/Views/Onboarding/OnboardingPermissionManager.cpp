/*
 * Connects onboarding to the permission manager: it installs the presenter for accessibility
 * requests and merges the manager's three flag publishers into one change callback.
 */
#include "Deskloom/Views/Onboarding/OnboardingPermissionManager.hpp"

#include "Grantly/Views/GrantlyAssistant.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"

#include <optional>
#include <vector>

namespace Deskloom {

void OnboardingPermissionManager::registerAccessibilityAssistant() {
    PermissionManager::setAccessibilityAssistantPresenter([] {
        Grantly::GrantlyAssistant::shared()->present(Grantly::GrantlyPanel::accessibility,
                                                     Grantly::GrantlyHostApp::fromBundle(Foundation::Bundle::main()),
                                                     std::nullopt);
    });
}

// The callback gets no value, so the receiver reads the flags again. If a flag is false on
// subscribing and later turns true, the false is dropped and `onChange` runs once.
Combine::AnyCancellable OnboardingPermissionManager::observeChanges(std::function<void()> onChange) {
    // The manager's publishers start with the current value; only later ones are changes.
    auto subscriptions = std::make_shared<std::vector<Combine::AnyCancellable>>();
    auto notify = [onChange](bool) { onChange(); };
    subscriptions->push_back(manager_->accessibilityGrantedPublisher().dropFirst().sink(notify));
    subscriptions->push_back(manager_->automationGrantedPublisher().dropFirst().sink(notify));
    subscriptions->push_back(manager_->isRequestingAutomationPublisher().dropFirst().sink(notify));
    // The returned cancellable owns all three subscriptions; cancelling it clears the vector and
    // ends them together.
    return Combine::AnyCancellable([subscriptions] { subscriptions->clear(); });
}

} // namespace Deskloom
