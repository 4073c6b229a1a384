#include "units/audio/ChargerNode.h"

namespace
{
constexpr float modulationDepth = 0.5f;

// g(u) = u / (1 - e^(-L u)), with its limit 1 / L at u = 0.
double saturationCurve (double u, double steepness) { return u == 0.0 ? 1.0 / steepness : u / -std::expm1 (-steepness * u); }

float maxMagnitude (const float* data, int n)
{
    float m = 0.0f;
    for (int j = 0; j < n; ++j)
        m = juce::jmax (m, std::abs (data[j]));
    return m;
}
} // namespace

ChargerNode::ChargerNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase ("Charger", p, std::move (s), &createDefaultState)
{
}

juce::ValueTree ChargerNode::createDefaultState()
{
    return buildDefaultState ("Charger",
                              {
                                  {"drive", 1.0, 64.0, 3.0, 0.9, 0.1},
                                  {"warmth", 0.01, 5.0, 4.0, 0.0, 1.0},
                                  {"sag", 0.0, 0.6, 0.1, 0.0, 1.0},
                                  {"gain", 0.2, 1.2, 1.0, 0.0, 1.0},
                                  {"mix", 0.0, 1.0, 1.0, 0.0, 1.0},
                                  {"bypass", 0.0, 1.0, 0.0, 0.0, 1.0},
                              },
                              {{"drive", true}, {"warmth", true}, {"sag", true}});
}

void ChargerNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    const int size = juce::jmax (1, newBlockSize);
    for (auto* buffer : {&dryBuffer, &wetBuffer, &envelopeBuffer})
        if (buffer->getNumChannels() != 2 || buffer->getNumSamples() != oversamplingFactor * size)
            buffer->setSize (2, oversamplingFactor * size);

    oversampler =
        std::make_unique<juce::dsp::Oversampling<float>> (2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true);
    oversampler->initProcessing ((size_t) size);

    logDriveMin = std::log10 (minDrive);
    logDriveMax = std::log10 (maxDrive);

    for (auto& s : smoother)
    {
        s.b0 = 0.01;
        s.a1 = -0.99;
    }
    for (auto& d : dcBlocker)
    {
        d.b0 = 1.0;
        d.b1 = -2.0;
        d.b2 = 1.0;
        d.a1 = -1.998;
        d.a2 = 0.998;
    }
}

double ChargerNode::shape (double v, double w, double steepness)
{
    return saturationCurve (v + w, steepness) - saturationCurve (w, steepness);
}

float ChargerNode::loudnessDivisor (float driveValue) const
{
    return 0.85f + (4.0f - 0.85f) * (std::log10 (driveValue) - logDriveMin) / (logDriveMax - logDriveMin);
}

void ChargerNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    if (getParameterValue (bypass) > 0.5f || oversampler == nullptr)
        return;

    const float mixValue = getParameterValue (mix);
    const int channels = juce::jmin (main.getNumChannels(), 2);
    const int n = main.getNumSamples();
    if (channels == 0 || n == 0)
        return;

    // The processor never hands over more than the prepared block size; a
    // longer block would be taken in prepared-size pieces.
    const int capacity = dryBuffer.getNumSamples() / oversamplingFactor;
    juce::dsp::AudioBlock<float> whole (main.getArrayOfWritePointers(), (size_t) channels, (size_t) n);

    for (int start = 0; start < n; start += capacity)
    {
        auto block = whole.getSubBlock ((size_t) start, (size_t) juce::jmin (capacity, n - start));
        auto up = oversampler->processSamplesUp (block).getSubsetChannelBlock (0, (size_t) channels);

        processOversampled (up, start);

        const int upSamples = (int) up.getNumSamples();
        for (int ch = 0; ch < channels; ++ch)
        {
            float* u = up.getChannelPointer ((size_t) ch);
            const float* wet = wetBuffer.getReadPointer (ch);
            for (int j = 0; j < upSamples; ++j)
                u[j] = mixValue * wet[j] + (1.0f - mixValue) * u[j];
        }

        oversampler->processSamplesDown (block);
    }
}

void ChargerNode::processOversampled (juce::dsp::AudioBlock<float>& up, int hostOffset)
{
    const float mapDrive = getParameterValue (drive);
    const float mapWarmth = getParameterValue (warmth);
    const float mapSag = getParameterValue (sag);
    const float gainValue = getParameterValue (gain);

    const NodeIO* drivePeer = getInputJack (driveJack);
    const NodeIO* warmthPeer = getInputJack (warmthJack);
    const NodeIO* sagPeer = getInputJack (sagJack);

    const int channels = (int) up.getNumChannels();
    const int numSamples = (int) up.getNumSamples();

    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, up.getChannelPointer ((size_t) ch), numSamples);

    // Smoothing and steepness follow the set drive, never the modulated one.
    const float a = 0.75f + (0.89f - 0.75f) * (mapDrive - 1.0f) / (64.0f - 1.0f);
    const float steepness = 1.1f + (16.0f - 1.1f) * (mapDrive - 1.0f) / (64.0f - 1.0f);

    float driveValue = mapDrive;
    float warmthValue = mapWarmth;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto& sm = smoother[(size_t) ch];
        auto& dc = dcBlocker[(size_t) ch];
        sm.b0 = 1.0 - (double) a;
        sm.a1 = -(double) a;

        const float* dry = dryBuffer.getReadPointer (ch);
        float* wet = wetBuffer.getWritePointer (ch);
        // g(w) changes only with warmth, so it is recomputed only then.
        double gOfWarmth = saturationCurve (warmthValue, steepness);

        for (int j = 0; j < numSamples; ++j)
        {
            if (j % modulationInterval == 0)
            {
                const int hostSample = hostOffset + j / oversamplingFactor;
                if (drivePeer != nullptr)
                    driveValue =
                        modulatedValue (mapDrive, readJackSample (hostSample, drivePeer), minDrive, maxDrive, modulationDepth);
                if (warmthPeer != nullptr)
                {
                    warmthValue = modulatedValue (mapWarmth, readJackSample (hostSample, warmthPeer), minWarmth, maxWarmth,
                                                  modulationDepth);
                    gOfWarmth = saturationCurve (warmthValue, steepness);
                }
            }

            const double v = (double) driveValue * (double) dry[j];
            double s = saturationCurve (v + (double) warmthValue, steepness) - gOfWarmth;
            s = s / (std::abs (s) + 1.0);
            s = sm.process (s);
            s = dc.process (s);
            wet[j] = (float) (s * gainValue);
        }
    }

    if (mapSag > 0.0f)
    {
        const double p = 0.6 + (0.9 - 0.6) * (double) (driveValue - 1.0f) / (64.0 - 1.0);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& detector = sagDetector[(size_t) ch];
            detector.b0 = (1.0 - p) * (1.0 - p);
            detector.b1 = 0.0;
            detector.b2 = 0.0;
            detector.a1 = -2.0 * p;
            detector.a2 = p * p;

            float* wet = wetBuffer.getWritePointer (ch);
            float* envelope = envelopeBuffer.getWritePointer (ch);
            for (int j = 0; j < numSamples; ++j)
                envelope[j] = (float) detector.process (std::abs ((double) wet[j]));

            float peak = 0.0f;
            for (int j = 0; j < numSamples; ++j)
                peak = juce::jmax (peak, envelope[j]);
            if (peak == 0.0f)
                peak = 1.0f;

            float sagValue = mapSag;
            for (int j = 0; j < numSamples; ++j)
            {
                if (sagPeer != nullptr && j % modulationInterval == 0)
                    sagValue = modulatedValue (mapSag, readJackSample (hostOffset + j / oversamplingFactor, sagPeer), 0.0f,
                                               maxSag, modulationDepth);
                const float r = envelope[j] / peak;
                wet[j] = r == 0.0f ? 0.0f : wet[j] * std::pow (r, -sagValue);
            }

            float e = maxMagnitude (envelope, numSamples);
            float w = maxMagnitude (wet, numSamples);
            if (e == 0.0f)
                e = 1.0f;
            if (w == 0.0f)
                w = 1.0f;
            for (int j = 0; j < numSamples; ++j)
                wet[j] = wet[j] * e / w;
        }
    }

    // Loudness compensation on both wet channels.
    const float divisor = loudnessDivisor (driveValue);
    for (int ch = 0; ch < wetBuffer.getNumChannels(); ++ch)
    {
        float* wet = wetBuffer.getWritePointer (ch);
        for (int j = 0; j < numSamples; ++j)
            wet[j] /= divisor;
    }
}
