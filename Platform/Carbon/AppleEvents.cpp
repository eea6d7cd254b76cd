/*
 * Builds and empties address descriptors, and decides from the current simulated machine whether
 * the program may automate a target. The permission check looks at the descriptor's type, then at
 * whether the target runs, then at the user's consent, and the first obstacle sets the result.
 */
#include "Platform/Carbon/AppleEvents.hpp"

#include "Platform/Carbon/HIToolbox.hpp"
#include "Platform/Simulator/Machine.hpp"

OSErr AECreateDesc(DescType typeCode, const void* dataPtr, std::size_t dataSize, AEDesc* result) {
    // A null `dataPtr` is accepted when the size is 0, which gives a descriptor without bytes.
    if (!result || (dataSize > 0 && !dataPtr)) {
        return static_cast<OSErr>(paramErr);
    }
    result->descriptorType = typeCode;
    result->data.assign(static_cast<const char*>(dataPtr), dataSize);
    return static_cast<OSErr>(noErr);
}

OSErr AEDisposeDesc(AEDesc* desc) {
    if (desc) {
        *desc = AEDesc{};
    }
    return static_cast<OSErr>(noErr);
}

OSStatus AEDeterminePermissionToAutomateTarget(const AEAddressDesc* target, AEEventClass, AEEventID,
                                               bool askUserIfNeeded) {
    if (!target || target->descriptorType != typeApplicationBundleID) {
        return errAECoercionFail;
    }
    auto machine = Simulator::Machine::current();
    // Comes before the consent step, so a target that is not running never leads to a question.
    if (!machine->processForBundleIdentifier(target->data)) {
        return procNotFound;
    }
    switch (machine->automation().determine(target->data, askUserIfNeeded)) {
    case Simulator::AutomationConsent::Answer::granted:
        return noErr;
    case Simulator::AutomationConsent::Answer::denied:
        return errAEEventNotPermitted;
    case Simulator::AutomationConsent::Answer::wouldRequireConsent:
    case Simulator::AutomationConsent::Answer::notAnswered:
        return errAEEventWouldRequireUserConsent;
    }
    return errAEEventNotPermitted;
}
