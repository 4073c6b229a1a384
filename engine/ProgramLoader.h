#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// Loads the program changes that arrive on the audio thread (a VST3 host's
// program parameter comes with the audio) on a thread of its own. The audio
// thread only posts the request: two atomics and a wake-up, no lock, no
// allocation. A request not yet taken is replaced by a newer one.
class ProgramLoader
{
public:
    // Runs on the loader's thread: the program index, and the count of boards
    // installed when the request was posted.
    using Load = std::function<void (int program, juce::uint32 installsAtRequest)>;

    explicit ProgramLoader (Load load);
    // Waits for a load under way; a request not taken yet is dropped.
    ~ProgramLoader();

    // Starts the thread when it does not run yet (never on the audio thread).
    void start();
    void stop();

    // Audio thread: asks for a program. Taken by the thread once it runs.
    void post (int program, juce::uint32 installsAtRequest) noexcept;
    // Whether a request waits or is being loaded.
    bool isBusy() const noexcept { return pending.load() != 0 || loading.load(); }

private:
    class Worker;
    class Wake;

    void run();

    Load load;
    std::unique_ptr<Wake> wake;
    std::unique_ptr<Worker> worker;
    // The request: installs count in the high half, program + 1 in the low
    // one; 0 when none.
    std::atomic<juce::uint64> pending {0};
    std::atomic<bool> loading {false};
    std::atomic<bool> stopping {false};

    JUCE_DECLARE_NON_COPYABLE (ProgramLoader)
};
