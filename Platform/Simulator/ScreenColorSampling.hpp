#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace Simulator {

// The system's screen colour sampler: a program opens it and waits; the user picks a colour on screen or
// presses Escape. One sampler is open at a time: opening another ends the earlier one with no colour. Tests
// play the user through `pick` and `cancel`. Handlers run on the thread that answers, outside the lock.
class ScreenColorSampling {
public:
    // A picked colour: gamma-encoded sRGB components and alpha, each 0...1.
    struct Sample {
        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 1;
        friend bool operator==(const Sample&, const Sample&) = default;
    };
    using Handler = std::function<void(std::optional<Sample>)>;

    ScreenColorSampling() = default;
    ScreenColorSampling(const ScreenColorSampling&) = delete;
    ScreenColorSampling& operator=(const ScreenColorSampling&) = delete;

    // Opens the sampler; the handler hears the answer once. Answers the token that closes it.
    std::uint64_t open(Handler handler);
    // The program gave up: its handler is dropped unheard. An answered or replaced session is ignored.
    void close(std::uint64_t session);
    bool isOpen() const;

    // The user's answer to the open sampler: a colour, or Escape. False when no sampler is open.
    bool pick(const Sample& sample);
    bool cancel();

private:
    bool answer(std::optional<Sample> sample);
    void tellStateObservers(bool isOpen);

    mutable std::mutex mutex_;
    std::uint64_t session_ = 0;
    std::uint64_t lastSession_ = 0;
    Handler handler_;

public:
    // What the screens show at a point (window-server points), as whoever draws them (the viewer) reads it.
    using ColorSource = std::function<std::optional<Sample>(double x, double y)>;
    // Null removes it.
    void setColorSource(ColorSource source);
    // None when nothing draws the screens.
    std::optional<Sample> colorShownAt(double x, double y) const;

    // Told (on the thread that changed it, outside the lock) when a sampler opens or ends, so a loupe can show.
    using StateObserver = std::function<void(bool isOpen)>;
    std::uint64_t addStateObserver(StateObserver observer);
    void removeStateObserver(std::uint64_t observer);

private:
    ColorSource colorSource_;
    std::map<std::uint64_t, StateObserver> stateObservers_;
    std::uint64_t lastStateObserver_ = 0;
};

} // namespace Simulator
