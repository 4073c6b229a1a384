// Cost of each unit kind, of an empty and of a heavy board, and of reference
// processors from JUCE's DSP module doing the same jobs, at 48 kHz stereo.
//
//   build/bench/plexion_bench                       full run
//   build/bench/plexion_bench --benchmark_filter=unit/Sweep
//
// Counters: ns_per_sample (per stereo sample frame), rt_factor (processing time
// / audio time), core_percent (share of one core) and x_realtime (audio time /
// processing time). Before the benchmarks the program prints the heap memory
// each unit kind holds after prepare.

#include <benchmark/benchmark.h>

#include "engine/PXAudioParameterFloat.h"
#include "engine/PlexionAudioProcessor.h"
#include "engine/XmlCheck.h"
#include "kit/standalone/KRSettingsFile.h"
#include "testing/TestBoards.h"
#include "units/modulation/AdsrNode.h"

#include <juce_dsp/juce_dsp.h>

#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int numBufferChannels = 4; // stereo main, stereo side-chain

// Bytes of heap memory in use, mmapped blocks included.
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
} // namespace

namespace
{
int countInputs (NodeBase& unit)
{
    int n = 0;
    const auto io = unit.getState().getChildWithName (StateKeys::io);
    for (int i = 0; i < io.getNumChildren(); ++i)
        n += (bool) io.getChild (i)[StateKeys::iIsInput] ? 1 : 0;
    return n;
}

// Counters <name>_mean_us, <name>_p99_us and <name>_max_us of block times in
// microseconds (sorted in place); nothing for no times.
void reportBlockTimes (benchmark::State& state, std::vector<double>& times, const std::string& name)
{
    if (times.empty())
        return;
    std::sort (times.begin(), times.end());
    double sum = 0.0;
    for (double t : times)
        sum += t;
    state.counters[name + "_mean_us"] = sum / (double) times.size();
    state.counters[name + "_p99_us"] = times[(size_t) (0.99 * (double) (times.size() - 1))];
    state.counters[name + "_max_us"] = times.back();
}

// Times the benchmark loop itself, so the counters are plain numbers.
class LoopTimer
{
public:
    void start() { begin = std::chrono::steady_clock::now(); }

    void report (benchmark::State& state, int blockSize, double rate = benchRate) const
    {
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
        const double frames = (double) state.iterations() * blockSize;
        if (frames <= 0.0)
            return;
        const double rtFactor = seconds / (frames / rate);
        state.counters["ns_per_sample"] = seconds * 1.0e9 / frames;
        state.counters["rt_factor"] = rtFactor;
        state.counters["core_percent"] = rtFactor * 100.0;
        state.counters["x_realtime"] = 1.0 / rtFactor;
    }

private:
    std::chrono::steady_clock::time_point begin;
};

juce::AudioBuffer<float> makeNoise (int channels, int samples)
{
    juce::Random random (7);
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

enum class BoardKind
{
    single,
    singleModulated,
    empty,
    heavy
};

bool buildBoard (PlexionAudioProcessor& p, BoardKind board, int kind)
{
    switch (board)
    {
        case BoardKind::empty:
            return true;

        case BoardKind::single:
        case BoardKind::singleModulated:
        {
            p.createNode (kind, 0);
            auto* unit = p.getNodeInSlot (0);
            if (unit == nullptr)
                return false;
            if (board == BoardKind::singleModulated)
            {
                // One LFO (three outputs) in the second row per three inputs.
                const int lfos = (countInputs (*unit) + 2) / 3;
                for (int i = 0; i < lfos; ++i)
                    p.createNode (getUnitTypeIndex ("LFO"), numBoardColumns + 2 * i);
                patchEveryOutput (p);
            }
            return true;
        }

        case BoardKind::heavy:
        {
            // Every audio kind once in consecutive slots of the first row, the
            // modulation kinds in consecutive slots of the second row driving
            // them (the processor does not check widths, so kinds of any
            // width fit).
            int audioSlot = 0, modulationSlot = numBoardColumns;
            for (int k = 0; k < numUnitKinds; ++k)
                p.createNode (k, unitKinds[(size_t) k].role == UnitRole::audio ? audioSlot++ : modulationSlot++);
            patchEveryOutput (p);
            return true;
        }
    }
    return false;
}

// Input of a board benchmark: noise, or noise with a NaN at the start of
// every block in every channel (the processor's repair path).
enum class Input
{
    noise,
    noiseWithNaN
};

void benchBoard (benchmark::State& state, BoardKind board, int kind, double rate, Input input)
{
    const int blockSize = (int) state.range (0);
    PlexionAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    if (!buildBoard (p, board, kind))
    {
        state.SkipWithError ("unit kind not available");
        return;
    }

    auto source = makeNoise (numBufferChannels, blockSize);
    if (input == Input::noiseWithNaN)
        for (int ch = 0; ch < numBufferChannels; ++ch)
            source.setSample (ch, 0, std::numeric_limits<float>::quiet_NaN());
    juce::AudioBuffer<float> buffer (numBufferChannels, blockSize);
    juce::MidiBuffer midi;
    LoopTimer timer;
    timer.start();
    for (auto _ : state)
    {
        for (int ch = 0; ch < numBufferChannels; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, blockSize);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    timer.report (state, blockSize, rate);
}

// The processor's check of its input for NaN and infinities alone: four
// channels (main and side-chain) of clean noise per block, as every block
// pays it.
void benchNonFiniteScan (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto buffer = makeNoise (numBufferChannels, blockSize);
    LoopTimer timer;
    timer.start();
    for (auto _ : state)
    {
        for (int ch = 0; ch < numBufferChannels; ++ch)
            benchmark::DoNotOptimize (PlexionAudioProcessor::zeroNonFinite (buffer.getWritePointer (ch), blockSize));
        benchmark::ClobberMemory();
    }
    timer.report (state, blockSize);
}

// Runs a reference processor over the same stereo noise blocks.
template <typename Process> void benchReference (benchmark::State& state, Process&& process)
{
    const int blockSize = (int) state.range (0);
    const auto source = makeNoise (2, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    LoopTimer timer;
    timer.start();
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    timer.report (state, blockSize);
}

juce::dsp::ProcessSpec specFor (benchmark::State& state) { return {benchRate, (juce::uint32) state.range (0), 2}; }

void referenceReverb (benchmark::State& state)
{
    juce::dsp::Reverb reverb;
    reverb.prepare (specFor (state));
    juce::dsp::Reverb::Parameters params;
    params.roomSize = 0.8f;
    params.wetLevel = 0.4f;
    reverb.setParameters (params);
    benchReference (state,
                    [&] (juce::AudioBuffer<float>& b)
                    {
                        juce::dsp::AudioBlock<float> block (b);
                        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
                    });
}

void referenceLadder (benchmark::State& state)
{
    juce::dsp::LadderFilter<float> ladder;
    ladder.prepare (specFor (state));
    ladder.setMode (juce::dsp::LadderFilterMode::LPF24);
    ladder.setCutoffFrequencyHz (1000.0f);
    ladder.setResonance (0.5f);
    benchReference (state,
                    [&] (juce::AudioBuffer<float>& b)
                    {
                        juce::dsp::AudioBlock<float> block (b);
                        ladder.process (juce::dsp::ProcessContextReplacing<float> (block));
                    });
}

void referenceCompressor (benchmark::State& state)
{
    juce::dsp::Compressor<float> compressor;
    compressor.prepare (specFor (state));
    compressor.setThreshold (-20.0f);
    compressor.setRatio (4.0f);
    compressor.setAttack (5.0f);
    compressor.setRelease (100.0f);
    benchReference (state,
                    [&] (juce::AudioBuffer<float>& b)
                    {
                        juce::dsp::AudioBlock<float> block (b);
                        compressor.process (juce::dsp::ProcessContextReplacing<float> (block));
                    });
}

void referenceOversampledTanh (benchmark::State& state)
{
    juce::dsp::Oversampling<float> oversampling (2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true);
    oversampling.initProcessing ((size_t) state.range (0));
    benchReference (state,
                    [&] (juce::AudioBuffer<float>& b)
                    {
                        juce::dsp::AudioBlock<float> block (b);
                        auto up = oversampling.processSamplesUp (block);
                        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
                        {
                            auto* d = up.getChannelPointer (ch);
                            for (size_t i = 0; i < up.getNumSamples(); ++i)
                                d[i] = std::tanh (2.0f * d[i]);
                        }
                        oversampling.processSamplesDown (block);
                    });
}

void referenceDelay (benchmark::State& state)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delay ((int) (3.0 * benchRate));
    delay.prepare (specFor (state));
    delay.setDelay (12345.6f);
    benchReference (state,
                    [&] (juce::AudioBuffer<float>& b)
                    {
                        for (int ch = 0; ch < 2; ++ch)
                        {
                            auto* d = b.getWritePointer (ch);
                            for (int i = 0; i < b.getNumSamples(); ++i)
                            {
                                const float delayed = delay.popSample (ch);
                                delay.pushSample (ch, d[i] + 0.5f * delayed);
                                d[i] = 0.5f * (d[i] + delayed);
                            }
                        }
                    });
}

// An Adsr at 192 kHz with an LFO on its gate. Host changes of its "attack"
// arrive on the processing thread before every eighth block, as VST3 delivers
// automation; each step is timed with the block it precedes. Reports the
// slowest block that follows a change against the slowest that follows none.
void benchAdsrParameterChange (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    constexpr double rate = 192000.0;
    PlexionAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    p.createNode (getUnitTypeIndex ("Adsr"), 0);
    p.createNode (getUnitTypeIndex ("LFO"), numBoardColumns);
    patchEveryOutput (p);
    auto* adsr = p.getNodeInSlot (0);
    auto* attack = adsr != nullptr ? adsr->getHostParameter (AdsrNode::attack) : nullptr;
    if (attack == nullptr)
    {
        state.SkipWithError ("no Adsr");
        return;
    }

    const auto source = makeNoise (numBufferChannels, blockSize);
    juce::AudioBuffer<float> buffer (numBufferChannels, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> normal, afterChange;
    long changes = 0;
    for (auto _ : state)
    {
        for (int block = 0; block < 64; ++block)
        {
            for (int ch = 0; ch < numBufferChannels; ++ch)
                buffer.copyFrom (ch, 0, source, ch, 0, blockSize);
            const bool change = block % 8 == 0;
            const auto start = std::chrono::steady_clock::now();
            if (change) // long segments, so that every change is a costly build
                attack->setValueNotifyingHost ((changes++ % 2 == 0) ? 0.9f : 0.95f);
            p.processBlock (buffer, midi);
            const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            (change ? afterChange : normal).push_back (us);
        }
        // Give the builder thread time to finish, as real time would.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // On a shared machine the maximum of either kind also catches the
    // scheduler.
    reportBlockTimes (state, normal, "normal");
    reportBlockTimes (state, afterChange, "change");
}

// The audio blocks around an event that empties a delay's or a reverb's
// lines: a Nimbrel "vibe" change, a non-finite output of Nimbrel or Tessaly,
// Tessaly's transport stop. One unit in a processor at the benchmark's rate
// (its argument), blocks of 64 samples of noise; each iteration runs 8 blocks,
// the block that takes the event, and 32 blocks after it, each timed alone.
// Counters: mean, 99th percentile and longest time of the event block, of
// the blocks after it and of the blocks before it (the usual cost).
enum class LineEvent
{
    vibeChange,
    nonFiniteOutput,
    transportStop
};

struct BenchPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

void benchLineClear (benchmark::State& state, const char* kind, LineEvent event)
{
    const double rate = (double) state.range (0);
    constexpr int blockSize = 64, before = 8, after = 32;
    BenchPlayHead head;
    head.info.setBpm (120.0);
    head.info.setIsPlaying (true);
    PlexionAudioProcessor p;
    p.setPlayHead (&head);
    p.prepareToPlay (rate, blockSize);
    p.createNode (getUnitTypeIndex (kind), 0);
    auto* unit = p.getNodeInSlot (0);
    if (unit == nullptr || unit->isPlaceholder())
    {
        p.setPlayHead (nullptr);
        state.SkipWithError ("unit kind not available");
        return;
    }
    // Full wet paths, so that every line carries sound.
    const auto setValue = [unit] (const char* name, float value)
    {
        const auto paramsTree = unit->getState().getChildWithName (StateKeys::params);
        for (int i = 0; i < paramsTree.getNumChildren(); ++i)
            if (paramsTree.getChild (i).getType().toString() == name)
                if (auto* parameter = unit->getHostParameter (i))
                    parameter->setValueNotifyingHost ((value - parameter->minValue) /
                                                      (parameter->maxValue - parameter->minValue));
    };
    setValue ("mix", 1.0f);
    setValue ("feedback", 0.9f);
    setValue ("reverse", 0.5f);

    const auto source = makeNoise (numBufferChannels, blockSize);
    juce::AudioBuffer<float> buffer (numBufferChannels, blockSize), main (2, blockSize), side (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> usual, taking, following;
    int round = 0;
    // The transport row runs the processor (which reads the play head); the
    // others run the unit alone, so that a non-finite sample reaches it.
    const auto runBlock = [&] (bool nonFinite)
    {
        if (event == LineEvent::transportStop)
        {
            for (int ch = 0; ch < numBufferChannels; ++ch)
                buffer.copyFrom (ch, 0, source, ch, 0, blockSize);
            const auto start = std::chrono::steady_clock::now();
            p.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            main.copyFrom (ch, 0, source, ch, 0, blockSize);
            side.copyFrom (ch, 0, source, ch + 2, 0, blockSize);
        }
        if (nonFinite)
            main.setSample (0, blockSize / 2, std::numeric_limits<float>::quiet_NaN());
        const auto start = std::chrono::steady_clock::now();
        unit->process (main, side, midi);
        benchmark::DoNotOptimize (main.getReadPointer (0));
        return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < 200; ++i) // sound in every line
        runBlock (false);

    for (auto _ : state)
    {
        ++round;
        head.info.setIsPlaying (true);
        for (int b = 0; b < before; ++b)
            usual.push_back (runBlock (false));
        if (event == LineEvent::vibeChange)
            setValue ("vibe", round % 2 == 0 ? 1.2f : 0.3f);
        if (event == LineEvent::transportStop)
            head.info.setIsPlaying (false);
        taking.push_back (runBlock (event == LineEvent::nonFiniteOutput));
        for (int b = 0; b < after; ++b)
            following.push_back (runBlock (false));
    }
    p.setPlayHead (nullptr);

    // On a shared machine the maximum of any kind of block also catches the
    // scheduler.
    reportBlockTimes (state, usual, "usual");
    reportBlockTimes (state, taking, "event");
    reportBlockTimes (state, following, "after");
}

// The builder thread's work for the longest Adsr segments at 192 kHz.
void benchAdsrTableBuild (benchmark::State& state)
{
    int round = 0;
    for (auto _ : state)
    {
        const auto shape = AdsrNode::shapeFor (5000.0f, 5000.0f, 0.5f, 5000.0f, 5.0f + 0.01f * (float) (++round % 2), 192000.0);
        auto tables = AdsrNode::buildTables (shape);
        benchmark::DoNotOptimize (tables->attackDecay.data());
    }
}

// How long each board operation holds the callback lock, and how long a
// host's audio thread, running 64-sample blocks under that lock meanwhile,
// waits for it. One row per operation and per kind (the unit alone on the
// board), and per operation on a full board (one unit of every kind, every
// output patched; the operation's unit is a Nimbrel, or a CVWriter for a move).
// Counters: the longest hold of the callback lock during the operation, in
// wall-clock and thread-CPU milliseconds (the processor reports every hold),
// the median of the rounds' longest holds in CPU time, and the audio thread's
// longest wait for the lock while the operation ran.
enum class BoardOperation
{
    add,
    remove,
    move,
    unitPreset,
    restore,
    program,
    save
};

// Records the longest hold the processor reports.
class HoldRecorder : public PlexionAudioProcessor::LockHoldObserver
{
public:
    void lockHeld (PlexionAudioProcessor::LockHold hold) override
    {
        wallMs.store (std::max (wallMs.load(), hold.wallMs));
        cpuMs.store (std::max (cpuMs.load(), hold.cpuMs));
    }
    void reset()
    {
        wallMs = 0.0;
        cpuMs = 0.0;
    }
    std::atomic<double> wallMs {0.0}, cpuMs {0.0};
};

// A host's audio thread: 64-sample blocks under the callback lock, one after
// the other, timing how long each waits for the lock.
class WaitingAudioThread
{
public:
    explicit WaitingAudioThread (PlexionAudioProcessor& processor) : p (processor)
    {
        thread = std::thread ([this] { run(); });
    }
    ~WaitingAudioThread()
    {
        stop = true;
        thread.join();
    }
    void resetLongestWait() { longestWaitMs = 0.0; }
    double getLongestWaitMs() const { return longestWaitMs.load(); }
    // Changes the program after the next block, as a VST3 host's program
    // parameter does, and returns how long the call took there.
    double changeProgram (int index)
    {
        programCallUs = -1.0;
        programToAsk = index;
        while (programCallUs.load() < 0.0)
            std::this_thread::yield();
        return programCallUs.load();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (numBufferChannels, 64);
        juce::MidiBuffer midi;
        while (!stop.load())
        {
            buffer.clear();
            const auto start = std::chrono::steady_clock::now();
            const juce::ScopedLock sl (p.getCallbackLock());
            const double waited = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            longestWaitMs.store (std::max (longestWaitMs.load(), waited));
            p.processBlock (buffer, midi);
            if (const int index = programToAsk.exchange (-1); index >= 0)
            {
                const auto asked = std::chrono::steady_clock::now();
                p.setCurrentProgram (index);
                programCallUs = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - asked).count();
            }
        }
    }

    PlexionAudioProcessor& p;
    std::atomic<bool> stop {false};
    std::atomic<double> longestWaitMs {0.0};
    std::atomic<int> programToAsk {-1};
    std::atomic<double> programCallUs {0.0};
    std::thread thread;
};

// What a lock row reports over its rounds: the longest hold (wall clock and
// CPU), the median CPU hold, and the audio thread's longest wait.
struct HoldTally
{
    void add (const HoldRecorder& holds, const WaitingAudioThread& audio)
    {
        longestWallMs = std::max (longestWallMs, holds.wallMs.load());
        cpuMs.push_back (holds.cpuMs.load());
        longestWaitMs = std::max (longestWaitMs, audio.getLongestWaitMs());
    }

    void report (benchmark::State& state)
    {
        std::sort (cpuMs.begin(), cpuMs.end());
        state.counters["hold_wall_ms"] = longestWallMs;
        state.counters["hold_cpu_ms"] = cpuMs.empty() ? 0.0 : cpuMs.back();
        state.counters["hold_cpu_median_ms"] = cpuMs.empty() ? 0.0 : cpuMs[cpuMs.size() / 2];
        state.counters["audio_wait_ms"] = longestWaitMs;
    }

    double longestWallMs = 0.0, longestWaitMs = 0.0;
    std::vector<double> cpuMs;
};

// The factory programs the program rows switch between: program 0 is the
// board, program 1 the empty board.
void writeTwoPrograms (const juce::MemoryBlock& boardBytes)
{
    const auto emptyBytes = saveState (*std::make_unique<PlexionAudioProcessor>());
    const auto factory = presetsFolder().getChildFile ("Factory");
    factory.deleteRecursively();
    factory.createDirectory();
    factory.getChildFile ("a-board.pxpat").replaceWithData (boardBytes.getData(), boardBytes.getSize());
    factory.getChildFile ("b-empty.pxpat").replaceWithData (emptyBytes.getData(), emptyBytes.getSize());
}

enum class ProgramBoard
{
    full,
    eightNimbrel
};

// Places a heavy board on an empty processor: one unit of every kind (the
// first board of every kind, when the kinds need more than one) with every
// output patched, or eight Nimbrel.
void placeHeavyBoard (PlexionAudioProcessor& p, ProgramBoard board)
{
    if (board == ProgramBoard::full)
    {
        placeLayout (p, everyKindBoards().front());
        const juce::ScopedLock sl (p.getCallbackLock());
        patchEveryOutput (p);
    }
    else
    {
        for (int slot : {0, 5, 10, 15, 21, 26, 31, 36})
            p.createNode (getUnitTypeIndex ("Nimbrel"), slot);
    }
}

// A heavy board as state bytes, prepared at a rate.
juce::MemoryBlock heavyBoardBytes (ProgramBoard board, double rate, int blockSize)
{
    PlexionAudioProcessor source;
    source.prepareToPlay (rate, blockSize);
    placeHeavyBoard (source, board);
    return saveState (source);
}

// A program change to a heavy board, asked for on the host's main thread or
// on its audio thread (between two blocks): how long the call keeps the
// asking thread, and how long until the board is installed. Each round starts
// from the empty program.
void benchProgramChange (benchmark::State& state, ProgramBoard board, bool onAudioThread)
{
    const double rate = (double) state.range (0);
    constexpr int blockSize = 64;
    const auto boardBytes = heavyBoardBytes (board, rate, blockSize);
    writeTwoPrograms (boardBytes);

    PlexionAudioProcessor p;
    p.refreshPresetList();
    p.prepareToPlay (rate, blockSize);
    WaitingAudioThread audio (p);

    std::vector<double> callUs, installedMs;
    for (auto _ : state)
    {
        state.PauseTiming();
        p.setCurrentProgram (1);
        p.finishProgramChanges();
        state.ResumeTiming();

        const auto asked = std::chrono::steady_clock::now();
        double call = 0.0;
        if (onAudioThread)
        {
            call = audio.changeProgram (0);
        }
        else
        {
            p.setCurrentProgram (0);
            call = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - asked).count();
        }
        while (p.isProgramChangePending())
            std::this_thread::yield();
        installedMs.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - asked).count());
        callUs.push_back (call);
    }
    std::sort (callUs.begin(), callUs.end());
    std::sort (installedMs.begin(), installedMs.end());
    state.counters["call_us_max"] = callUs.empty() ? 0.0 : callUs.back();
    state.counters["call_us_median"] = callUs.empty() ? 0.0 : callUs[callUs.size() / 2];
    state.counters["installed_ms_median"] = installedMs.empty() ? 0.0 : installedMs[installedMs.size() / 2];
}

void benchBoardOperation (benchmark::State& state, BoardOperation operation, int kind)
{
    const double rate = (double) state.range (0);
    constexpr int blockSize = 64;
    const bool fullBoard = kind < 0;
    const auto nimbrel = getUnitTypeIndex ("Nimbrel");
    const auto cvWriter = getUnitTypeIndex ("CVWriter");
    const auto fullLayout = everyKindBoards().front();
    // The unit the operation works on, and where.
    const int unitKind = fullBoard ? (operation == BoardOperation::move ? cvWriter : nimbrel) : kind;
    const int unitSlot = fullBoard ? slotOf (fullLayout, unitKind) : 0;
    const int moveTarget = fullBoard ? numBoardColumns - 1 : numBoardColumns;

    // The board the operation starts from (or restores, or loads as a
    // program), as state bytes; the second program is the empty board.
    const auto boardBytes = [&]
    {
        PlexionAudioProcessor source;
        source.prepareToPlay (rate, blockSize);
        if (fullBoard)
        {
            placeLayout (source, fullLayout);
            const juce::ScopedLock sl (source.getCallbackLock());
            patchEveryOutput (source);
        }
        else
        {
            source.createNode (kind, 0);
        }
        return saveState (source);
    }();
    writeTwoPrograms (boardBytes);

    PlexionAudioProcessor p;
    p.refreshPresetList();
    p.prepareToPlay (rate, blockSize);
    p.setStateInformation (boardBytes.getData(), (int) boardBytes.getSize());
    juce::ValueTree preset;
    if (auto* unit = p.getNodeInSlot (unitSlot))
        preset = unit->getState().createCopy();

    HoldRecorder holds;
    p.setLockHoldObserver (&holds);
    WaitingAudioThread audio (p);

    HoldTally tally;
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ++round;
        // Each operation starts from the board, or from the board without its
        // unit for an add, or with the unit moved back.
        if (operation == BoardOperation::add)
            p.removeNode (unitSlot);
        if (operation == BoardOperation::remove && p.getNodeInSlot (unitSlot) == nullptr)
            p.createNode (unitKind, unitSlot);
        if (operation == BoardOperation::move && p.getNodeInSlot (unitSlot) == nullptr)
            p.moveNode (moveTarget, unitSlot);
        juce::MemoryBlock saved;
        holds.reset();
        audio.resetLongestWait();
        state.ResumeTiming();

        switch (operation)
        {
            case BoardOperation::add:
                p.createNode (unitKind, unitSlot);
                break;
            case BoardOperation::remove:
                p.removeNode (unitSlot);
                break;
            case BoardOperation::move:
                p.moveNode (unitSlot, moveTarget);
                break;
            case BoardOperation::unitPreset:
                if (auto* unit = p.getNodeInSlot (unitSlot))
                    p.loadUnitPreset (*unit, preset);
                break;
            case BoardOperation::restore:
                p.setStateInformation (boardBytes.getData(), (int) boardBytes.getSize());
                break;
            case BoardOperation::program:
                // Loaded on the loader's thread, or here when it has not
                // taken the request yet: the holds are the same.
                p.setCurrentProgram (round % 2);
                p.finishProgramChanges();
                break;
            case BoardOperation::save:
                p.getStateInformation (saved);
                break;
        }

        state.PauseTiming();
        tally.add (holds, audio);
        state.ResumeTiming();
    }
    p.setLockHoldObserver (nullptr);
    tally.report (state);
}

// The worst texts for the check of outside XML: each is checked in one pass,
// so every row of 8 MB takes about the same time.
void benchXmlCheck (benchmark::State& state, std::string text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (XmlCheck::check (text.data(), text.size(), XmlCheck::settingsLimits));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
}

// Checking and parsing what the check lets through with the most reference
// work JUCE's parser does for it (a bound that grows with the references'
// positions, not their number): no row runs away.
void benchXmlParse (benchmark::State& state, std::string text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (XmlCheck::parse (text.data(), text.size(), XmlCheck::settingsLimits));
}

// A restore of a heavy board during which the host prepares the processor
// again with another rate, after the new units were prepared and before they
// are swapped in (as a host that re-activates the plug-in while a session
// loads): the units are prepared again for the host's rate. Each round starts
// at another rate (44.1 kHz below the row's rate, 96 kHz above 48 kHz).
// Counters as for the other lock rows; the audio thread's wait includes the
// host's own prepareToPlay of the board it replaces.
void benchRestoreWhileHostPrepares (benchmark::State& state, ProgramBoard board)
{
    const double rate = (double) state.range (0);
    const double otherRate = rate > 48000.0 ? 96000.0 : 44100.0;
    constexpr int blockSize = 64;
    const auto boardBytes = heavyBoardBytes (board, rate, blockSize);

    PlexionAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    struct HostPreparesBeforeSwap : PlexionAudioProcessor::RestoreObserver
    {
        void beforeBoardSwap() override { processor->prepareToPlay (hostRate, blockSize); }
        PlexionAudioProcessor* processor = nullptr;
        double hostRate = 0.0;
    } host;
    host.processor = &p;
    host.hostRate = rate;

    HoldRecorder holds;
    p.setLockHoldObserver (&holds);
    WaitingAudioThread audio (p);

    HoldTally tally;
    for (auto _ : state)
    {
        state.PauseTiming();
        p.setRestoreObserver (nullptr);
        p.prepareToPlay (otherRate, blockSize);
        p.setRestoreObserver (&host);
        holds.reset();
        audio.resetLongestWait();
        state.ResumeTiming();

        p.setStateInformation (boardBytes.getData(), (int) boardBytes.getSize());

        state.PauseTiming();
        tally.add (holds, audio);
        state.ResumeTiming();
    }
    p.setRestoreObserver (nullptr);
    p.setLockHoldObserver (nullptr);
    tally.report (state);
}

// A settings file of the given number of "VALUE" elements of about 30 bytes
// each beside the standalone's own three (the first board of every kind, a
// device set-up): over 4096 elements the file is refused and its values
// salvaged.
std::string settingsText (int numValues)
{
    PlexionAudioProcessor board;
    placeLayout (board, everyKindBoards().front());
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                       "  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Out\"/>\n"
                       "  </VALUE>\n  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n  <VALUE name=\"filterState\" val=\"";
    text += saveState (board).toBase64Encoding().toStdString() + "\"/>\n";
    for (int i = 0; i < numValues; ++i)
        text += "  <VALUE name=\"v" + std::to_string (i) + "\" val=\"" + std::to_string (i * 7919) + "\"/>\n";
    return text + "</PROPERTIES>\n";
}

// Reading the standalone's settings text (what opening the settings file
// does before it writes anything): counters read_ms and us_per_value.
void benchSettingsRead (benchmark::State& state)
{
    const auto numValues = (int) state.range (0);
    const auto text = settingsText (numValues);
    bool accepted = false;
    int kept = 0;
    for (auto _ : state)
    {
        juce::StringPairArray values;
        accepted = KRSettingsFile::readValues (text.data(), text.size(), values);
        kept = values.size();
        benchmark::DoNotOptimize (values);
    }
    const auto seconds = [&]
    {
        const auto start = std::chrono::steady_clock::now();
        juce::StringPairArray values;
        KRSettingsFile::readValues (text.data(), text.size(), values);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }();
    state.counters["read_ms"] = seconds * 1000.0;
    state.counters["us_per_value"] = seconds * 1.0e6 / (numValues + 3);
    state.counters["file_kb"] = (double) text.size() / 1024.0;
    state.counters["accepted"] = accepted ? 1.0 : 0.0;
    state.counters["values_kept"] = kept;
}

// A host preparing the processor again: at the rate and width its units
// have ("same": they keep their memory), or at a new rate ("new": every
// buffer is built again; each round first prepares at 44.1 kHz, untimed).
// The board has every kind, patched, or eight Nimbrel. The "same" row also
// times new-rate prepares of its own board and gives their ratio, so that
// both come from the same run.
void benchPrepare (benchmark::State& state, ProgramBoard board, double rate, bool sameRate)
{
    constexpr int blockSize = 512;
    constexpr double otherRate = 44100.0;
    PlexionAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    placeHeavyBoard (p, board);

    const auto timedPrepare = [&]
    {
        const auto start = std::chrono::steady_clock::now();
        p.prepareToPlay (rate, blockSize);
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    };

    std::vector<double> times;
    for (auto _ : state)
    {
        if (!sameRate)
        {
            state.PauseTiming();
            p.prepareToPlay (otherRate, blockSize);
            state.ResumeTiming();
        }
        times.push_back (timedPrepare());
    }
    std::sort (times.begin(), times.end());
    state.counters["ms_median"] = times.empty() ? 0.0 : times[times.size() / 2];
    if (!sameRate)
        return;

    std::vector<double> newRateTimes;
    for (int i = 0; i < 4; ++i)
    {
        p.prepareToPlay (otherRate, blockSize);
        newRateTimes.push_back (timedPrepare());
    }
    std::sort (newRateTimes.begin(), newRateTimes.end());
    const double newMedian = newRateTimes[newRateTimes.size() / 2];
    state.counters["new_ms_median"] = newMedian;
    state.counters["same_over_new_pct"] = times.empty() ? 0.0 : 100.0 * times[times.size() / 2] / newMedian;
}

void printPrepareMemory()
{
    std::printf (
        "Heap memory the processor and one unit hold once created and prepared (block 512, stereo), KiB\n%-12s %10s %10s\n",
        "unit", "48 kHz", "192 kHz");
    {
        // The processor itself with an empty board: parameters, placeholders,
        // the widening buffers. A first processor takes the program's
        // one-time allocations out of the figure.
        std::make_unique<PlexionAudioProcessor>()->prepareToPlay (48000.0, 512);
        double kib[2] {};
        const double rates[2] {48000.0, 192000.0};
        for (int r = 0; r < 2; ++r)
        {
            const auto before = heapInUse();
            auto p = std::make_unique<PlexionAudioProcessor>();
            p->prepareToPlay (rates[r], 512);
            kib[r] = ((double) heapInUse() - (double) before) / 1024.0;
        }
        std::printf ("%-12s %10.1f %10.1f\n", "(processor)", kib[0], kib[1]);
    }
    for (int kind = 0; kind < numUnitKinds; ++kind)
    {
        double kib[2] {};
        const double rates[2] {48000.0, 192000.0};
        for (int r = 0; r < 2; ++r)
        {
            PlexionAudioProcessor p;
            p.prepareToPlay (rates[r], 512);
            const auto before = heapInUse();
            p.createNode (kind, 0);
            kib[r] = ((double) heapInUse() - (double) before) / 1024.0;
        }
        std::printf ("%-12s %10.1f %10.1f\n", unitKinds[(size_t) kind].name, kib[0], kib[1]);
    }
    std::fflush (stdout);
}

void registerBenchmarks()
{
    auto withBlocks = [] (benchmark::internal::Benchmark* b)
    { b->Arg (64)->Arg (128)->Arg (512)->Unit (benchmark::kMicrosecond); };

    withBlocks (benchmark::RegisterBenchmark ("board/empty", benchBoard, BoardKind::empty, -1, benchRate, Input::noise));
    withBlocks (benchmark::RegisterBenchmark ("board/heavy", benchBoard, BoardKind::heavy, -1, benchRate, Input::noise));
    withBlocks (
        benchmark::RegisterBenchmark ("board/empty_nan_input", benchBoard, BoardKind::empty, -1, benchRate, Input::noiseWithNaN));
    withBlocks (benchmark::RegisterBenchmark ("processor/non_finite_scan", benchNonFiniteScan));
    // The hardest host set-up: 192 kHz in 1-sample blocks. The empty board
    // there is the processor's own cost per block.
    for (auto [name, kind] : {std::pair ("board/empty_192k", BoardKind::empty), std::pair ("board/heavy_192k", BoardKind::heavy)})
        benchmark::RegisterBenchmark (name, benchBoard, kind, -1, 192000.0, Input::noise)
            ->Arg (1)
            ->Arg (64)
            ->Unit (benchmark::kMicrosecond);
    for (int kind = 0; kind < numUnitKinds; ++kind)
    {
        const std::string name = unitKinds[(size_t) kind].name;
        withBlocks (benchmark::RegisterBenchmark (("unit/" + name).c_str(), benchBoard, BoardKind::single, kind, benchRate,
                                                  Input::noise));
        withBlocks (benchmark::RegisterBenchmark (("unit+mod/" + name).c_str(), benchBoard, BoardKind::singleModulated, kind,
                                                  benchRate, Input::noise));
    }
    withBlocks (benchmark::RegisterBenchmark ("reference/juce_Reverb", referenceReverb));
    withBlocks (benchmark::RegisterBenchmark ("reference/juce_LadderFilter", referenceLadder));
    withBlocks (benchmark::RegisterBenchmark ("reference/juce_Compressor", referenceCompressor));
    withBlocks (benchmark::RegisterBenchmark ("reference/juce_Oversampling8x_tanh", referenceOversampledTanh));
    withBlocks (benchmark::RegisterBenchmark ("reference/juce_DelayLine3s", referenceDelay));
    benchmark::RegisterBenchmark ("adsr/parameter_change_192k", benchAdsrParameterChange)
        ->Arg (64)
        ->Arg (512)
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("adsr/table_build_192k_longest", benchAdsrTableBuild)->Unit (benchmark::kMillisecond);
    for (auto [boardName, board] :
         {std::pair ("full", ProgramBoard::full), std::pair ("eight_Nimbrel", ProgramBoard::eightNimbrel)})
        for (auto [threadName, onAudioThread] : {std::pair ("message", false), std::pair ("audio", true)})
            benchmark::RegisterBenchmark ((std::string ("program/") + boardName + "/" + threadName).c_str(), benchProgramChange,
                                          board, onAudioThread)
                ->Arg (48000)
                ->Arg (192000)
                ->Iterations (8)
                ->Unit (benchmark::kMillisecond);
    for (auto [boardName, board] :
         {std::pair ("full", ProgramBoard::full), std::pair ("eight_Nimbrel", ProgramBoard::eightNimbrel)})
        for (double rate : {48000.0, 192000.0})
            for (bool sameRate : {true, false})
            {
                const auto row =
                    std::string ("prepare/") + boardName + "/" + std::to_string ((int) rate) + "/" + (sameRate ? "same" : "new");
                benchmark::RegisterBenchmark (row.c_str(), benchPrepare, board, rate, sameRate)
                    ->Iterations (sameRate ? 200 : 8)
                    ->Unit (benchmark::kMillisecond);
            }
    // Accepted (4000 values), then refused and salvaged at two sizes: the
    // time per value stays the same.
    benchmark::RegisterBenchmark ("settings/read", benchSettingsRead)
        ->Arg (4000)
        ->Arg (30000)
        ->Arg (60000)
        ->Unit (benchmark::kMillisecond);
    const auto cyrillicName = "<b n=\"" + repeat ("&#1044;", 64) + "\"/>";
    const auto filler = [] (int bytes, int references)
    { return std::string ((size_t) bytes, 'y') + repeat ("&amp;", references); };
    for (const auto& [name, text] : {
             std::pair<const char*, std::string> ("xml/check/references", "<a>" + repeat ("&amp;", 1600000) + "</a>"),
             std::pair<const char*, std::string> ("xml/check/long_attribute", "<a x=\"" + std::string (8000000, 'y') + "\"/>"),
             std::pair<const char*, std::string> ("xml/check/elements", "<a>" + repeat ("<b/>", 2000000) + "</a>"),
             std::pair<const char*, std::string> ("xml/check/white_space", "<a>" + std::string (8000000, ' ') + "</a>"),
             std::pair<const char*, std::string> ("xml/check/comments", "<a>" + repeat ("<!---->", 1100000) + "</a>"),
             std::pair<const char*, std::string> ("xml/check/open_comment", "<a><!--" + std::string (8000000, '-') + "</a>"),
             std::pair<const char*, std::string> ("xml/check/comment_starts", "<a>" + repeat ("<!--", 2000000) + "</a>"),
             std::pair<const char*, std::string> ("xml/check/open_cdata", "<a><![CDATA[" + std::string (8000000, ']') + "</a>"),
             std::pair<const char*, std::string> ("xml/check/cdata_sections", "<a>" + repeat ("<![CDATA[]]>", 700000) + "</a>"),
         })
        benchmark::RegisterBenchmark (name, benchXmlCheck, text)->Unit (benchmark::kMillisecond);
    for (const auto& [name, text] : {
             std::pair<const char*, std::string> ("xml/parse/4000_cyrillic_names", "<a>" + repeat (cyrillicName, 4000) + "</a>"),
             std::pair<const char*, std::string> ("xml/parse/33_references_after_8MB", "<a x=\"" + filler (8000000, 33) + "\"/>"),
             std::pair<const char*, std::string> ("xml/parse/33_references_after_4MB_twice",
                                                  "<a x=\"" + filler (4000000, 33) + "\" y=\"" + filler (4000000, 33) + "\"/>"),
         })
        benchmark::RegisterBenchmark (name, benchXmlParse, text)->Iterations (3)->Unit (benchmark::kMillisecond);
    for (auto [name, kind, event] : {std::tuple ("clear/Nimbrel_vibe", "Nimbrel", LineEvent::vibeChange),
                                     std::tuple ("clear/Nimbrel_non_finite", "Nimbrel", LineEvent::nonFiniteOutput),
                                     std::tuple ("clear/Tessaly_non_finite", "Tessaly", LineEvent::nonFiniteOutput),
                                     std::tuple ("clear/Tessaly_transport_stop", "Tessaly", LineEvent::transportStop)})
        benchmark::RegisterBenchmark (name, benchLineClear, kind, event)
            ->Arg (48000)
            ->Arg (192000)
            ->Iterations (100)
            ->Unit (benchmark::kMicrosecond);
    for (auto [name, operation] :
         {std::pair ("add", BoardOperation::add), std::pair ("remove", BoardOperation::remove),
          std::pair ("move", BoardOperation::move), std::pair ("unit_preset", BoardOperation::unitPreset),
          std::pair ("restore", BoardOperation::restore), std::pair ("program", BoardOperation::program),
          std::pair ("save", BoardOperation::save)})
        for (int kind = -1; kind < numUnitKinds; ++kind)
        {
            const std::string row =
                std::string ("lock/") + name + "/" + (kind < 0 ? std::string ("full_board") : unitKinds[(size_t) kind].name);
            benchmark::RegisterBenchmark (row.c_str(), benchBoardOperation, operation, kind)
                ->Arg (48000)
                ->Arg (192000)
                ->Iterations (8)
                ->Unit (benchmark::kMillisecond);
        }
    for (auto [boardName, board] :
         {std::pair ("full_board", ProgramBoard::full), std::pair ("eight_Nimbrel", ProgramBoard::eightNimbrel)})
        benchmark::RegisterBenchmark ((std::string ("lock/host_prepares/") + boardName).c_str(), benchRestoreWhileHostPrepares,
                                      board)
            ->Arg (48000)
            ->Arg (192000)
            ->Iterations (8)
            ->Unit (benchmark::kMillisecond);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (juce::SystemStats::getEnvironmentVariable ("PLEXION_DATA_DIR", {}).isEmpty())
    {
        const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("plexion-bench");
        setenv ("PLEXION_DATA_DIR", temp.getFullPathName().toRawUTF8(), 1);
    }

    printPrepareMemory();
    registerBenchmarks();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
