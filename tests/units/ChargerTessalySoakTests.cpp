#include <gtest/gtest.h>

#include "TestSupport.h"
#include "units/audio/ChargerNode.h"

#include <cmath>

// Ten minutes of noise through a Charger whose drive a random LFO moves ten
// times a second, and a Tessaly after it, in a processor at 48 kHz with
// 256-sample blocks: not one output sample may be non-finite. It takes a few
// tens of seconds, so it runs on request:
//   plexion_tests --gtest_also_run_disabled_tests --gtest_filter='*TenMinutes*'
TEST (ChargerTessalySoak, DISABLED_TenMinutesStayFinite)
{
    TempDataFolder data;
    PlexionAudioProcessor p;
    constexpr int blockSize = 256;
    p.prepareToPlay (48000.0, blockSize);
    auto* charger = placeUnit (p, "Charger", 0);
    auto* tessaly = placeUnit (p, "Tessaly", 3);
    auto* lfo = placeUnit (p, "LFO", 21);
    ASSERT_TRUE (charger != nullptr && tessaly != nullptr && lfo != nullptr);
    setUnitParameter (*charger, ChargerNode::drive, 32.0f);
    setUnitParameter (*lfo, 0, 4.0f); // random
    setUnitParameter (*lfo, 1, 10.0f);
    setUnitParameter (*lfo, 2, 1.0f);
    patchCable (*jackOf (p, *lfo, "normalRate"), *jackOf (p, *charger, "drive"));

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::Random random (12);
    const long blocks = 10L * 60 * 48000 / blockSize;
    for (long k = 0; k < blocks; ++k)
    {
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        runBlock (p, buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "at " << k * blockSize + i;
    }
}
