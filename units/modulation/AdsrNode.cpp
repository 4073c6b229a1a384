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

// How long the builder thread waits before it looks for work again: soon
// after it had some, backing off to a second while the units are still, and
// not at all while no unit is there. (The audio thread cannot wake it; until
// new tables arrive, a unit computes its envelope from the formula. A
// prepare, never on the audio thread, wakes it at once.)
constexpr int builderPollMs = 2, builderIdlePollMs = 1000;
} // namespace

// What one unit shares with the builder thread. The builder holds it as long
// as it works on it, so it outlives a unit removed meanwhile.
struct AdsrNode::Mailbox : juce::ReferenceCountedObject
{
    ~Mailbox() override
    {
        delete pending.exchange (nullptr);
        delete retired.exchange (nullptr);
        delete orphan;
    }

    // Audio thread (or prepare): asks for tables of a shape.
    void request (const Shape& shape) noexcept
    {
        attack.store (shape.attack, std::memory_order_relaxed);
        decay.store (shape.decay, std::memory_order_relaxed);
        release.store (shape.release, std::memory_order_relaxed);
        level.store (shape.level, std::memory_order_relaxed);
        curve.store (shape.curve, std::memory_order_relaxed);
        wanted.store (true, std::memory_order_release);
    }

    Shape requested() const noexcept
    {
        Shape shape;
        shape.attack = attack.load (std::memory_order_relaxed);
        shape.decay = decay.load (std::memory_order_relaxed);
        shape.release = release.load (std::memory_order_relaxed);
        shape.level = level.load (std::memory_order_relaxed);
        shape.curve = curve.load (std::memory_order_relaxed);
        return shape;
    }

    bool hasWork() const noexcept
    {
        return wanted.load (std::memory_order_acquire) || retired.load (std::memory_order_acquire) != nullptr;
    }

    // The builder's step (builder thread, or a test's own thread).
    void service()
    {
        const juce::ScopedLock sl (buildLock);
        delete retired.exchange (nullptr, std::memory_order_acquire);
        if (!wanted.exchange (false, std::memory_order_acquire))
            return;

        // A request that changes while it is read asks again, and is built then.
        const auto shape = requested();
        if (built && shape == newestShape)
            return;

        auto fresh = buildTables (shape);
        newestShape = shape;
        built = true;
        // Tables the audio thread has not taken yet are replaced, not queued.
        delete pending.exchange (fresh.release(), std::memory_order_acq_rel);
    }

    // Builder to audio thread: fresh tables; audio thread to builder: the
    // tables they replaced. Each holds one pointer at most.
    std::atomic<Tables*> pending {nullptr};
    std::atomic<Tables*> retired {nullptr};

    std::atomic<int> attack {0}, decay {0}, release {0};
    std::atomic<float> level {0.0f}, curve {0.0f};
    std::atomic<bool> wanted {false};

    // Set once the unit has gone; its last tables are then freed here.
    std::atomic<bool> abandoned {false};
    Tables* orphan = nullptr;

    // The builder's own records.
    juce::CriticalSection buildLock;
    Shape newestShape;
    bool built = false;
};

// One low-priority thread per process builds the tables of every Adsr. Only
// its owners' construction and destruction start and stop it.
struct AdsrNode::BuilderThread : juce::Thread
{
    BuilderThread() : juce::Thread ("Adsr table builder") { startThread (juce::Thread::Priority::low); }

    ~BuilderThread() override
    {
        // Waits for the build in flight to end (milliseconds) however long
        // the machine makes it: a stop with a time limit kills the thread
        // when it runs out, and a killed thread takes the process down with
        // it (JUCE catches the cancellation's unwinding and does not
        // rethrow). The builder looks for the stop between two units.
        stopThread (-1);
        const juce::ScopedLock sl (listLock);
        mailboxes.clear();
    }

    void add (Mailbox* mailbox)
    {
        {
            const juce::ScopedLock sl (listLock);
            mailboxes.add (mailbox);
        }
        notify();
    }

    void run() override
    {
        int pollMs = builderPollMs;
        while (!threadShouldExit())
        {
            bool worked = false, anyUnit = false;
            // A stop comes only when every owner has gone: the work left is
            // nobody's.
            for (int i = 0; !threadShouldExit(); ++i)
            {
                juce::ReferenceCountedObjectPtr<Mailbox> mailbox;
                bool gone = false;
                {
                    const juce::ScopedLock sl (listLock);
                    if (i >= mailboxes.size())
                        break;
                    gone = mailboxes.getUnchecked (i)->abandoned.load (std::memory_order_acquire);
                    mailbox = gone ? mailboxes.removeAndReturn (i--) : mailboxes[i];
                }
                // A removed unit's mailbox is freed here, outside the list
                // lock, with whatever it still holds.
                anyUnit = anyUnit || !gone;
                if (!gone && mailbox->hasWork())
                {
                    mailbox->service();
                    worked = true;
                }
            }
            pollMs = worked ? builderPollMs : juce::jmin (2 * pollMs, builderIdlePollMs);
            wait (anyUnit ? pollMs : -1);
        }
    }

    juce::CriticalSection listLock;
    juce::ReferenceCountedArray<Mailbox> mailboxes;
};

std::shared_ptr<void> AdsrNode::keepBuilderAlive() { return std::make_shared<juce::SharedResourcePointer<BuilderThread>>(); }

AdsrNode::AdsrNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase (kindName, p, std::move (s), &createDefaultState), mailbox (new Mailbox())
{
    signalFeed = std::make_shared<SignalFeed>();
    builder->add (mailbox.get());
}

AdsrNode::~AdsrNode()
{
    // No wait: the builder finishes a build in flight and then frees the
    // mailbox, these tables with it.
    // The builder's list keeps the mailbox until it sees the mark; after the
    // mark this unit touches it no more.
    auto* box = mailbox.get();
    box->orphan = current;
    current = nullptr;
    mailbox = nullptr;
    box->abandoned.store (true, std::memory_order_release);
}

const ParameterTable<AdsrNode::numParameters> AdsrNode::parameterTable = declareParameters<numParameters> (
    declare (threshold, "threshold", 0.0, 1.0, 0.5).shows (thresholdText),
    declare (attack, "attack", 2.5, 5000, 100.0).skew ((double) 0.8f, (double) 0.2f).shows (timeText),
    declare (decay, "decay", 2.5, 5000, 400.0).skew ((double) 0.8f, (double) 0.2f).shows (timeText),
    declare (sustain, "sustain", 0.0, 1.0, 1.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (releaseTime, "release", 2.5, 5000, 800.0).skew ((double) 0.9f, (double) 0.1f).shows (timeText),
    declare (curve, "curve", 1.001, 10, 5.0).shows (curveText));

const JackTable<2> AdsrNode::jackTable {{{"in", true}, {"out", false}}};

juce::ValueTree AdsrNode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable); }

juce::String AdsrNode::thresholdText (float v, float, float) { return ValueText::number (ValueText::rounded (v, 2)); }

juce::String AdsrNode::timeText (float v, float, float) { return ValueText::number (ValueText::rounded (v, 1)) + "ms"; }

juce::String AdsrNode::curveText (float v, float, float) { return ValueText::number (ValueText::rounded (v, 1)); }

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

float AdsrNode::attackDecayAt (const Shape& shape, int k) noexcept
{
    const int a = shape.attack, d = shape.decay;
    if (k < a)
        return riseCurve (k, a, shape.curve);
    if (k < a + d)
        return shape.level + (1.0f - shape.level) * fallCurve (k - a, d, shape.curve);
    return shape.level;
}

float AdsrNode::releaseAt (const Shape& shape, int k) noexcept
{
    // The bare fall; the release scales it by the level it starts from, so
    // every release begins where the envelope stands.
    return k < shape.release ? fallCurve (k, shape.release, shape.curve) : 0.0f;
}

std::unique_ptr<AdsrNode::Tables> AdsrNode::buildTables (const Shape& shape)
{
    auto tables = std::make_unique<Tables>();
    tables->shape = shape;
    tables->attackDecay.resize ((size_t) (shape.attack + shape.decay + 1));
    for (size_t k = 0; k < tables->attackDecay.size(); ++k)
        tables->attackDecay[k] = attackDecayAt (shape, (int) k);
    tables->release.resize ((size_t) (shape.release + 1));
    for (size_t k = 0; k < tables->release.size(); ++k)
        tables->release[k] = releaseAt (shape, (int) k);
    return tables;
}

AdsrNode::Shape AdsrNode::currentShape() const noexcept
{
    return shapeFor (getParameterValue (attack), getParameterValue (decay), getParameterValue (sustain),
                     getParameterValue (releaseTime), getParameterValue (curve), sampleRate);
}

void AdsrNode::requestTables (const Shape& shape) noexcept
{
    liveShape = shape;
    if (current == nullptr || current->shape != shape)
        mailbox->request (shape);
}

void AdsrNode::updateTables() { mailbox->service(); }

void AdsrNode::takeFreshTables() noexcept
{
    // The replaced tables go back through the single slot: until the builder
    // has emptied it, fresh tables wait.
    if (mailbox->retired.load (std::memory_order_acquire) != nullptr)
        return;
    if (auto* fresh = mailbox->pending.exchange (nullptr, std::memory_order_acq_rel))
    {
        if (current != nullptr)
            mailbox->retired.store (current, std::memory_order_release);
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

    // Runs under the callback lock: the builder makes the tables for the new
    // rate, and blocks compute the segments until they arrive.
    requestTables (currentShape());
    builder->notify();

    if (shouldReattach (outputJack))
        attachOutputJack (outputJack);
}

void AdsrNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    const auto changes = takeParameterChanges();
    for (int p : {attack, decay, sustain, releaseTime, curve})
        if (hasChanged (changes, p))
        {
            requestTables (currentShape());
            break;
        }
    takeFreshTables();

    const auto* peer = getInputJack (0);
    const bool connected = peer != nullptr;

    const float thresholdValue = getParameterValue (threshold);
    const float attackSamples = getParameterValue (attack) / 1000.0f * sampleRate;
    const float decaySamples = getParameterValue (decay) / 1000.0f * sampleRate;
    const float sustainLevel = getParameterValue (sustain);
    const float releaseSamples = getParameterValue (releaseTime) / 1000.0f * sampleRate;

    const int numSamples = juce::jmin (main.getNumSamples(), outputBuffer.getNumSamples());
    // Tables of another shape (still being built) are not read: the segment
    // values are computed instead, the same values the tables will hold.
    const bool tablesFit = current != nullptr && current->shape == liveShape;
    const int attackDecaySize = tablesFit ? (int) current->attackDecay.size() : 0;
    const int releaseSize = tablesFit ? (int) current->release.size() : 0;
    const float* attackDecayValues = tablesFit ? current->attackDecay.data() : nullptr;
    const float* releaseValues = tablesFit ? current->release.data() : nullptr;
    const auto shapeNow = liveShape;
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
                const float shape = attackDecayValues != nullptr
                                        ? attackDecayValues[juce::jmin (attackDecayCount, attackDecaySize - 1)]
                                        : attackDecayAt (shapeNow, attackDecayCount);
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
                const float shape = releaseValues != nullptr ? releaseValues[juce::jmin (releaseCount, releaseSize - 1)]
                                                             : releaseAt (shapeNow, releaseCount);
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
