#pragma once

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "accessibility-element/AXElementAccess.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// Where Accessibility access begins: the system-wide element, application elements, the focused and frontmost
// applications, the element under a point; whether this process may use Accessibility at all; shortcuts to the
// windows of a process, of a window's owner and of the frontmost application. Failures give nothing.
namespace AccessibilityElement {

// Created once, on first use, and kept.
AXUIElementRef systemWide();
AXUIElementRef application(pid_t pid);
AXUIElementRef focusedApplication();
// Nothing, without asking Accessibility, when no application is frontmost.
AXUIElementRef frontmostApplication();
AXUIElementRef elementAtPosition(const AXUIElementRef& application, float x, float y);
AXUIElementRef elementAtPosition(const AXUIElementRef& application, float x, float y, AXError& error);
// Null, without asking the workspace, for an element whose pid is 0.
std::shared_ptr<NSRunningApplication> runningApplication(const AXUIElementRef& element);

bool isProcessTrusted();
// The same answer; the system asks the user for the permission when it is missing.
bool isProcessTrustedWithPrompt();
// True when the environment holds "APP_SANDBOX_CONTAINER_ID", whatever its value.
bool isSandboxed();

std::optional<std::vector<AXUIElementRef>> windowsOfElement(const AXUIElementRef& element);
std::optional<std::vector<AXUIElementRef>> windowsOfProcess(pid_t pid);
// The windows of the application that owns an on-screen window.
std::optional<std::vector<AXUIElementRef>> windowsOfWindowOwner(std::uint32_t windowNumber);
AXUIElementRef focusedWindowOf(const AXUIElementRef& application);
AXUIElementRef mainWindowOf(const AXUIElementRef& application);
AXUIElementRef focusedWindowOfFrontmostApplication();
AXUIElementRef mainWindowOfFrontmostApplication();

} // namespace AccessibilityElement
