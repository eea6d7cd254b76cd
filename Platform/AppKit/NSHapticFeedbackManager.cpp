#include "Platform/AppKit/NSHapticFeedbackManager.hpp"

#include "Platform/Simulator/Machine.hpp"

namespace {

class MachineHapticPerformer final : public NSHapticFeedbackPerformer {
public:
    void performFeedbackPattern(NSHapticFeedbackPattern pattern,
                                NSHapticFeedbackPerformanceTime performanceTime) override {
        Simulator::Machine::current()->haptics().perform(
            {static_cast<std::int64_t>(pattern), static_cast<std::uint64_t>(performanceTime)});
    }
};

} // namespace

NSHapticFeedbackPerformer& NSHapticFeedbackManager::defaultPerformer() {
    static MachineHapticPerformer performer;
    return performer;
}
