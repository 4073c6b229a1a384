#include "units/modulation/AdsrNode.h"

#include "engine/NodeIO.h"
#include "engine/PlexionAudioProcessor.h"
#include "units/MonoOutput.h"

namespace
{
constexpr double longestAttackDecayMs = 10000.0; // longest attack plus longest decay
constexpr double longestReleaseMs = 5000.0;
constexpr float minimumCurve = 1.001f;

// Segment shapes for a segment of n samples, base c > 1: the power in single
// precision, the normalisation in double.
float riseCurve (int k, int n, float c)
{
    if (n <= 1)
        return 1.0f;
    const float x = (float) k / (float) (n - 1);
    return (float) (((double) std::pow (c, x) - 1.0) / ((double) c - 1.0));
}

float fallCurve (int k, int n, float c)
{
    if (n <= 1)
        return 0.0f;
    const float x = 1.0f - (float) k / (float) (n - 1);
    return (float) (((double) std::pow (c, x) - 1.0) / ((double) c - 1.0));
}

// Segment length in whole samples, kept inside the table.
int segmentLength (float ms, float sampleRate, int limit)
{
    const float samples = ms / 1000.0f * sampleRate;
    if (!(samples > 0.0f))
        return 0;
    return (int) juce::jmin ((float) limit, samples);
}

float usableCurve (float c) { return c > minimumCurve ? c : minimumCurve; }

// How long the builder thread waits before it looks for work again.
constexpr int builderPollMs = 2;
} // namespace

// One low-priority thread per process builds the tables of every Adsr.
struct AdsrNode::BuilderThread : juce::TimeSliceThread
{
    BuilderThread() : juce::TimeSliceThread ("Adsr table builder") { startThread (juce::Thread::Priority::low); }
    ~BuilderThread() override { stopThread (4000); }
};

AdsrNode::AdsrNode (PlexionAudioProcessor* p, juce::ValueTree s) : NodeBase ("Adsr", p, std::move (s), &createDefaultState)
{
    signalFeed = std::make_shared<SignalFeed>();
    builder->addTimeSliceClient (this);
}

AdsrNode::~AdsrNode()
{
    // Returns once the builder is not inside this unit's time slice.
    builder->removeTimeSliceClient (this);
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
    delete current;
}

juce::ValueTree AdsrNode::createDefaultState()
{
    return buildDefaultState ("Adsr",
                              {
                                  {"threshold", 0.0, 1.0, 0.5},
                                  {"attack", 2.5, 5000, 100.0, (double) 0.8f, (double) 0.2f},
                                  {"decay", 2.5, 5000, 400.0, (double) 0.8f, (double) 0.2f},
                                  {"sustain", 0.0, 1.0, 1.0},
                                  {"release", 2.5, 5000, 800.0, (double) 0.9f, (double) 0.1f},
                                  {"curve", 1.001, 10, 5.0},
                              },
                              {{"in", true}, {"out", false}});
}

AdsrNode::Shape AdsrNode::shapeFor (float attackMs, float decayMs, float sustainLevel, float releaseMs, float curveBase,
                                    double rate)
{
    const int attackDecayLimit = (int) (rate * longestAttackDecayMs / 1000.0);
    const int releaseLimit = (int) (rate * longestReleaseMs / 1000.0);
    Shape shape;
    shape.attack = segmentLength (attackMs, (float) rate, attackDecayLimit);
    shape.decay = segmentLength (decayMs, (float) rate, attackDecayLimit - shape.attack);
    shape.release = segmentLength (releaseMs, (float) rate, releaseLimit);
    shape.level = sustainLevel;
    shape.curve = usableCurve (curveBase);
    return shape;
}

std::unique_ptr<AdsrNode::Tables> AdsrNode::buildTables (const Shape& shape)
{
    auto tables = std::make_unique<Tables>();
    tables->shape = shape;
    const int a = shape.attack, d = shape.decay, r = shape.release;
    const float s = shape.level, c = shape.curve;

    auto& attackDecayTable = tables->attackDecay;
    attackDecayTable.resize ((size_t) (a + d + 1));
    int i = 0;
    for (; i < a; ++i)
        attackDecayTable[(size_t) i] = riseCurve (i, a, c);
    for (; i < a + d; ++i)
        attackDecayTable[(size_t) i] = s + (1.0f - s) * fallCurve (i - a, d, c);
    attackDecayTable[(size_t) i] = s;

    // The release table holds the bare fall; the release scales it by the
    // level it starts from, so every release begins where the envelope stands.
    auto& releaseTable = tables->release;
    releaseTable.resize ((size_t) (r + 1));
    for (int k = 0; k < r; ++k)
        releaseTable[(size_t) k] = fallCurve (k, r, c);
    releaseTable[(size_t) r] = 0.0f;
    return tables;
}

AdsrNode::Shape AdsrNode::currentShape() const
{
    return shapeFor (getParameterValue (attack), getParameterValue (decay), getParameterValue (sustain),
                     getParameterValue (releaseTime), getParameterValue (curve), tableRate);
}

void AdsrNode::updateTables()
{
    const juce::ScopedLock sl (buildLock);
    delete retired.exchange (nullptr, std::memory_order_acquire);
    if (tableRate <= 0.0)
        return;

    const auto shape = currentShape();
    if (shape == newestShape)
        return;

    // Tables the audio thread has not taken yet are replaced, not queued.
    delete pending.exchange (nullptr, std::memory_order_acquire);
    auto fresh = buildTables (shape);
    newestShape = shape;
    pending.store (fresh.release(), std::memory_order_release);
}

int AdsrNode::useTimeSlice()
{
    if (rebuildWanted.exchange (false, std::memory_order_acquire) || retired.load (std::memory_order_relaxed) != nullptr)
        updateTables();
    return builderPollMs;
}

void AdsrNode::takeFreshTables() noexcept
{
    // The replaced tables go back through the single slot: until the builder
    // has emptied it, fresh tables wait.
    if (retired.load (std::memory_order_acquire) != nullptr)
        return;
    if (auto* fresh = pending.exchange (nullptr, std::memory_order_acq_rel))
    {
        retired.store (current, std::memory_order_release);
        current = fresh;
    }
}

void AdsrNode::resetEnvelope() noexcept
{
    attackDecayCount = 0;
    releaseCount = 0;
    stage = idle;
    lastOutput = 0.0f;
    releaseStartLevel = 1.0f;
    attackStartLevel = 0.0f;
}

void AdsrNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    makeSilentMonoBuffer (outputBuffer, blockSize);
    resetEnvelope();

    // The audio thread is not running: build here, for the new rate.
    {
        const juce::ScopedLock sl (buildLock);
        delete pending.exchange (nullptr);
        delete retired.exchange (nullptr);
        rebuildWanted.store (false);
        tableRate = newSampleRate;
        newestShape = currentShape();
        delete current;
        current = buildTables (newestShape).release();
    }

    if (shouldReattach (outputJack))
        attachOutputJack (outputJack);
}

void AdsrNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    const auto changes = takeParameterChanges();
    for (int p : {attack, decay, sustain, releaseTime, curve})
        if (hasChanged (changes, p))
            rebuildWanted.store (true, std::memory_order_release);

    // An offline render runs faster than real time and may wait: the tables
    // are built here, so a change lands on the same sample in every render.
    if (processor != nullptr && processor->isNonRealtime() && rebuildWanted.exchange (false))
        updateTables();
    takeFreshTables();

    const auto* peer = getInputJack (0);
    const bool connected = peer != nullptr;

    const float thresholdValue = getParameterValue (threshold);
    const float attackSamples = getParameterValue (attack) / 1000.0f * sampleRate;
    const float decaySamples = getParameterValue (decay) / 1000.0f * sampleRate;
    const float sustainLevel = getParameterValue (sustain);
    const float releaseSamples = getParameterValue (releaseTime) / 1000.0f * sampleRate;

    const int numSamples = juce::jmin (main.getNumSamples(), outputBuffer.getNumSamples());
    const int attackDecaySize = current != nullptr ? (int) current->attackDecay.size() : 0;
    const int releaseSize = current != nullptr ? (int) current->release.size() : 0;
    const float* attackDecayValues = attackDecaySize > 0 ? current->attackDecay.data() : nullptr;
    const float* releaseValues = releaseSize > 0 ? current->release.data() : nullptr;
    auto* out = outputBuffer.getWritePointer (0);

    float x = 0.0f;
    for (int n = 0; n < numSamples; ++n)
    {
        if (connected)
            x = readJackSample (n, peer);

        if (x > thresholdValue)
            stage = (float) attackDecayCount < attackSamples + decaySamples ? attackDecay : sustaining;
        else
            stage = ((float) releaseCount < releaseSamples && stage != idle) ? releasing : idle;

        float output = 0.0f;
        switch (stage)
        {
            case idle:
                attackDecayCount = 0;
                releaseCount = 0;
                attackStartLevel = 0.0f;
                releaseStartLevel = sustainLevel;
                break;

            case attackDecay:
            {
                if (attackDecayCount == 0)
                    attackStartLevel = lastOutput;
                const float shape =
                    attackDecayValues != nullptr ? attackDecayValues[juce::jmin (attackDecayCount, attackDecaySize - 1)] : 0.0f;
                output = attackStartLevel + (1.0f - attackStartLevel) * shape;
                releaseCount = 0;
                ++attackDecayCount;
                break;
            }

            case sustaining:
                // Holds the level the decay ended at (the sustain level after an
                // attack from idle) while the gate stays on: the count is left
                // alone, and a retriggered envelope does not jump down to the
                // bare sustain level at the end of its decay.
                output = attackStartLevel + (1.0f - attackStartLevel) * sustainLevel;
                break;

            case releasing:
            default:
            {
                if (releaseCount == 0)
                    releaseStartLevel = lastOutput;
                const float shape = releaseValues != nullptr ? releaseValues[juce::jmin (releaseCount, releaseSize - 1)] : 0.0f;
                output = releaseStartLevel * shape;
                attackDecayCount = 0;
                ++releaseCount;
                break;
            }
        }

        lastOutput = output;
        out[n] = output;
    }

    signalFeed->setActive (connected);
    signalFeed->push (outputBuffer.getArrayOfReadPointers(), 1, numSamples);
}

void AdsrNode::attachOutputJack (NodeIO* jack) { attachMonoOutput (outputJack, jack, outputBuffer); }
