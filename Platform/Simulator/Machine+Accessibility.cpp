#include "Platform/Accessibility/Types/AXValue.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/MachineAccessibility.hpp"

#include <algorithm>
#include <shared_mutex>
#include <thread>

namespace Simulator {

namespace {

// `kAXCopyMultipleAttributeOptionStopOnError`.
constexpr std::uint32_t stopOnError = 1;

// A request that has to wait blocks its thread on the runtime's clock, counting as idle meanwhile, so virtual
// time reaches the end of the wait.
void waitOnRuntimeClock(Concurrency::Duration duration) {
    Foundation::DispatchSemaphore never(0);
    never.wait(Concurrency::ContinuousClock::now() + duration);
}

// The levels at which applications show the windows Accessibility lists: ordinary, floating, modal and utility.
bool isApplicationWindowLevel(CGWindowLevel level) {
    return level >= kCGNormalWindowLevel && level <= kCGUtilityWindowLevel;
}

CFValue textList(const std::vector<std::string>& names) {
    CFValue::Array list;
    for (const auto& name : names) {
        list.emplace_back(name);
    }
    return CFValue(std::move(list));
}

// The requests whose answers change nothing: any number of them may be answered at once.
bool onlyReads(AccessibilityMessage::Kind kind) {
    using Kind = AccessibilityMessage::Kind;
    switch (kind) {
    case Kind::copyAttributeValue:
    case Kind::copyAttributeNames:
    case Kind::isAttributeSettable:
    case Kind::copyMultipleAttributeValues:
    case Kind::copyParameterizedAttributeValue:
    case Kind::copyActionNames:
    case Kind::copyActionDescription:
    case Kind::windowNumber:
        return true;
    default:
        return false;
    }
}

const char* actionDescription(const std::string& action) {
    if (action == "AXPress") {
        return "press";
    }
    if (action == "AXRaise") {
        return "raise";
    }
    return "";
}

} // namespace

// MARK: - The platform's side

AXError Machine::sendAccessibilityMessage(const AXUIElement& element, AccessibilityMessage& message) {
    // Worker threads of many applications read at the same time; reads wait only for changes, not for each
    // other.
    if (onlyReads(message.kind)) {
        Outbox outbox;
        std::optional<AXError> answered;
        {
            std::shared_lock lock(mutex_);
            answered = answerReadingAccessibilityMessageShared(element, message, outbox);
        }
        if (answered) {
            sendOut(std::move(outbox));
            return *answered;
        }
    }
    Concurrency::Duration wait{};
    bool answersAfterWaiting = true;
    Microseconds start = 0;
    Outbox outbox;
    AXError result = kAXErrorSuccess;
    {
        std::lock_guard lock(mutex_);
        auto& state = accessibilityLocked();
        float timeout = element.messagingTimeout() > 0 ? element.messagingTimeout() : state.globalTimeout;
        if (!settings_.accessibilityTrusted) {
            return kAXErrorAPIDisabled;
        }
        if (element.kind() == AXUIElement::Kind::systemWide) {
            return state.answerSystemWide(*this, message);
        }
        const auto* process = findProcessLocked(element.pid());
        if (!process) {
            return kAXErrorInvalidUIElement;
        }
        if (!process->isApplication) {
            // A process without a user interface has no one to answer.
            return kAXErrorCannotComplete;
        }
        auto* tree = state.tree(*this, element.pid());
        ++tree->requestCount;
        if (!tree->failNext.empty()) {
            AXError error = tree->failNext.front();
            tree->failNext.pop_front();
            return error;
        }
        // Timeouts come as single-precision seconds: 0.2 is meant, not the float nearest to it.
        Concurrency::Duration limit = std::chrono::round<std::chrono::microseconds>(Concurrency::seconds(timeout));
        Concurrency::Duration responseTime = tree->behaviour.responseTime;
        if (tree->behaviour.hung || responseTime >= limit) {
            wait = limit;
            answersAfterWaiting = false;
        } else {
            wait = std::max(responseTime, Concurrency::Duration::zero());
        }
        start = tree->startTime;
        if (answersAfterWaiting && wait == Concurrency::Duration::zero()) {
            // An application that answers at once answers under the same hold of the lock: one acquisition per
            // message, not three, for threads that all meet on this lock.
            result = state.answer(*this, element, message, outbox);
            prepareDeliveryLocked(outbox);
        }
    }
    if (!answersAfterWaiting) {
        waitOnRuntimeClock(wait);
        return kAXErrorCannotComplete;
    }
    if (wait > Concurrency::Duration::zero()) {
        waitOnRuntimeClock(wait);
        std::lock_guard lock(mutex_);
        const auto* process = findProcessLocked(element.pid());
        if (!process || process->startTime != start) {
            return kAXErrorInvalidUIElement;
        }
        result = accessibilityLocked().answer(*this, element, message, outbox);
        prepareDeliveryLocked(outbox);
    }
    sendOut(std::move(outbox));
    return result;
}

// The exclusive way above, step for step, for a request that only reads: it gives the same answer and counts
// the request the same way, or leaves it to that way before counting it.
std::optional<AXError> Machine::answerReadingAccessibilityMessageShared(const AXUIElement& element,
                                                                        AccessibilityMessage& message,
                                                                        Outbox& outbox) {
    auto& state = accessibilityLocked();
    float timeout = element.messagingTimeout() > 0 ? element.messagingTimeout() : state.globalTimeout;
    if (!settings_.accessibilityTrusted) {
        return kAXErrorAPIDisabled;
    }
    if (element.kind() == AXUIElement::Kind::systemWide) {
        return std::nullopt;
    }
    const auto* process = findProcessLocked(element.pid());
    if (!process) {
        return kAXErrorInvalidUIElement;
    }
    if (!process->isApplication) {
        return kAXErrorCannotComplete;
    }
    // Making or renewing a tree, taking a queued failure and numbering the Dock's items are changes.
    auto found = state.trees.find(element.pid());
    if (found == state.trees.end() || found->second.startTime != process->startTime ||
        !found->second.failNext.empty() ||
        process->bundleIdentifier == std::optional<std::string>("com.apple.dock")) {
        return std::nullopt;
    }
    auto& tree = found->second;
    Concurrency::Duration limit =
        std::chrono::round<std::chrono::microseconds>(Concurrency::seconds(timeout));
    if (tree.behaviour.hung || tree.behaviour.responseTime >= limit ||
        tree.behaviour.responseTime > Concurrency::Duration::zero()) {
        return std::nullopt;
    }
    ++tree.requestCount;
    AXError result = state.answer(*this, element, message, outbox);
    // A read that delivers nothing changed nothing the screens or the windows show: noting it as a change only
    // had every change observer (each window of this process, the viewer) look at the machine again.
    if (outbox.empty()) {
        return result;
    }
    while (sharedChangeNoteBusy_.test_and_set(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    prepareDeliveryLocked(outbox);
    sharedChangeNoteBusy_.clear(std::memory_order_release);
    return result;
}

void Machine::setAccessibilityMessagingTimeout(float seconds) {
    std::lock_guard lock(mutex_);
    accessibilityLocked().globalTimeout = seconds > 0 ? seconds : 6;
}

void Machine::promptForAccessibilityTrust() {
    std::lock_guard lock(mutex_);
    ++accessibilityLocked().trustPrompts;
}

int Machine::accessibilityTrustPromptCount() const {
    std::lock_guard lock(mutex_);
    return accessibilityLocked().trustPrompts;
}

// MARK: - Control

void Machine::setAccessibilityBehaviour(PID pid, const AccessibilityBehaviour& behaviour) {
    std::lock_guard lock(mutex_);
    processLocked(pid);
    accessibilityLocked().tree(*this, pid)->behaviour = behaviour;
}

AccessibilityBehaviour Machine::accessibilityBehaviour(PID pid) const {
    std::lock_guard lock(mutex_);
    auto& machine = const_cast<Machine&>(*this);
    auto* tree = accessibilityLocked().tree(machine, pid);
    return tree ? tree->behaviour : AccessibilityBehaviour{};
}

void Machine::failNextAccessibilityRequest(PID pid, AXError error) {
    std::lock_guard lock(mutex_);
    processLocked(pid);
    accessibilityLocked().tree(*this, pid)->failNext.push_back(error);
}

void Machine::setWindowAccessibility(WindowID window, const WindowAccessibility& accessibility) {
    std::lock_guard lock(mutex_);
    windowLocked(window);
    accessibilityLocked().windows[window] = accessibility;
}

std::optional<ElementID> Machine::windowElement(WindowID window) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    if (found == windows_.end()) {
        return std::nullopt;
    }
    auto* tree = accessibilityLocked().tree(const_cast<Machine&>(*this), found->second.owner);
    return tree ? tree->elementOf(window) : std::nullopt;
}

void Machine::setWindowElementID(WindowID window, ElementID element) {
    std::lock_guard lock(mutex_);
    auto* tree = accessibilityLocked().tree(*this, windowLocked(window).owner);
    auto current = tree ? tree->elementOf(window) : std::nullopt;
    if (!current) {
        throw MachineError("window " + std::to_string(window) + " has no element");
    }
    if (*current == element) {
        return;
    }
    if (tree->nodes.count(element) || element == AccessibilityState::applicationElement) {
        throw MachineError("element number in use: " + std::to_string(element));
    }
    auto node = tree->nodes.extract(*current);
    node.key() = element;
    tree->nodes.insert(std::move(node));
    if (auto overrides = tree->overrides.extract(*current)) {
        overrides.key() = element;
        tree->overrides.insert(std::move(overrides));
    }
    tree->windowElements[window] = element;
}

ElementID Machine::addAccessibilityElement(PID pid, ElementID parent, std::map<std::string, CFValue> attributes,
                                           std::optional<ElementID> element) {
    std::lock_guard lock(mutex_);
    processLocked(pid);
    auto* tree = accessibilityLocked().tree(*this, pid);
    if (element && (tree->nodes.count(*element) || *element == AccessibilityState::applicationElement)) {
        throw MachineError("element number in use: " + std::to_string(*element));
    }
    AccessibilityState::Node node;
    node.kind = AccessibilityState::Node::Kind::custom;
    node.parent = parent;
    node.attributes = std::move(attributes);
    ElementID id = element ? *element : tree->allocate();
    tree->nodes.emplace(id, std::move(node));
    tree->linkCustom(parent, id);
    return id;
}

void Machine::setAccessibilityAttribute(PID pid, ElementID element, const std::string& name, CFValue value) {
    std::lock_guard lock(mutex_);
    processLocked(pid);
    accessibilityLocked().tree(*this, pid)->overrides[element][name] = AccessibilityState::Override{std::move(value)};
}

void Machine::setAccessibilityAttributeError(PID pid, ElementID element, const std::string& name, AXError error) {
    std::lock_guard lock(mutex_);
    processLocked(pid);
    accessibilityLocked().tree(*this, pid)->overrides[element][name] =
        AccessibilityState::Override{std::nullopt, error};
}

void Machine::clearAccessibilityAttribute(PID pid, ElementID element, const std::string& name) {
    std::lock_guard lock(mutex_);
    processLocked(pid);
    auto& overrides = accessibilityLocked().tree(*this, pid)->overrides;
    if (auto found = overrides.find(element); found != overrides.end()) {
        found->second.erase(name);
    }
}

std::vector<AccessibilityWrite> Machine::accessibilityWrites() const {
    std::lock_guard lock(mutex_);
    return accessibilityLocked().writes.entries();
}

void Machine::clearAccessibilityWrites() {
    std::lock_guard lock(mutex_);
    accessibilityLocked().writes.clear();
}

std::uint64_t Machine::accessibilityRequestCount(PID pid) const {
    std::lock_guard lock(mutex_);
    auto* tree = accessibilityLocked().tree(const_cast<Machine&>(*this), pid);
    return tree ? tree->requestCount.load() : 0;
}

void Machine::AccessibilityState::Tree::addCustomDescendants(std::vector<ElementID>& ids) const {
    std::vector<ElementID> looking = ids;
    std::vector<ElementID> under;
    while (!looking.empty()) {
        under.clear();
        for (ElementID id : looking) {
            auto [first, end] = customChildrenOf(id);
            for (auto child = first; child != end; ++child) {
                if (!std::binary_search(ids.begin(), ids.end(), child->second)) {
                    under.push_back(child->second);
                }
            }
        }
        std::sort(under.begin(), under.end());
        under.erase(std::unique(under.begin(), under.end()), under.end());
        const auto middle = ids.insert(ids.end(), under.begin(), under.end());
        std::inplace_merge(ids.begin(), middle, ids.end());
        std::swap(looking, under);
    }
}

std::size_t Machine::accessibilityTreeCount() const {
    std::lock_guard lock(mutex_);
    return accessibilityLocked().trees.size();
}

// MARK: - Hooks of the window model

Machine::AccessibilityState& Machine::accessibilityLocked() const {
    if (!accessibility_) {
        accessibility_ = std::make_shared<AccessibilityState>();
    }
    return *accessibility_;
}

void Machine::attachWindowElementLocked(const Window& window) {
    if (!window.accessible || !isApplicationWindowLevel(window.level)) {
        return;
    }
    auto& state = accessibilityLocked();
    auto* tree = state.tree(*this, window.owner);
    if (!tree) {
        return;
    }
    ElementID id = tree->allocate();
    AccessibilityState::Node node;
    node.kind = AccessibilityState::Node::Kind::window;
    node.window = window.id;
    tree->nodes.emplace(id, node);
    tree->windowElements[window.id] = id;
    for (const char* subrole : {"AXCloseButton", "AXMinimizeButton", "AXZoomButton", "AXFullScreenButton"}) {
        AccessibilityState::Node button;
        button.kind = AccessibilityState::Node::Kind::button;
        button.window = window.id;
        button.subrole = subrole;
        tree->nodes.emplace(tree->allocate(), button);
    }
    state.post(*this, window.owner, id, AccessibilityNotifications::windowCreated);
}

void Machine::detachWindowElementLocked(WindowID id) {
    auto found = windows_.find(id);
    if (found == windows_.end()) {
        return;
    }
    auto& state = accessibilityLocked();
    state.windows.erase(id);
    state.writeGeneration.erase(id);
    if (state.fullScreen.count(id)) {
        Outbox outbox;
        state.leaveFullScreen(*this, id, nullptr, outbox);
        deliverLater(std::move(outbox));
    }
    auto* tree = state.tree(*this, found->second.owner);
    auto element = tree ? tree->elementOf(id) : std::nullopt;
    if (!element) {
        return;
    }
    state.post(*this, found->second.owner, *element, AccessibilityNotifications::elementDestroyed);
    // What its program published under it goes with it, as every element of a closed window does.
    std::vector<ElementID> under{*element};
    tree->addCustomDescendants(under);
    std::vector<AccessibilityActionHandler> released;
    for (ElementID id : under) {
        auto custom = tree->nodes.find(id);
        if (id == *element || custom == tree->nodes.end()) {
            continue;
        }
        if (custom->second.perform) {
            released.push_back(std::move(custom->second.perform));
        }
        tree->unlinkCustom(custom->second.parent, id);
        tree->overrides.erase(id);
        tree->nodes.erase(custom);
    }
    if (!released.empty()) {
        // Let go once the lock is free: a handler's captures may reach the machine as they go.
        Outbox outbox;
        outbox.calls.push_back([held = std::make_shared<decltype(released)>(std::move(released))] {});
        deliverLater(std::move(outbox));
    }
    std::erase_if(tree->nodes, [&](const auto& entry) {
        bool gone = entry.second.kind != AccessibilityState::Node::Kind::custom && entry.second.window == id;
        if (gone) {
            tree->overrides.erase(entry.first);
        }
        return gone;
    });
    tree->windowElements.erase(id);
}

void Machine::noteWindowBoundsChangeLocked(const Window& window, const CGRect& before) {
    noteChangeLocked();
    auto& state = accessibilityLocked();
    auto* tree = state.tree(*this, window.owner);
    auto element = tree ? tree->elementOf(window.id) : std::nullopt;
    if (!element) {
        return;
    }
    if (!CGPointEqualToPoint(before.origin, window.bounds.origin)) {
        state.post(*this, window.owner, *element, AccessibilityNotifications::windowMoved);
    }
    if (!CGSizeEqualToSize(before.size, window.bounds.size)) {
        state.post(*this, window.owner, *element, AccessibilityNotifications::windowResized);
    }
}

void Machine::noteWindowMinimizedChangeLocked(const Window& window) {
    noteChangeLocked();
    auto& state = accessibilityLocked();
    auto* tree = state.tree(*this, window.owner);
    auto element = tree ? tree->elementOf(window.id) : std::nullopt;
    if (!element) {
        return;
    }
    state.post(*this, window.owner, *element,
               window.minimized ? AccessibilityNotifications::windowMiniaturized
                                : AccessibilityNotifications::windowDeminiaturized);
}

void Machine::deliverLater(Outbox&& outbox) {
    if (outbox.empty()) {
        return;
    }
    effects_.now([weak = weak_from_this(), outbox = std::move(outbox)]() mutable {
        if (auto machine = weak.lock()) {
            machine->deliver(std::move(outbox));
        }
    });
}

// MARK: - Trees and targets

Machine::AccessibilityState::Tree* Machine::AccessibilityState::tree(Machine& machine, PID pid) {
    const auto* process = machine.findProcessLocked(pid);
    if (!process) {
        trees.erase(pid);
        return nullptr;
    }
    auto found = trees.find(pid);
    if (found != trees.end() && found->second.startTime != process->startTime) {
        trees.erase(found);
        found = trees.end();
    }
    if (found == trees.end()) {
        found = trees.try_emplace(pid).first;
        found->second.startTime = process->startTime;
    }
    return &found->second;
}

std::optional<Machine::AccessibilityState::Target> Machine::AccessibilityState::target(Machine& machine, PID pid,
                                                                                      ElementID element) {
    auto* tree = this->tree(machine, pid);
    if (!tree) {
        return std::nullopt;
    }
    const auto* process = machine.findProcessLocked(pid);
    if (process->bundleIdentifier == std::optional<std::string>("com.apple.dock")) {
        return dockTarget(machine, pid, *tree, element);
    }
    Target target;
    target.pid = pid;
    target.element = element;
    target.tree = tree;
    if (element == applicationElement) {
        return target;
    }
    auto node = tree->nodes.find(element);
    if (node == tree->nodes.end()) {
        return std::nullopt;
    }
    target.node = &node->second;
    return target;
}

void Machine::AccessibilityState::post(Machine& machine, PID pid, ElementID subject, const std::string& notification) {
    const auto* process = machine.findProcessLocked(pid);
    if (!process) {
        return;
    }
    std::erase_if(registrations, [](const Registration& registration) { return registration.sink.expired(); });
    for (const auto& registration : registrations) {
        if (registration.pid != pid || registration.startTime != process->startTime ||
            registration.notification != notification) {
            continue;
        }
        if (registration.element != subject && registration.element != applicationElement) {
            continue;
        }
        if (auto sink = registration.sink.lock()) {
            sink->post(registration.id, element(pid, subject), notification);
        }
    }
}

// MARK: - Answers

AXError Machine::AccessibilityState::answerSystemWide(Machine& machine, AccessibilityMessage& message) {
    using Kind = AccessibilityMessage::Kind;
    auto focused = [&]() -> std::optional<PID> { return machine.frontmost_; };
    Attributes attributes;
    attributes["AXRole"] = Read{kAXErrorSuccess, CFValue("AXSystemWide")};
    if (auto pid = focused()) {
        attributes["AXFocusedApplication"] = Read{kAXErrorSuccess, elementValue(*pid, applicationElement)};
        auto* tree = this->tree(machine, *pid);
        auto main = tree ? mainWindow(machine, *pid) : std::nullopt;
        attributes["AXFocusedUIElement"] = main ? Read{kAXErrorSuccess, elementValue(*pid, *tree->elementOf(*main))}
                                                : Read{kAXErrorNoValue, CFValue()};
    } else {
        attributes["AXFocusedApplication"] = Read{kAXErrorNoValue, CFValue()};
        attributes["AXFocusedUIElement"] = Read{kAXErrorNoValue, CFValue()};
    }
    switch (message.kind) {
    case Kind::copyAttributeValue: {
        auto found = attributes.find(message.name);
        if (found == attributes.end()) {
            return kAXErrorAttributeUnsupported;
        }
        if (found->second.error != kAXErrorSuccess) {
            return found->second.error;
        }
        message.value = CFValueCreate(found->second.value);
        return kAXErrorSuccess;
    }
    case Kind::copyAttributeNames: {
        std::vector<std::string> names;
        for (const auto& entry : attributes) {
            names.push_back(entry.first);
        }
        message.value = CFValueCreate(textList(names));
        return kAXErrorSuccess;
    }
    case Kind::isAttributeSettable:
        if (!attributes.count(message.name)) {
            return kAXErrorAttributeUnsupported;
        }
        message.settable = false;
        return kAXErrorSuccess;
    case Kind::elementAtPosition: {
        CFTypeRef value;
        AXError error = elementAtPosition(machine, std::nullopt, message.position, &value);
        message.value = value;
        return error;
    }
    case Kind::copyActionNames:
        message.value = CFValueCreate(CFValue::Array{});
        return kAXErrorSuccess;
    case Kind::windowNumber:
        return kAXErrorFailure;
    default:
        return kAXErrorIllegalArgument;
    }
}

AXError Machine::AccessibilityState::answer(Machine& machine, const AXUIElement& element,
                                            AccessibilityMessage& message, Outbox& outbox) {
    using Kind = AccessibilityMessage::Kind;
    auto found = target(machine, element.pid(), element.elementID());
    if (!found) {
        return kAXErrorInvalidUIElement;
    }
    const auto& target = *found;
    auto& behaviour = target.tree->behaviour;
    switch (message.kind) {
    case Kind::copyAttributeValue: {
        auto result = read(machine, target, message.name);
        if (result.error != kAXErrorSuccess) {
            return result.error;
        }
        message.value = CFValueCreate(std::move(result.value));
        return kAXErrorSuccess;
    }
    case Kind::copyAttributeNames: {
        std::vector<std::string> names;
        for (const auto& entry : attributes(machine, target)) {
            names.push_back(entry.first);
        }
        message.value = CFValueCreate(textList(names));
        return kAXErrorSuccess;
    }
    case Kind::isAttributeSettable: {
        auto all = attributes(machine, target);
        if (!all.count(message.name)) {
            return kAXErrorAttributeUnsupported;
        }
        message.settable = settableAttributes(machine, target).count(message.name) != 0;
        return kAXErrorSuccess;
    }
    case Kind::setAttributeValue: {
        const CFValue& value = message.value ? *message.value : CFValue();
        AXError result = behaviour.ignoredAttributes.count(message.name)
                             ? kAXErrorSuccess
                             : write(machine, target, message.name, value, outbox);
        writes.append(AccessibilityWrite{target.pid, target.element, message.name, message.value, result});
        return result;
    }
    case Kind::copyMultipleAttributeValues: {
        if (behaviour.multipleAttributeRequestError) {
            return *behaviour.multipleAttributeRequestError;
        }
        // One table answers every name: nothing changes between them while the lock is held.
        auto all = attributes(machine, target);
        CFValue::Array values;
        for (const auto& name : message.names) {
            auto result = lookUp(all, name);
            if (result.error != kAXErrorSuccess) {
                if (message.options & stopOnError) {
                    return result.error;
                }
                values.push_back(CFValueWithAXValue(AXValueCreate(kAXValueAXErrorType, &result.error)));
            } else {
                values.push_back(std::move(result.value));
            }
        }
        message.value = CFValueCreate(CFValue(std::move(values)));
        return kAXErrorSuccess;
    }
    case Kind::copyParameterizedAttributeValue: {
        auto overrides = target.tree->overrides.find(target.element);
        if (overrides != target.tree->overrides.end()) {
            if (auto entry = overrides->second.find(message.name); entry != overrides->second.end()) {
                if (!entry->second.value) {
                    return entry->second.error;
                }
                message.value = CFValueCreate(*entry->second.value);
                return kAXErrorSuccess;
            }
        }
        return kAXErrorParameterizedAttributeUnsupported;
    }
    case Kind::copyActionNames:
        message.value = CFValueCreate(textList(actions(target)));
        return kAXErrorSuccess;
    case Kind::copyActionDescription: {
        auto names = actions(target);
        if (std::find(names.begin(), names.end(), message.name) == names.end()) {
            return kAXErrorActionUnsupported;
        }
        message.value = CFValueCreate(CFValue(actionDescription(message.name)));
        return kAXErrorSuccess;
    }
    case Kind::performAction:
        return perform(machine, target, message.name, outbox);
    case Kind::elementAtPosition: {
        if (target.element != applicationElement) {
            return kAXErrorIllegalArgument;
        }
        CFTypeRef value;
        AXError error = elementAtPosition(machine, target.pid, message.position, &value);
        message.value = value;
        return error;
    }
    case Kind::windowNumber: {
        if (!target.node || target.node->kind == Node::Kind::custom) {
            return kAXErrorFailure;
        }
        if (target.node->kind == Node::Kind::window) {
            auto facts = windows.find(target.node->window);
            if (facts != windows.end() && !facts->second.windowNumberReadable) {
                return kAXErrorFailure;
            }
        }
        message.windowNumber = target.node->window;
        return kAXErrorSuccess;
    }
    case Kind::addNotification: {
        for (const auto& registration : registrations) {
            if (registration.sink.lock() == message.sink && registration.element == target.element &&
                registration.pid == target.pid && registration.notification == message.name) {
                return kAXErrorNotificationAlreadyRegistered;
            }
        }
        registrations.push_back(Registration{message.registration, target.pid, target.tree->startTime,
                                             target.element, message.name, message.sink});
        return kAXErrorSuccess;
    }
    case Kind::removeNotification: {
        auto registration = std::find_if(registrations.begin(), registrations.end(), [&](const Registration& entry) {
            return entry.sink.lock() == message.sink && entry.element == target.element && entry.pid == target.pid &&
                   entry.notification == message.name;
        });
        if (registration == registrations.end()) {
            return kAXErrorNotificationNotRegistered;
        }
        message.registration = registration->id;
        registrations.erase(registration);
        return kAXErrorSuccess;
    }
    }
    return kAXErrorIllegalArgument;
}

Machine::AccessibilityState::Attributes Machine::AccessibilityState::attributes(Machine& machine,
                                                                               const Target& target) {
    Attributes result;
    if (target.isDock) {
        result = dockAttributes(machine, target);
    } else if (!target.node) {
        result = applicationAttributes(machine, target);
    } else {
        switch (target.node->kind) {
        case Node::Kind::window:
            result = windowAttributes(machine, target);
            break;
        case Node::Kind::button:
            result = buttonAttributes(machine, target);
            break;
        case Node::Kind::custom:
            result["AXParent"] = Read{kAXErrorSuccess, elementValue(target.pid, target.node->parent)};
            result["AXChildren"] = Read{kAXErrorSuccess, CFValue(customChildren(target.pid, *target.tree, target.element))};
            for (const auto& entry : target.node->attributes) {
                result[entry.first] = Read{kAXErrorSuccess, entry.second};
            }
            break;
        }
    }
    if (auto overrides = target.tree->overrides.find(target.element); overrides != target.tree->overrides.end()) {
        for (const auto& entry : overrides->second) {
            result[entry.first] = entry.second.value ? Read{kAXErrorSuccess, *entry.second.value}
                                                     : Read{entry.second.error, CFValue()};
        }
    }
    return result;
}

Machine::AccessibilityState::Read Machine::AccessibilityState::read(Machine& machine, const Target& target,
                                                                   const std::string& name) {
    // A window's own attributes are answered alone: its whole table looks through every element of its tree.
    if (!target.isDock && target.node && target.node->kind == Node::Kind::window) {
        auto overrides = target.tree->overrides.find(target.element);
        if (overrides == target.tree->overrides.end() || !overrides->second.contains(name)) {
            if (auto one = windowAttribute(machine, target, name)) {
                return std::move(*one);
            }
        }
    }
    return lookUp(attributes(machine, target), name);
}

Machine::AccessibilityState::Read Machine::AccessibilityState::lookUp(const Attributes& all, const std::string& name) {
    auto found = all.find(name);
    if (found == all.end()) {
        return Read{kAXErrorAttributeUnsupported, CFValue()};
    }
    return found->second;
}

std::set<std::string> Machine::AccessibilityState::settableAttributes(Machine&, const Target& target) {
    if (target.isDock && !target.node) {
        return {};
    }
    if (!target.node) {
        return {"AXEnhancedUserInterface", "AXFrontmost"};
    }
    switch (target.node->kind) {
    case Node::Kind::window: {
        const auto& facts = factsOf(target.node->window);
        std::set<std::string> names{"AXPosition", "AXMinimized", "AXMain", "AXFocused"};
        if (facts.sizeSettable) {
            names.insert("AXSize");
        }
        if (facts.hasFullScreenButton) {
            names.insert("AXFullScreen");
        }
        return names;
    }
    case Node::Kind::custom: {
        std::set<std::string> names;
        for (const auto& entry : target.node->attributes) {
            names.insert(entry.first);
        }
        return names;
    }
    case Node::Kind::button:
        break;
    }
    return {};
}

std::vector<std::string> Machine::AccessibilityState::actions(const Target& target) {
    if (target.isDock) {
        return dockActions(target);
    }
    if (!target.node) {
        return {};
    }
    switch (target.node->kind) {
    case Node::Kind::window:
        return {"AXRaise"};
    case Node::Kind::button:
        return {"AXPress"};
    case Node::Kind::custom:
        return target.node->actions;
    }
    return {};
}

AXError Machine::AccessibilityState::write(Machine& machine, const Target& target, const std::string& name,
                                           const CFValue& value, Outbox& outbox) {
    if (auto overrides = target.tree->overrides.find(target.element); overrides != target.tree->overrides.end()) {
        if (auto entry = overrides->second.find(name); entry != overrides->second.end() && !entry->second.value) {
            return entry->second.error;
        }
    }
    if (!settableAttributes(machine, target).count(name)) {
        return kAXErrorAttributeUnsupported;
    }
    if (!target.node) {
        auto flag = value.getIf<bool>();
        if (!flag) {
            return kAXErrorIllegalArgument;
        }
        if (name == "AXEnhancedUserInterface") {
            target.tree->enhancedUserInterface = *flag;
        } else if (*flag) {
            machine.activateLocked(target.pid, outbox);
        }
        return kAXErrorSuccess;
    }
    if (target.node->kind == Node::Kind::custom) {
        target.node->attributes[name] = value;
        target.node->asPublished = false;
        return kAXErrorSuccess;
    }
    return writeWindow(machine, target, name, value, outbox);
}

AXError Machine::AccessibilityState::perform(Machine& machine, const Target& target, const std::string& action,
                                             Outbox& outbox) {
    auto names = actions(target);
    if (std::find(names.begin(), names.end(), action) == names.end()) {
        return kAXErrorActionUnsupported;
    }
    if (target.isDock) {
        return dockPerform(machine, target, action, outbox);
    }
    if (target.node->kind == Node::Kind::custom) {
        if (target.node->perform) {
            outbox.calls.push_back([perform = target.node->perform, element = target.element, action] {
                perform(element, action);
            });
        }
        return kAXErrorSuccess;
    }
    WindowID id = target.node->window;
    auto window = machine.windows_.find(id);
    if (window == machine.windows_.end()) {
        return kAXErrorInvalidUIElement;
    }
    if (target.node->kind == Node::Kind::window) {
        auto& stacking = machine.stacking_;
        stacking.erase(std::remove(stacking.begin(), stacking.end(), id), stacking.end());
        stacking.insert(stacking.begin(), id);
        return kAXErrorSuccess;
    }
    const auto& subrole = target.node->subrole;
    if (subrole == "AXCloseButton" || subrole == "AXMinimizeButton" || subrole == "AXFullScreenButton") {
        pressButton(machine, id,
                    subrole == "AXCloseButton"      ? WindowButton::close
                    : subrole == "AXMinimizeButton" ? WindowButton::minimize
                                                    : WindowButton::fullScreen,
                    target.tree->behaviour);
    }
    return kAXErrorSuccess;
}

CFValue::Array Machine::AccessibilityState::customChildren(PID pid, const Tree& tree, ElementID parent) const {
    CFValue::Array children;
    auto [first, end] = tree.customChildrenOf(parent);
    for (auto child = first; child != end; ++child) {
        children.push_back(elementValue(pid, child->second));
    }
    return children;
}

AXError Machine::AccessibilityState::elementAtPosition(Machine& machine, std::optional<PID> owner, CGPoint point,
                                                       CFTypeRef* value) {
    for (const Window* window : machine.orderedWindowsLocked()) {
        if ((owner && window->owner != *owner) || !machine.isWindowOnScreenLocked(*window) ||
            !CGRectContainsPoint(window->bounds, point)) {
            continue;
        }
        auto* tree = this->tree(machine, window->owner);
        if (!tree) {
            continue;
        }
        if (auto element = tree->elementOf(window->id)) {
            *value = CFValueCreate(elementValue(window->owner, *element));
            return kAXErrorSuccess;
        }
    }
    return kAXErrorNoValue;
}

} // namespace Simulator
