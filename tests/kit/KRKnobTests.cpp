#include <gtest/gtest.h>

#include "RealtimeGuard.h"
#include "TestSupport.h"
#include "kit/KRKnob.h"

namespace
{
// Runs the message loop until the condition holds, at most two seconds.
template <typename Condition> bool dispatchUntil (Condition condition)
{
    for (int i = 0; i < 200 && !condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}
} // namespace

TEST (KRKnob, FollowsItsHostParameterBothWays)
{
    PlexionAudioProcessor p;
    auto* gain = placeUnit (p, "Gain", 0);
    ASSERT_NE (gain, nullptr);
    auto* pan = gain->getHostParameter (0); // "pan", -1 to 1, value 0

    KRKnob knob;
    knob.attachToParameter (pan);
    EXPECT_EQ (knob.getMinValue(), -1.0f);
    EXPECT_EQ (knob.getMaxValue(), 1.0f);
    EXPECT_EQ (knob.getDefaultValue(), 0.0f);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.0);

    // A host change from the audio thread only raises a flag there: no heap
    // call, no lock in the knob; the knob follows on the message thread.
    {
        const RealtimeGuard guard;
        // (The listener base is private; a C-style cast reaches it.)
        auto* asListener = (juce::AudioProcessorParameter::Listener*) &knob;
        asListener->parameterValueChanged (0, 0.75f);
        EXPECT_EQ (guard.heapCalls(), 0);
        EXPECT_EQ (guard.lockCalls(), 0);
    }
    pan->setValueNotifyingHost (0.75f);
    EXPECT_TRUE (dispatchUntil ([&] { return std::abs (knob.getValue() - 0.5) < 1.0e-6; })) << knob.getValue();

    // Turning the knob sets the host parameter, normalised.
    knob.setValue (-0.5, juce::sendNotificationSync);
    EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (pan)->getValue(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (gain->getParameterValue (0), -0.5f, 1.0e-6f);

    knob.detachFromParameter();
    pan->setValueNotifyingHost (1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_NEAR (knob.getValue(), -0.5, 1.0e-6) << "a detached knob no longer follows";
}
