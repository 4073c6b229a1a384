#include "units/audio/PressureNode.h"

PressureNode::PressureNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase ("Pressure", p, std::move (s), &createDefaultState)
{
    for (auto& m : meanGainReduction)
        m.store (0.0f);
}

juce::ValueTree PressureNode::createDefaultState()
{
    const double skew09 = (double) 0.9f, skew01 = (double) 0.1f;
    return buildDefaultState ("Pressure",
                              {
                                  {"threshold", -60.0, 0.0, -12.0, 0.0, 1.0},
                                  {"ratio", 1.0, 64.0, 4.0, 0.5, 0.5},
                                  {"attack", 1.0, 120.0, 5.0, skew09, skew01},
                                  {"release", 5.0, 1100.0, 30.0, skew09, skew01},
                                  {"makeup", -30.0, 30.0, 0.0, 0.0, 1.0},
                                  {"mix", 0.0, 1.0, 1.0, 0.0, 1.0},
                                  {"sidechain", 0.0, 1.0, 0.0, 0.0, 1.0},
                                  {"use_lpf", 0.0, 1.0, 0.0, 0.0, 1.0},
                                  {"bypass", 0.0, 1.0, 0.0, 0.0, 1.0},
                              },
                              {}, true, false);
}

float PressureNode::timeCoefficient (float milliseconds, float rate) { return std::exp (-1.0f / (rate * 0.001f * milliseconds)); }

void PressureNode::parameterValueChanged (int hostIndex, float normalisedValue)
{
    const int index = applyParameterChange (hostIndex, normalisedValue);
    switch (index)
    {
        case attack:
            attackCoefficient.store (timeCoefficient (getParameterValue (attack), sampleRate));
            break;
        case releaseTime:
            releaseCoefficient.store (timeCoefficient (getParameterValue (releaseTime), sampleRate));
            break;
        case bypass:
            for (auto& m : meanGainReduction)
                m.store (0.0f, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

void PressureNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    attackCoefficient.store (timeCoefficient (getParameterValue (attack), sampleRate));
    releaseCoefficient.store (timeCoefficient (getParameterValue (releaseTime), sampleRate));

    // Two sections of a fourth-order Butterworth low-pass.
    const int size = juce::jmax (1, newBlockSize);
    filterChannels = juce::jmax (0, newNumChannels);
    for (int k = 0; k < 2; ++k)
    {
        const auto sectionQ = (float) (1.0 / (2.0 * std::cos ((2 * k + 1) * juce::MathConstants<double>::pi / 8.0)));
        *detectorFilters[(size_t) k].state =
            *juce::dsp::IIR::Coefficients<float>::makeLowPass (newSampleRate, detectorCutoff, sectionQ);
        detectorFilters[(size_t) k].prepare ({newSampleRate, (juce::uint32) size, (juce::uint32) filterChannels});
    }

    // The detector copy is sized here for every channel the unit may meet and
    // is never reallocated while processing.
    const int detectorChannels = juce::jmax (2, newNumChannels);
    if (detector.getNumChannels() != detectorChannels || detector.getNumSamples() != size)
        detector.setSize (detectorChannels, size);
    detector.clear();
}

void PressureNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer&)
{
    if (getParameterValue (bypass) > 0.5f)
        return;

    const int n = main.getNumSamples();
    const int channels = juce::jmin (main.getNumChannels(), 2);

    const bool useSideChain =
        getParameterValue (sidechain) != 0.0f && hasSideChain (main, sideChain) && sideChain.getNumSamples() >= n;
    const auto& source = useSideChain ? sideChain : main;
    if (source.getNumChannels() == 0)
        return;

    // A block longer than the detector (never handed over by the processor)
    // is measured in detector-sized pieces.
    std::array<float, 2> accumulated {};
    const int capacity = detector.getNumSamples();
    for (int start = 0; start < n; start += capacity)
        processChunk (main, source, start, juce::jmin (capacity, n - start), accumulated);

    // An empty block has nothing to average and leaves the meter as it was.
    if (n > 0)
        for (int ch = 0; ch < channels; ++ch)
            meanGainReduction[(size_t) ch].store (accumulated[(size_t) ch] / (float) n, std::memory_order_relaxed);
}

void PressureNode::processChunk (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& source, int start, int length,
                                 std::array<float, 2>& accumulated)
{
    const int channels = juce::jmin (main.getNumChannels(), 2, detector.getNumChannels());

    // The detector copy: channel ch of the source, or its last channel when
    // the source has fewer channels than the main buffer.
    for (int ch = 0; ch < channels; ++ch)
        detector.copyFrom (ch, 0, source, juce::jmin (ch, source.getNumChannels() - 1), start, length);

    if (getParameterValue (useLpf) != 0.0f)
    {
        const int filtered = juce::jmin (channels, filterChannels);
        if (filtered > 0)
        {
            juce::dsp::AudioBlock<float> block (detector.getArrayOfWritePointers(), (size_t) filtered, (size_t) length);
            juce::dsp::ProcessContextReplacing<float> context (block);
            detectorFilters[0].process (context);
            detectorFilters[1].process (context);
        }
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (detector.getWritePointer (ch), detectorBoost, length);
    }

    const float t = getParameterValue (threshold);
    const float r = getParameterValue (ratio);
    const float mixValue = getParameterValue (mix);
    const float makeupDb = getParameterValue (makeup);
    const float attackCoeff = attackCoefficient.load (std::memory_order_relaxed);
    const float releaseCoeff = releaseCoefficient.load (std::memory_order_relaxed);
    const float w = kneeWidth;

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* d = detector.getReadPointer (ch);
        float* x = main.getWritePointer (ch, start);
        float& reduction = gainReduction[(size_t) ch];
        float acc = accumulated[(size_t) ch];

        for (int j = 0; j < length; ++j)
        {
            const float magnitude = std::abs (d[j]);
            float level = -100.0f;
            if (magnitude > 0.0f)
                level = juce::jmax (-100.0f, 20.0f * std::log10 (magnitude));

            const float overshoot = level - t;
            float y = level;
            if (2.0f * std::abs (overshoot) <= w)
                y = level + (1.0f / r - 1.0f) * std::pow (overshoot - w / 2.0f, 2.0f) / (2.0f * w);
            else if (2.0f * overshoot > w)
                y = t + overshoot / r;

            const float target = level - y;
            const float c = target > reduction ? attackCoeff : releaseCoeff;
            reduction = std::sqrt ((1.0f - c) * std::pow (target, 2.0f) + c * std::pow (reduction, 2.0f));
            acc -= reduction;

            const float g = std::pow (10.0f, (makeupDb - reduction) / 20.0f);
            const float out = (1.0f - mixValue) * x[j] + mixValue * g * x[j];
            x[j] = juce::jlimit (-1.0f, 1.0f, out);
        }

        accumulated[(size_t) ch] = acc;
    }
}
