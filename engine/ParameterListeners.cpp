#include "engine/ParameterListeners.h"

#include <thread>

ParameterListeners::Table::Table (size_t n) : size (n), entries (std::make_unique<std::atomic<Listener*>[]> (n))
{
    for (size_t i = 0; i < size; ++i)
        entries[i].store (nullptr);
}

ParameterListeners::ParameterListeners()
{
    tables.push_back (std::make_unique<Table> ((size_t) initialCapacity));
    current.store (tables.back().get());
}

void ParameterListeners::add (Listener& listener)
{
    const std::lock_guard<std::mutex> lock (changing);
    auto& table = *current.load();
    std::atomic<Listener*>* free = nullptr;
    for (size_t i = 0; i < table.size; ++i)
    {
        const auto* present = table.entries[i].load();
        if (present == &listener)
            return;
        if (present == nullptr && free == nullptr)
            free = &table.entries[i];
    }
    if (free != nullptr)
    {
        free->store (&listener);
        return;
    }

    // Full: a table twice the size, with the same entries and this one,
    // takes its place for the calls that begin from now on.
    auto larger = std::make_unique<Table> (table.size * 2);
    for (size_t i = 0; i < table.size; ++i)
        larger->entries[i].store (table.entries[i].load());
    larger->entries[table.size].store (&listener);
    current.store (larger.get());
    tables.push_back (std::move (larger));
}

void ParameterListeners::remove (Listener& listener)
{
    const std::lock_guard<std::mutex> lock (changing);
    bool found = false;
    auto& table = *current.load();
    for (size_t i = 0; i < table.size; ++i)
        if (table.entries[i].load() == &listener)
        {
            table.entries[i].store (nullptr);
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
