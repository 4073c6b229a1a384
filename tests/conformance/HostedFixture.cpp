/*
 * Runs one hosted plug-in instance block by block and checks what it returned. The constructor
 * attaches the runner's play-head to the instance. process() then fills `in` with seeded noise,
 * copies it to `out`, processes `out` in place and advances the play-head. The output checks
 * compare `out` with `in` over the main output bus only, so call process() before any of them.
 */
#include "HostedFixture.h"

namespace conformance
{
BlockRunner::BlockRunner (juce::AudioPluginInstance& pluginInstance, juce::int64 seed) : instance (pluginInstance), random (seed)
{
    instance.setPlayHead (&playHead);
}

void BlockRunner::process (int numSamples, float peak)
{
    // Sized for the wider side so that the buffer holds every input and output channel, including
    // side-chain inputs.
    const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    in.setSize (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            in.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * peak);

    // The plug-in processes in place, so `out` starts as a copy and `in` keeps the untouched noise
    // for the checks.
    out.makeCopyOf (in);
    midi.clear();
    // An instance that reports rate 0 would make the play-head divide by zero, so 44100 is used
    // instead.
    playHead.sampleRate = instance.getSampleRate() > 0 ? instance.getSampleRate() : 44100.0;
    instance.processBlock (out, midi);
    // Advanced after the call, so during processBlock the play-head reports the start of the
    // current block. For example, the third block of 512 samples sees position 1024.
    playHead.samplePosition += numSamples;
}

namespace
{
// Reports 0 when the main bus is absent or disabled, so the checks then loop over no channels.
int mainInputChannels (juce::AudioPluginInstance& instance)
{
    const auto* bus = instance.getBus (true, 0);
    return bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
}

int mainOutputChannels (juce::AudioPluginInstance& instance)
{
    const auto* bus = instance.getBus (false, 0);
    return bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
}
} // namespace

::testing::AssertionResult BlockRunner::outputIsSoftClippedInput (float leftGain, float rightGain) const
{
    const int inputs = mainInputChannels (instance);
    // Channel 0 uses leftGain and every later channel uses rightGain.
    for (int ch = 0; ch < mainOutputChannels (instance); ++ch)
    {
        // A mono input feeds every output channel.
        const int source = inputs == 1 ? 0 : ch;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const float expected = softClip ((ch == 0 ? leftGain : rightGain) * in.getSample (source, i));
            const float actual = out.getSample (ch, i);
            // Written as a negated comparison so that a NaN output or expectation fails, where `>`
            // would let it pass.
            if (!(std::abs (actual - expected) <= 1.0e-6f))
                return ::testing::AssertionFailure()
                       << "channel " << ch << " sample " << i << " of " << out.getNumSamples() << ": input "
                       << in.getSample (source, i) << ", output " << actual << ", expected " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult BlockRunner::outputIsInput() const
{
    // An exact comparison: bypass must give back the same samples bit for bit, with no tolerance.
    for (int ch = 0; ch < mainOutputChannels (instance); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (out.getSample (ch, i) != in.getSample (ch, i))
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << ": input " << in.getSample (ch, i)
                                                     << ", output " << out.getSample (ch, i);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult BlockRunner::outputIsFinite() const
{
    for (int ch = 0; ch < mainOutputChannels (instance); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (!std::isfinite (out.getSample (ch, i)))
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << " is " << out.getSample (ch, i);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult BlockRunner::outputIsWithin (float limit) const
{
    for (int ch = 0; ch < mainOutputChannels (instance); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (!(std::abs (out.getSample (ch, i)) <= limit))
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << " is " << out.getSample (ch, i);
    return ::testing::AssertionSuccess();
}

} // namespace conformance
