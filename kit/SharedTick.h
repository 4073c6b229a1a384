#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

// One message-thread tick for every widget in the process that needs a
// periodic look: host values waiting to be shown, meters, scopes and
// modulation pointers. Widgets register while they have something to watch
// (a bound parameter, a running meter) instead of running timers of their
// own. It ticks only while there are clients and the editors are in view: an
// editor that registers as a view and is hidden or closed stops it (while no
// view is registered, as in a widget used on its own, it runs).
//
// An editor on the screen passes on its window's vertical blanks, which the
// window system delivers anyway; the tick then follows them, about every
// intervalMs, and its own timer stops. The timer runs until the first blank
// comes and whenever the views change.
//
// Widgets that animate repaint on every second tick only, all on the same
// ones, so that their repaints share one frame (isFrameTick).
//
// Everything here runs on the message thread. Clients take what other
// threads hand them through atomics of their own (PendingParameterValue::post,
// the units' published levels): the tick itself is never called from another
// thread.
class SharedTick : private juce::Timer
{
public:
    static constexpr int intervalMs = 16;

    class Client
    {
    public:
        virtual ~Client() = default;
        // Every tick, with the tick's time (Time::getMillisecondCounter).
        virtual void sharedTick (juce::uint32 now) = 0;
    };

    static SharedTick& getInstance();

    void add (Client& client);
    void remove (Client& client);
    bool contains (const Client& client) const;

    // An editor that shows the clients: while every registered view is out
    // of sight the tick stops; it starts again when one comes into view.
    void setViewShowing (const void* view, bool showing);
    void removeView (const void* view);
    bool hasView (const void* view) const;

    // From an editor's vertical blank (message thread), at the time given
    // (Time::getMillisecondCounterHiRes).
    void vblank (double nowMs);

    bool isRunning() const { return isTimerRunning() || (followingVBlank && wanted()); }
    bool followsVBlank() const noexcept { return followingVBlank; }
    int getNumClients() const noexcept { return (int) clients.size(); }

    // The number of ticks so far; clients that work at a lower rate use it.
    juce::uint32 getTickCount() const noexcept { return tickCount; }
    // Whether the clients are being called now, and whether this tick is one
    // on which animating widgets repaint.
    bool isTicking() const noexcept { return ticking; }
    bool isFrameTick() const noexcept { return tickCount % 2 == 0; }

private:
    SharedTick() = default;
    void timerCallback() override;
    void tick();
    bool wanted() const;
    void update();

    std::vector<Client*> clients;
    std::vector<std::pair<const void*, bool>> views;
    // Set while the clients are being called: removals then only mark.
    bool ticking = false;
    bool removedDuringTick = false;
    juce::uint32 tickCount = 0;
    bool followingVBlank = false;
    double nextDue = 0.0; // when the next tick is due, following the blanks
};
