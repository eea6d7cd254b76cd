/*
 * Holds one lookup entry for each private function, grouped by the operations that use it. Nothing
 * is resolved when the struct is built: an entry searches for its names when its address is first
 * asked for, then follows its policy. Names stand in lookup order, the SLS form before the CGS
 * form where both are given. Callers must be ready for null from any entry, as a function may be
 * absent. The entries share no results, so two with the same name each do their own lookup.
 */
#pragma once

// The resolved-function entries of every group of operations, shared by the aspect files of SkyLightUtils.

#include "WindowTools/SkyLight/SkyLightFunctionEntry.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

namespace WindowTools {

// Entries cannot be copied, and so neither can this struct; their addresses stay fixed for as long
// as it lives. An entry hands out a bare address, and the caller names the call shape in
// function<F>(). Nothing checks that the shape fits the name, so the two must be changed together.
struct SkyLightUtils::Entries {
    using Policy = SkyLightFunctionEntry::Policy;

    // Looked up a single time, so if the name is not found the entry stays null until it is reset.
    SkyLightFunctionEntry mainConnectionID{{"CGSMainConnectionID"}, Policy::once};

    // Queries.
    SkyLightFunctionEntry getWindowOwner{{"SLSGetWindowOwner", "CGSGetWindowOwner"}, Policy::lazy};
    SkyLightFunctionEntry connectionGetPID{{"SLSConnectionGetPID", "CGSConnectionGetPID"}, Policy::lazy};
    SkyLightFunctionEntry connectionForPSN{{"SLSGetConnectionIDForPSN", "CGSGetConnectionIDForPSN"}, Policy::lazy};
    SkyLightFunctionEntry copyManagedDisplaySpaces{{"SLSCopyManagedDisplaySpaces", "CGSCopyManagedDisplaySpaces"},
                                                   Policy::lazy};
    SkyLightFunctionEntry copyWindowsWithOptionsAndTags{
        {"SLSCopyWindowsWithOptionsAndTags", "CGSCopyWindowsWithOptionsAndTags"}, Policy::lazy};
    // The once policy also settles a failure: when neither name is found, later calls get null at
    // once instead of searching again. The lazy entries around it would repeat the search on each
    // use.
    SkyLightFunctionEntry copySpacesForWindows{{"SLSCopySpacesForWindows", "CGSCopySpacesForWindows"}, Policy::once};
    SkyLightFunctionEntry isOrderedIn{{"SLSWindowIsOrderedIn", "CGSWindowIsOrderedIn"}, Policy::once};
    SkyLightFunctionEntry getWindowBounds{{"SLSGetWindowBounds", "CGSGetWindowBounds"}, Policy::lazy};
    SkyLightFunctionEntry getWindowLevel{{"SLSGetWindowLevel", "CGSGetWindowLevel"}, Policy::lazy};
    SkyLightFunctionEntry managedDisplayIsAnimating{{"SLSManagedDisplayIsAnimating", "CGSManagedDisplayIsAnimating"},
                                                    Policy::lazy};
    // Both captures are looked up once and separately, so one may be available while the other is
    // null.
    SkyLightFunctionEntry captureWindowList{{"SLSHWCaptureWindowList", "CGSHWCaptureWindowList"}, Policy::once};
    SkyLightFunctionEntry captureSpace{{"SLSHWCaptureSpace", "CGSHWCaptureSpace"}, Policy::once};

    // The window query, as the window states read it.
    struct StateQuery {
        // These entries work as a chain: the query gives a result, copyWindows turns it into an
        // iterator, advance steps through it, and the remaining entries read fields of the current
        // window. Each is resolved by itself, so finding the first does not promise the others.
        SkyLightFunctionEntry query{{"SLSWindowQueryWindows", "CGSWindowQueryWindows"}, Policy::lazy};
        SkyLightFunctionEntry copyWindows{{"SLSWindowQueryResultCopyWindows", "CGSWindowQueryResultCopyWindows"},
                                          Policy::lazy};
        SkyLightFunctionEntry advance{{"SLSWindowIteratorAdvance", "CGSWindowIteratorAdvance"}, Policy::lazy};
        SkyLightFunctionEntry parentID{{"SLSWindowIteratorGetParentID", "CGSWindowIteratorGetParentID"},
                                       Policy::lazy};
        SkyLightFunctionEntry windowID{{"SLSWindowIteratorGetWindowID", "CGSWindowIteratorGetWindowID"},
                                       Policy::lazy};
        SkyLightFunctionEntry tags{{"SLSWindowIteratorGetTags", "CGSWindowIteratorGetTags"}, Policy::lazy};
        SkyLightFunctionEntry attributes{{"SLSWindowIteratorGetAttributes", "CGSWindowIteratorGetAttributes"},
                                         Policy::lazy};
        SkyLightFunctionEntry level{{"SLSWindowIteratorGetLevel", "CGSWindowIteratorGetLevel"}, Policy::lazy};
    } stateQuery;

    // Shadows and tags.
    SkyLightFunctionEntry setShadowParameters{{"SLSSetWindowShadowParameters", "CGSSetWindowShadowParameters"},
                                              Policy::lazy};
    // A separate entry from the plain shadow parameters, because its function takes a further
    // flags argument and needs its own call shape.
    SkyLightFunctionEntry setShadowAndRimParameters{
        {"SLSSetWindowShadowAndRimParameters", "CGSSetWindowShadowAndRimParameters"}, Policy::lazy};
    SkyLightFunctionEntry getShadowAndRimParameters{
        {"SLSGetWindowShadowAndRimParameters", "CGSGetWindowShadowAndRimParameters"}, Policy::lazy};
    SkyLightFunctionEntry invalidateShadow{{"SLSInvalidateWindowShadow", "CGSInvalidateWindowShadow"}, Policy::lazy};
    SkyLightFunctionEntry setShadowProperties{{"SLSWindowSetShadowProperties", "CGSWindowSetShadowProperties"},
                                              Policy::lazy};
    // Setting and clearing are two functions, so changing tags in both directions needs both
    // addresses.
    SkyLightFunctionEntry setTags{{"SLSSetWindowTags", "CGSSetWindowTags"}, Policy::lazy};
    SkyLightFunctionEntry clearTags{{"SLSClearWindowTags", "CGSClearWindowTags"}, Policy::lazy};

    // The window query again, by its current names only, for one window's tags and for its corners.
    struct SingleQuery {
        // With one candidate name there is no fallback: if it is missing the entry gives null,
        // even where the older name used by StateQuery could be found.
        SkyLightFunctionEntry query{{"SLSWindowQueryWindows"}, Policy::lazy};
        SkyLightFunctionEntry copyWindows{{"SLSWindowQueryResultCopyWindows"}, Policy::lazy};
        SkyLightFunctionEntry advance{{"SLSWindowIteratorAdvance"}, Policy::lazy};
    };
    // A set of its own, although cornersQuery has the same names: each set keeps the addresses it
    // found, and resetting one leaves the other as it was.
    SingleQuery tagsQuery;
    SkyLightFunctionEntry iteratorTags{{"SLSWindowIteratorGetTags"}, Policy::lazy};
    SingleQuery cornersQuery;
    SkyLightFunctionEntry cornerRadii{{"SLSWindowIteratorGetCornerRadii"}, Policy::lazy};
    // Kept apart from cornerRadii, so a caller can test for either function and use the one that
    // is there.
    SkyLightFunctionEntry resolvedCornerRadii{{"SLSWindowIteratorGetResolvedCornerRadii"}, Policy::lazy};
    SkyLightFunctionEntry cornerMaskFlags{{"SLSWindowIteratorGetCornerMaskFlags"}, Policy::lazy};
    SkyLightFunctionEntry copyWindowShape{{"SLSCopyWindowShape"}, Policy::lazy};
    SkyLightFunctionEntry copySpecifiedWindowShape{{"SLSCopySpecifiedWindowShape"}, Policy::lazy};

    // Window moves, overlay desktop and focus.
    SkyLightFunctionEntry spaceSetCompatID{{"SLSSpaceSetCompatID"}, Policy::lazy};
    SkyLightFunctionEntry setWindowListWorkspace{{"SLSSetWindowListWorkspace"}, Policy::lazy};
    SkyLightFunctionEntry spaceCreate{{"SLSSpaceCreate"}, Policy::lazy};
    SkyLightFunctionEntry spaceSetAbsoluteLevel{{"SLSSpaceSetAbsoluteLevel"}, Policy::lazy};
    SkyLightFunctionEntry showSpaces{{"SLSShowSpaces"}, Policy::lazy};
    SkyLightFunctionEntry spaceCopyName{{"SLSSpaceCopyName", "CGSSpaceCopyName"}, Policy::lazy};
    SkyLightFunctionEntry spaceAddWindows{
        {"SLSSpaceAddWindowsAndRemoveFromSpaces", "CGSSpaceAddWindowsAndRemoveFromSpaces"}, Policy::lazy};
    SkyLightFunctionEntry postEventRecordTo{{"SLPSPostEventRecordTo"}, Policy::lazy};
    SkyLightFunctionEntry setFrontProcess{{"_SLPSSetFrontProcessWithOptions"}, Policy::lazy};
    // The one entry that stores nothing: both names are searched on every call, so reset has no
    // effect on what it returns.
    SkyLightFunctionEntry setActiveMenuBarDisplay{
        {"SLSSetActiveMenuBarDisplayIdentifier", "CGSSetActiveMenuBarDisplayIdentifier"}, Policy::eachCall};
    // Registering and removing are resolved independently, so a successful registration does not
    // prove that the removal function can be found.
    SkyLightFunctionEntry registerNotifyProc{{"SLSRegisterNotifyProc", "CGSRegisterNotifyProc"}, Policy::lazy};
    SkyLightFunctionEntry removeNotifyProc{{"SLSRemoveNotifyProc", "CGSRemoveNotifyProc"}, Policy::lazy};
    SkyLightFunctionEntry registerConnectionNotifyProc{
        {"SLSRegisterConnectionNotifyProc", "CGSRegisterConnectionNotifyProc"}, Policy::lazy};
    SkyLightFunctionEntry removeConnectionNotifyProc{
        {"SLSRemoveConnectionNotifyProc", "CGSRemoveConnectionNotifyProc"}, Policy::lazy};
    SkyLightFunctionEntry requestNotificationsForWindows{{"SLSRequestNotificationsForWindows"}, Policy::lazy};

    // Written out by hand, nested entries included, so a new entry must be added here as well;
    // otherwise code that walks the list, for instance to reset every entry, would pass it over.
    // The pointers belong to this struct and must not be used after it is gone.
    std::vector<SkyLightFunctionEntry*> all() {
        return {&spaceSetCompatID, &setWindowListWorkspace, &spaceCreate, &spaceSetAbsoluteLevel, &showSpaces,
                &spaceCopyName, &spaceAddWindows, &postEventRecordTo, &setFrontProcess, &setActiveMenuBarDisplay,
                &registerNotifyProc, &removeNotifyProc, &registerConnectionNotifyProc, &removeConnectionNotifyProc,
                &requestNotificationsForWindows, &mainConnectionID, &getWindowOwner, &connectionGetPID, &connectionForPSN, &copyManagedDisplaySpaces,
                &copyWindowsWithOptionsAndTags, &copySpacesForWindows, &isOrderedIn, &getWindowBounds,
                &getWindowLevel, &managedDisplayIsAnimating, &captureWindowList, &captureSpace, &stateQuery.query,
                &stateQuery.copyWindows, &stateQuery.advance, &stateQuery.parentID, &stateQuery.windowID,
                &stateQuery.tags, &stateQuery.attributes, &stateQuery.level, &setShadowParameters,
                &setShadowAndRimParameters, &getShadowAndRimParameters, &invalidateShadow, &setShadowProperties,
                &setTags, &clearTags, &tagsQuery.query, &tagsQuery.copyWindows, &tagsQuery.advance, &iteratorTags,
                &cornersQuery.query, &cornersQuery.copyWindows, &cornersQuery.advance, &cornerRadii,
                &resolvedCornerRadii, &cornerMaskFlags, &copyWindowShape, &copySpecifiedWindowShape};
    }
};

} // namespace WindowTools
