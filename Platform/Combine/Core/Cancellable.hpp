#pragma once

namespace Combine {

// Something that can be stopped, such as a subscription or a scheduled action. Cancelling twice is harmless.
class Cancellable {
public:
    virtual ~Cancellable() = default;
    virtual void cancel() = 0;
};

} // namespace Combine
