#include "engine/ParameterListeners.h"

#include <thread>

bool ParameterListeners::add (Listener& listener)
{
    const std::lock_guard<std::mutex> lock (changing);
    std::atomic<Listener*>* free = nullptr;
    for (auto& entry : entries)
    {
        const auto* present = entry.load();
        if (present == &listener)
            return true;
        if (present == nullptr && free == nullptr)
            free = &entry;
    }
    if (free == nullptr)
        return false;
    free->store (&listener);
    return true;
}

void ParameterListeners::remove (Listener& listener)
{
    const std::lock_guard<std::mutex> lock (changing);
    bool found = false;
    for (auto& entry : entries)
        if (entry.load() == &listener)
        {
            entry.store (nullptr);
            found = true;
        }
    if (!found)
        return;

    // Calls that began before the entry was cleared counted themselves in the
    // epoch now left; later ones see the cleared entry.
    const unsigned left = epoch.fetch_add (1);
    while (callsUnderWay[left & 1].load() != 0)
        std::this_thread::yield();
}
