#include <gtest/gtest.h>

#include "GuiHarness.h"
#include "TestSupport.h"
#include "engine/PXAudioParameterFloat.h"
#include "kit/KRStateButton.h"

namespace
{
// The index of a unit parameter by its name in the unit's "params" tree.
int parameterIndex (const NodeBase& unit, const juce::String& name)
{
    const auto params = unit.getState().getChildWithName ("params");
    for (int i = 0; i < params.getNumChildren(); ++i)
        if (params.getChild (i).getType().toString() == name)
            return i;
    return -1;
}

struct LeverPanel : juce::Component
{
    LeverPanel()
    {
        setSize (200, 200);
        lever.setBounds (84, 82, 32, 36);
        addAndMakeVisible (lever);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff3a3d42)); }
    KRStateButton lever {4, AssetId::leverTwoWay};
};
} // namespace

TEST (KRStateButtonLever, RealDragsFlipAUnitParameter)
{
    PlexionAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto* pressure = placeUnit (processor, "Pressure", 0);
    ASSERT_NE (pressure, nullptr);
    const int index = parameterIndex (*pressure, "use_lpf");
    ASSERT_GE (index, 0);
    auto* parameter = pressure->getHostParameter (index);
    ASSERT_NE (parameter, nullptr);

    const gui::HostAudioThread audio (processor, 512);

    LeverPanel panel;
    panel.lever.attachToParameter (*parameter, false);
    ASSERT_EQ (panel.lever.getState(), 0);
    gui::ShownWindow window (panel);
    const auto centre = gui::screenCentre (panel.lever);

    // Up 13 pixels: the lever flips up and the release does not flip it back.
    ASSERT_TRUE (gui::drag (centre, centre.translated (0, -13), 6, 60));
    EXPECT_EQ (panel.lever.getState(), 1);
    EXPECT_EQ (pressure->getParameterValue (index), 1.0f);
    EXPECT_TRUE (gui::waitUntil ([&] { return panel.lever.getFrameIndex() == 3; })) << "mouse over the raised lever";
    gui::saveScreenSnapshot ("lever-up-hovered");

    // A 12-pixel drag is a click: the release flips it.
    ASSERT_TRUE (gui::drag (centre, centre.translated (0, 12), 6));
    EXPECT_EQ (panel.lever.getState(), 0);
    EXPECT_EQ (pressure->getParameterValue (index), 0.0f);

    // Up and down again: back where it was, and so is the parameter.
    ASSERT_TRUE (gui::drag (centre, centre.translated (0, -14), 6));
    ASSERT_TRUE (gui::drag (centre, centre.translated (0, 14), 6));
    EXPECT_EQ (panel.lever.getState(), 0);
    EXPECT_EQ (pressure->getParameterValue (index), 0.0f);

    // The host moves it back up: the lever follows on the message thread.
    parameter->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (gui::waitUntil ([&] { return panel.lever.getState() == 1; }));
    gui::mouseMove ({5, 5});
    EXPECT_TRUE (gui::waitUntil ([&] { return panel.lever.getFrameIndex() == 2; }));
    gui::saveSnapshot (panel, "lever-up");
    EXPECT_GT (audio.getBlocksProcessed(), 10) << "the audio ran throughout";
}
