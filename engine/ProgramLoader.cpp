#include "engine/ProgramLoader.h"

#if JUCE_LINUX || JUCE_BSD
#include <semaphore.h>
#endif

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

ProgramLoader::ProgramLoader (Load l) : load (std::move (l)), wake (std::make_unique<Wake>()) {}

ProgramLoader::~ProgramLoader() { stop(); }

void ProgramLoader::start()
{
    if (worker != nullptr)
        return;
    stopping = false;
    worker = std::make_unique<Worker> (*this);
    worker->startThread();
}

void ProgramLoader::stop()
{
    if (worker == nullptr)
        return;
    stopping = true;
    wake->post();
    // No time limit: a limit that ran out would kill the thread in the
    // middle of installing a board.
    worker->stopThread (-1);
    worker.reset();
    pending = 0;
}

void ProgramLoader::post (int program, juce::uint32 installsAtRequest) noexcept
{
    if (program < 0)
        return;
    pending.store (((juce::uint64) installsAtRequest << 32) | (juce::uint32) (program + 1));
    wake->post();
}

void ProgramLoader::run()
{
    for (;;)
    {
        wake->wait();
        if (stopping.load())
            return;

        // Set before the request is taken, so that isBusy never reads false
        // between the two.
        loading = true;
        if (const auto request = pending.exchange (0); request != 0)
            load ((int) (juce::uint32) (request & 0xffffffffu) - 1, (juce::uint32) (request >> 32));
        loading = false;
    }
}
