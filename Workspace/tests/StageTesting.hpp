#pragma once

#include "Workspace/Stage/WorkspaceStageConfiguration.hpp"
#include "Workspace/Store/WorkspaceEnvironmentProvider.hpp"

#include "Platform/Concurrency/Task.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace StageTesting {

using namespace Workspace;

// A provider whose layout operations succeed without doing anything, with the stage configuration the test sets.
class StageProvider final : public WorkspaceEnvironmentProvider {
public:
    WorkspaceStageConfiguration configuration;

    WorkspaceStageConfiguration stageConfiguration() const override { return configuration; }
    WorkspaceStashConfiguration stashConfiguration() const override { return {}; }
    std::shared_ptr<WorkspaceProfilesPreferenceView> profilesPreferences() const override { return nullptr; }
    void showSettings() override {}
    void showToast(const std::string&) override {}
    Concurrency::Task<void> refreshLayoutState() override { co_return; }
    Concurrency::Task<void> beginLayoutRestore() override { co_return; }
    Concurrency::Task<void> endLayoutRestore() override { co_return; }
    std::optional<CGRect> logicalFrame(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<bool> isFloating(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<CGSize> filledScreenSize(const std::string&) const override { return std::nullopt; }
    Concurrency::Task<void> registerRestoredWindows(std::string, std::string, std::set<CGWindowID>) override { co_return; }
    Concurrency::Task<void> applyRestoredWindowFloatingStates(std::map<CGWindowID, bool>, std::vector<AXLiveWindowSnapshot>,
                                                              std::string) override {
        co_return;
    }
    Concurrency::Task<void> applyRestoredBindingLayout(const WorkspaceRestoreResult&, std::vector<AXLiveWindowSnapshot>,
                                                       std::string) override {
        co_return;
    }
    Concurrency::Task<void> commitWindowLayout(std::string) override { co_return; }
    Concurrency::Task<void> restoreDidFinish(WorkspaceRestoreOutcome, std::vector<AXLiveWindowSnapshot>) override {
        co_return;
    }
};

} // namespace StageTesting
