#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Program changes are loaded on a thread of their own, so that no caller waits
// for a file, a parse or a board build: a host's audio thread (a VST3 host's
// program parameter comes with the audio), a host's main thread (which may
// silence the plug-in while it calls) and the board's menu alike. Asking is
// two atomics and a wake-up: no lock, no allocation. A request not taken yet
// is replaced by a newer one.
//
// Whoever takes the request loads it: the loader's thread when woken, or a
// thread that needs every request asked so far on the board (a save) and takes
// it itself. The owner takes requests only under its board change lock, so a
// request is loaded in its place among the other board changes.
class ProgramLoader
{
public:
    // Called on the loader's thread after a request was posted.
    using Woken = std::function<void()>;

    explicit ProgramLoader (Woken woken);
    // Waits for a load under way; a request not taken yet is dropped.
    ~ProgramLoader();

    // Starts the thread unless it runs already; any thread but the audio
    // thread (which only ever finds it running: prepareToPlay starts it).
    void start();
    void stop();

    // Any thread: asks for a program.
    void post (int program) noexcept;
    // Takes the request not taken yet and loads it with load (int program);
    // false when there was none.
    template <typename Load> bool loadRequest (Load&& load)
    {
        // Counted before the request is taken, so that isBusy never reads
        // false between the two.
        const UnderWay underWay (loadsUnderWay);
        const auto request = pending.exchange (0);
        if (request == 0)
            return false;
        load (request - 1);
        return true;
    }
    // Removes the request not taken yet, and returns it.
    std::optional<int> drop() noexcept;
    // Whether a request waits or is being loaded.
    bool isBusy() const noexcept { return pending.load() != 0 || loadsUnderWay.load() > 0; }

private:
    class Worker;
    class Wake;
    struct UnderWay
    {
        explicit UnderWay (std::atomic<int>& c) : count (c) { ++count; }
        ~UnderWay() { --count; }
        std::atomic<int>& count;
    };

    void run();

    Woken woken;
    std::unique_ptr<Wake> wake;
    std::mutex startStop;
    std::unique_ptr<Worker> worker;
    std::atomic<bool> running {false};
    // The request: program + 1; 0 when none.
    std::atomic<int> pending {0};
    std::atomic<int> loadsUnderWay {0};
    std::atomic<bool> stopping {false};

    JUCE_DECLARE_NON_COPYABLE (ProgramLoader)
};
