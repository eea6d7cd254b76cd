#pragma once

#include "Platform/Observation/ObservationRegistrar.hpp"

#include <optional>

namespace Workspace {

// One panel's dismissal as its card sees it: the iris's duration once the iris runs. Observers hear only real
// changes. Main thread.
class WorkspaceRestoreDismissalState {
public:
    const std::optional<double>& irisDuration() const {
        registrar_.access(&irisDuration_);
        return irisDuration_;
    }
    void setIrisDuration(std::optional<double> duration) {
        if (duration == irisDuration_) {
            return;
        }
        registrar_.willSet(&irisDuration_);
        irisDuration_ = duration;
    }
    Observation::ObservationRegistrar& observationRegistrar() const { return registrar_; }

private:
    mutable Observation::ObservationRegistrar registrar_;
    std::optional<double> irisDuration_;
};

} // namespace Workspace
