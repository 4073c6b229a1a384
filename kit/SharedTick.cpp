#include "kit/SharedTick.h"

#include <algorithm>

SharedTick& SharedTick::getInstance()
{
    // Never deleted: widgets of plug-in instances may outlive any static
    // destruction order, and the timer is stopped whenever no client is left.
    static auto* instance = new SharedTick();
    return *instance;
}

void SharedTick::add (Client& client)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!contains (client))
        clients.push_back (&client);
    update();
}

void SharedTick::remove (Client& client)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto found = std::find (clients.begin(), clients.end(), &client);
    if (found == clients.end())
        return;
    if (ticking)
    {
        *found = nullptr;
        removedDuringTick = true;
    }
    else
    {
        clients.erase (found);
    }
    update();
}

bool SharedTick::contains (const Client& client) const
{
    return std::find (clients.begin(), clients.end(), &client) != clients.end();
}

void SharedTick::setViewShowing (const void* view, bool showing)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto found = std::find_if (views.begin(), views.end(), [view] (auto& v) { return v.first == view; });
    if (found == views.end())
        views.emplace_back (view, showing);
    else
        found->second = showing;
    // The timer carries the tick again until a blank comes.
    followingVBlank = false;
    update();
}

void SharedTick::removeView (const void* view)
{
    JUCE_ASSERT_MESSAGE_THREAD
    views.erase (std::remove_if (views.begin(), views.end(), [view] (auto& v) { return v.first == view; }), views.end());
    followingVBlank = false;
    update();
}

bool SharedTick::hasView (const void* view) const
{
    return std::any_of (views.begin(), views.end(), [view] (auto& v) { return v.first == view; });
}

bool SharedTick::wanted() const
{
    const bool inView = views.empty() || std::any_of (views.begin(), views.end(), [] (auto& v) { return v.second; });
    const bool anyClient = std::any_of (clients.begin(), clients.end(), [] (auto* c) { return c != nullptr; });
    return anyClient && inView;
}

void SharedTick::update()
{
    if (wanted() && !followingVBlank)
    {
        if (!isTimerRunning())
            startTimer (intervalMs);
    }
    else
    {
        stopTimer();
    }
}

void SharedTick::vblank (double now)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!wanted())
        return;
    if (!followingVBlank)
    {
        followingVBlank = true;
        stopTimer();
    }
    // Blanks come at the display's rate: a tick is taken on the first blank
    // within a few milliseconds of its time, so that ticks come every
    // intervalMs on average.
    constexpr double early = 4.0;
    if (now + early < nextDue)
        return;
    nextDue = now - nextDue > intervalMs ? now + intervalMs : nextDue + intervalMs;
    tick();
}

void SharedTick::timerCallback() { tick(); }

void SharedTick::tick()
{
    ++tickCount;
    const auto now = juce::Time::getMillisecondCounter();
    ticking = true;
    // Clients added meanwhile are called from the next tick on.
    const auto count = clients.size();
    for (size_t i = 0; i < count; ++i)
        if (auto* client = clients[i])
            client->sharedTick (now);
    ticking = false;
    if (removedDuringTick)
    {
        clients.erase (std::remove (clients.begin(), clients.end(), nullptr), clients.end());
        removedDuringTick = false;
    }
}
