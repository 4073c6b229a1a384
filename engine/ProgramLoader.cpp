#include "engine/ProgramLoader.h"

#include <limits>

#if JUCE_LINUX || JUCE_BSD
#include <semaphore.h>
#endif

namespace
{
// The loader whose thread this is, marked by the thread itself.
thread_local const ProgramLoader* loaderOfThisThread = nullptr;
} // namespace

// The wake-up the audio thread posts. A POSIX semaphore's post is an atomic
// and, only when the thread sleeps, one futex call: no lock on the audio
// thread. Elsewhere JUCE's event stands in.
class ProgramLoader::Wake
{
public:
#if JUCE_LINUX || JUCE_BSD
    Wake() { sem_init (&semaphore, 0, 0); }
    ~Wake() { sem_destroy (&semaphore); }
    void post() noexcept { sem_post (&semaphore); }
    void wait() noexcept
    {
        while (sem_wait (&semaphore) != 0 && errno == EINTR)
        {
        }
    }

private:
    sem_t semaphore;
#else
    void post() noexcept { event.signal(); }
    void wait() noexcept { event.wait (-1); }

private:
    juce::WaitableEvent event;
#endif
};

class ProgramLoader::Worker : public juce::Thread
{
public:
    explicit Worker (ProgramLoader& o) : juce::Thread ("Plexion program loader"), owner (o) {}
    void run() override { owner.run(); }

private:
    ProgramLoader& owner;
};

ProgramLoader::ProgramLoader (Woken w) : woken (std::move (w)), wake (std::make_unique<Wake>()) {}

ProgramLoader::~ProgramLoader() { stop(); }

void ProgramLoader::start()
{
    if (running.load (std::memory_order_acquire))
        return;
    const std::lock_guard<std::mutex> lock (startStop);
    if (worker != nullptr)
        return;
    stopping = false;
    worker = std::make_unique<Worker> (*this);
    worker->startThread();
    running.store (true, std::memory_order_release);
}

void ProgramLoader::stop()
{
    const std::lock_guard<std::mutex> lock (startStop);
    if (worker == nullptr)
        return;
    stopping = true;
    wake->post();
    // No time limit: a limit that ran out would kill the thread in the
    // middle of installing a board.
    worker->stopThread (-1);
    worker.reset();
    running = false;
    exchangeRequest (0);
}

void ProgramLoader::post (int program) noexcept
{
    if (program < 0 || program == std::numeric_limits<int>::max())
        return;
    exchangeRequest (program + 1);
    wake->post();
}

void ProgramLoader::wakeUp() noexcept { wake->post(); }

std::optional<int> ProgramLoader::drop() noexcept
{
    if (const auto request = exchangeRequest (0); request != 0)
        return request - 1;
    return std::nullopt;
}

int ProgramLoader::exchangeRequest (int request) noexcept
{
    // A compare-exchange loop on one atomic: no lock on the audio thread.
    auto now = state.load();
    while (!state.compare_exchange_weak (now, (now & loadMask) | (std::uint64_t) (std::uint32_t) request))
    {
    }
    return requestOf (now);
}

bool ProgramLoader::isThisTheLoadersThread() const noexcept { return loaderOfThisThread == this; }

void ProgramLoader::run()
{
    const juce::ScopedValueSetter<const ProgramLoader*> mark (loaderOfThisThread, this);
    for (;;)
    {
        wake->wait();
        if (stopping.load())
            return;
        woken();
    }
}
