#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The save panel: the user names a file in a folder. Shown, modal or as a sheet, by the process's presenter and
// answered with `NSModalResponseOK` and the chosen location, or `NSModalResponseCancel`; the caller awaits the
// answer (no event loop runs inside). Main thread only.
class NSSavePanel : public NSObject, public std::enable_shared_from_this<NSSavePanel> {
public:
    static std::shared_ptr<NSSavePanel> savePanel() { return std::make_shared<NSSavePanel>(); }
    NSSavePanel() = default;
    ~NSSavePanel() override;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    // The default button's title.
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }
    const std::string& nameFieldStringValue() const { return nameFieldStringValue_; }
    void setNameFieldStringValue(std::string name) { nameFieldStringValue_ = std::move(name); }
    const std::optional<Foundation::URL>& directoryURL() const { return directoryURL_; }
    void setDirectoryURL(std::optional<Foundation::URL> url) { directoryURL_ = std::move(url); }
    // Type identifiers or file extensions; empty allows every type.
    const std::vector<std::string>& allowedContentTypes() const { return allowedContentTypes_; }
    void setAllowedContentTypes(std::vector<std::string> types) { allowedContentTypes_ = std::move(types); }
    bool canCreateDirectories() const { return canCreateDirectories_; }
    void setCanCreateDirectories(bool can) { canCreateDirectories_ = can; }

    // The chosen location after an OK answer.
    std::optional<Foundation::URL> URL() const { return urls_.empty() ? std::nullopt : std::optional(urls_.front()); }

    // The panel's window, made on first use.
    std::shared_ptr<NSPanel> window();

    Concurrency::Task<NSModalResponse> runModal();
    Concurrency::Task<NSModalResponse> beginSheetModalForWindow(std::shared_ptr<NSWindow> window);
    // `beginWithCompletionHandler:`: shown on its own, answering through a handler on the main thread.
    void beginWithCompletionHandler(std::function<void(NSModalResponse)> handler);

    bool isShown() const { return presenting_; }
    virtual bool isOpenPanel() const { return false; }
    // Answers the shown panel. OK needs a location (for an open panel, as many as it allows, each of an allowed
    // kind); false when the answer cannot be taken.
    bool respond(NSModalResponse response, std::vector<Foundation::URL> urls = {});
    // For presenters: waits for `respond`.
    Concurrency::Task<NSModalResponse> awaitResponse();

protected:
    // Whether a chosen location fits what the panel allows.
    virtual bool accepts(const std::vector<Foundation::URL>& urls) const;
    bool allowsType(const Foundation::URL& url) const;

    std::vector<Foundation::URL> urls_;

private:
    Concurrency::Task<NSModalResponse> present(std::shared_ptr<NSWindow> sheetParent);

    std::string title_;
    std::string message_;
    std::string prompt_ = "Save";
    std::string nameFieldStringValue_;
    std::optional<Foundation::URL> directoryURL_;
    std::vector<std::string> allowedContentTypes_;
    bool canCreateDirectories_ = true;
    std::shared_ptr<NSPanel> window_;
    std::optional<Concurrency::CheckedContinuation<NSModalResponse>> answer_;
    std::optional<NSModalResponse> earlyAnswer_;
    bool presenting_ = false;
};

// The open panel: the user chooses files or folders.
class NSOpenPanel : public NSSavePanel {
public:
    static std::shared_ptr<NSOpenPanel> openPanel();
    NSOpenPanel();

    bool canChooseFiles() const { return canChooseFiles_; }
    void setCanChooseFiles(bool can) { canChooseFiles_ = can; }
    bool canChooseDirectories() const { return canChooseDirectories_; }
    void setCanChooseDirectories(bool can) { canChooseDirectories_ = can; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    const std::vector<Foundation::URL>& URLs() const { return urls_; }

    bool isOpenPanel() const override { return true; }

protected:
    bool accepts(const std::vector<Foundation::URL>& urls) const override;

private:
    bool canChooseFiles_ = true;
    bool canChooseDirectories_ = false;
    bool allowsMultipleSelection_ = false;
};
