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
            // Every audio kind once in consecutive slots of the first row (the
            // processor does not check widths), the modulation kinds side by
            // side in the second row driving them.
            int audioSlot = 0, modulationColumn = 0;
            for (int k = 0; k < numUnitKinds; ++k)
            {
                const auto& record = unitKinds[(size_t) k];
                if (record.role == UnitRole::audio)
                {
                    p.createNode (k, audioSlot++);
                }
                else
                {
                    p.createNode (k, numBoardColumns + modulationColumn);
                    modulationColumn += record.width;
                }
            }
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
    // Mean, 99th percentile and maximum: on a shared machine the maximum of
    // either kind also catches the scheduler.
    const auto report = [&state] (std::vector<double>& times, const std::string& name)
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
    };
    report (normal, "normal");
    report (afterChange, "change");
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

    // Mean, 99th percentile and maximum: on a shared machine the maximum of
    // any kind of block also catches the scheduler.
    const auto report = [&state] (std::vector<double>& times, const std::string& name)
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
    };
    report (usual, "usual");
    report (taking, "event");
    report (following, "after");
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

// How long board operations hold the callback lock, during which the audio
// thread waits. Each operation runs whole under the lock (a program change
// reads its file before), so its duration bounds the hold from above. The
// rate is the benchmark's argument; counters give the mean and longest hold.
enum class LockedOperation
{
    removeAdsrAfterTimeChange,
    restoreThreeAdsr,
    programChange
};

void benchLockHold (benchmark::State& state, LockedOperation operation)
{
    const double rate = (double) state.range (0);
    constexpr int blockSize = 256;
    const auto adsrType = getUnitTypeIndex ("Adsr");

    // A state of three Adsr units at their longest times, also the two
    // factory programs (the second with a Gain more).
    const auto longestAdsrBoard = [&] (bool withGain)
    {
        PlexionAudioProcessor source;
        source.prepareToPlay (rate, blockSize);
        for (int slot : {0, 2, 4})
        {
            source.createNode (adsrType, slot);
            auto* unit = source.getNodeInSlot (slot);
            for (int index : {AdsrNode::attack, AdsrNode::decay, AdsrNode::releaseTime})
                unit->getHostParameter (index)->setValueNotifyingHost (1.0f);
        }
        if (withGain)
            source.createNode (getUnitTypeIndex ("Gain"), 8);
        juce::MemoryBlock bytes;
        source.getStateInformation (bytes);
        return bytes;
    };
    const auto board = longestAdsrBoard (false);
    const auto factory = presetsFolder().getChildFile ("Factory");
    factory.createDirectory();
    factory.getChildFile ("bench-a.pxpat").replaceWithData (board.getData(), board.getSize());
    const auto other = longestAdsrBoard (true);
    factory.getChildFile ("bench-b.pxpat").replaceWithData (other.getData(), other.getSize());

    PlexionAudioProcessor p;
    p.refreshPresetList();
    p.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (numBufferChannels, blockSize);
    juce::MidiBuffer midi;
    const auto runBlock = [&]
    {
        buffer.clear();
        const juce::ScopedLock sl (p.getCallbackLock());
        p.processBlock (buffer, midi);
    };

    std::vector<double> holds;
    int round = 0;
    for (auto _ : state)
    {
        ++round;
        double us = 0.0;
        const auto timed = [&us] (auto&& work)
        {
            const auto start = std::chrono::steady_clock::now();
            work();
            us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
        };
        switch (operation)
        {
            case LockedOperation::removeAdsrAfterTimeChange:
            {
                state.PauseTiming();
                p.createNode (adsrType, 0);
                auto* unit = p.getNodeInSlot (0);
                runBlock();
                // Longest times: the block asks the builder for its longest build.
                for (int index : {AdsrNode::attack, AdsrNode::decay, AdsrNode::releaseTime})
                    unit->getHostParameter (index)->setValueNotifyingHost (round % 2 == 0 ? 1.0f : 0.99f);
                runBlock();
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
                state.ResumeTiming();
                timed ([&] { p.removeNode (0); });
                break;
            }
            case LockedOperation::restoreThreeAdsr:
                timed ([&] { p.setStateInformation (board.getData(), (int) board.getSize()); });
                break;
            case LockedOperation::programChange:
                timed ([&] { p.setCurrentProgram (round % 2); });
                break;
        }
        holds.push_back (us);
        runBlock();
    }
    if (holds.empty())
        return;
    double sum = 0.0;
    for (double h : holds)
        sum += h;
    state.counters["hold_mean_us"] = sum / (double) holds.size();
    state.counters["hold_max_us"] = *std::max_element (holds.begin(), holds.end());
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
    for (auto [name, kind, event] : {std::tuple ("clear/Nimbrel_vibe", "Nimbrel", LineEvent::vibeChange),
                                     std::tuple ("clear/Nimbrel_non_finite", "Nimbrel", LineEvent::nonFiniteOutput),
                                     std::tuple ("clear/Tessaly_non_finite", "Tessaly", LineEvent::nonFiniteOutput),
                                     std::tuple ("clear/Tessaly_transport_stop", "Tessaly", LineEvent::transportStop)})
        benchmark::RegisterBenchmark (name, benchLineClear, kind, event)
            ->Arg (48000)
            ->Arg (192000)
            ->Iterations (100)
            ->Unit (benchmark::kMicrosecond);
    for (auto [name, operation] : {std::pair ("lock/remove_adsr_after_time_change", LockedOperation::removeAdsrAfterTimeChange),
                                   std::pair ("lock/restore_three_adsr", LockedOperation::restoreThreeAdsr),
                                   std::pair ("lock/program_change", LockedOperation::programChange)})
        benchmark::RegisterBenchmark (name, benchLockHold, operation)
            ->Arg (48000)
            ->Arg (192000)
            ->Iterations (40)
            ->Unit (benchmark::kMicrosecond);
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
