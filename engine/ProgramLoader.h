#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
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
    // Stops the thread, waiting for its load under way, which gives way at
    // its next unit (isStopping); a request not taken yet is dropped.
    void stop();
    // Whether stop was asked: a load under way on the loader's thread then
    // builds and prepares no further unit, so that its owner, which stops it
    // before it goes, waits for one unit at most.
    bool isStopping() const noexcept { return stopping.load(); }

    // Any thread: asks for a program.
    void post (int program) noexcept;
    // Any thread: wakes the thread without a request; it calls woken all the
    // same (the owner has other work for it).
    void wakeUp() noexcept;
    // Takes the request not taken yet and loads it with load (int program);
    // false when there was none.
    template <typename Load> bool loadRequest (Load&& load)
    {
        // The request is taken and the load counted in one step: isBusy reads
        // true from the post until the load has ended, and a call that finds
        // no request (a save, a wake-up left over from a burst of posts) is
        // never seen.
        auto now = state.load();
        do
        {
            if (requestOf (now) == 0)
                return false;
        } while (!state.compare_exchange_weak (now, (now & loadMask) + oneLoad));
        const Done done (state);
        load (requestOf (now) - 1);
        return true;
    }
    // Removes the request not taken yet, and returns it.
    std::optional<int> drop() noexcept;
    // Any thread: the request not taken yet, left where it is.
    std::optional<int> waitingRequest() const noexcept
    {
        if (const int request = requestOf (state.load()); request != 0)
            return request - 1;
        return std::nullopt;
    }
    // Whether a request waits or is being loaded.
    bool isBusy() const noexcept { return state.load() != 0; }
    // Whether the calling thread is this loader's own thread (a mark the
    // thread sets for itself when it starts): a thread of ours, never inside
    // a host's call.
    bool isThisTheLoadersThread() const noexcept;

private:
    class Worker;
    class Wake;
    // The request (program + 1, 0 when none) in the low half of the state,
    // the number of loads under way in the high half.
    static constexpr std::uint64_t requestMask = 0xffffffffu;
    static constexpr std::uint64_t loadMask = ~requestMask;
    static constexpr std::uint64_t oneLoad = std::uint64_t {1} << 32;
    static int requestOf (std::uint64_t s) noexcept { return (int) (s & requestMask); }
    struct Done
    {
        explicit Done (std::atomic<std::uint64_t>& s) : state (s) {}
        ~Done() { state.fetch_sub (oneLoad); }
        std::atomic<std::uint64_t>& state;
    };
    // Replaces the request, keeping the count of loads; returns the one
    // replaced.
    int exchangeRequest (int request) noexcept;

    void run();

    Woken woken;
    std::unique_ptr<Wake> wake;
    std::mutex startStop;
    std::unique_ptr<Worker> worker;
    std::atomic<bool> running {false};
    std::atomic<std::uint64_t> state {0};
    std::atomic<bool> stopping {false};

    JUCE_DECLARE_NON_COPYABLE (ProgramLoader)
};
