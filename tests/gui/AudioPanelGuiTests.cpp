#include <gtest/gtest.h>

#include "EditorWindowFixture.h"
#include "GuiHarness.h"
#include "TestSupport.h"
#include "editor/PlexionEditor.h"
#include "editor/panels/GainPanel.h"
#include "editor/panels/KalMuroPanel.h"
#include "editor/panels/NimbrelPanel.h"
#include "editor/panels/PalettePanel.h"
#include "editor/panels/PanelSupport.h"
#include "editor/panels/PressurePanel.h"
#include "editor/panels/TessalyPanel.h"
#include "engine/PXAudioParameterFloat.h"
#include "kit/KRLabel.h"

#include <atomic>
#include <cstdlib>
#include <set>
#include <cmath>

namespace
{
// The five audio panels on an open editor, with a host feeding a 1 kHz sine
// at the level the test sets (0 = silence) into the main input. Gain comes
// first and Pressure right after it, so Pressure sees the full level.
struct AudioPanels : gui::EditorWindowTest
{
    AudioPanels() : EditorWindowTest (sineInput (inputLevel)) { inputLevel = 0.0f; }

    // Blocks of 480 samples carrying a 1 kHz sine at the level inputLevel
    // holds, on both main channels.
    static gui::EditorWindowOptions sineInput (std::atomic<float>& level)
    {
        gui::EditorWindowOptions o;
        o.blockSize = 480;
        o.input = [&level, phase = 0.0] (juce::AudioBuffer<float>& buffer) mutable
        {
            const float l = level.load();
            const double step = juce::MathConstants<double>::twoPi * 1000.0 / 48000.0;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto v = (float) (l * std::sin (phase));
                phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
        };
        return o;
    }

    void placeUnits() override
    {
        for (const auto& [kind, slot] : {std::pair {"Gain", 0}, std::pair {"Pressure", 2}, std::pair {"kalMuro", 5},
                                         std::pair {"Nimbrel", 11}, std::pair {"Palette", 21}})
            processor.createNode (getUnitTypeIndex (kind), slot);
    }

    // The normalised value of a unit parameter's host parameter.
    float hostValue (int slot, const char* parameter)
    {
        auto* p = panels::hostParameterFor (*processor.getNodeInSlot (slot), parameter);
        return p == nullptr ? -1.0f : static_cast<juce::AudioProcessorParameter*> (p)->getValue();
    }

    // The meter as it paints now, at its own size.
    static juce::Colour meterPixel (LevelMeter& meter, juce::Point<int> at)
    {
        return meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f).getPixelAt (at.x, at.y);
    }

    static bool isWarning (juce::Colour c) { return c.getRed() > 200 && c.getBlue() < 80; } // yellow or red
    static bool isLit (juce::Colour c) { return c != juce::Colour (0xff555555) && c.getAlpha() > 0; }

    // Read by the audio thread, which the fixture stops before this goes.
    inline static std::atomic<float> inputLevel {0.0f};
};
} // namespace

TEST_F (AudioPanels, MetersFollowTheAudio)
{
    auto gain = holdPanel<GainPanel> (0);
    auto pressure = holdPanel<PressurePanel> (2);

    // Threshold -30 dB, written as the host would.
    panels::hostParameterFor (*processor.getNodeInSlot (2), "threshold")->setValueNotifyingHost (0.5f);

    // Silence: the level meter's warning segments and the reduction meter's
    // top one are dark. The horizontal meter's segments are 5 wide; segment
    // 18 (-6 dB and up) at x 90: a full-scale sine (-3.01 dB RMS) lights it,
    // not segment 19 (-3 dB). The reduction meter's 20 segments of 12 stack
    // from its bottom: the top one at y 11 to 21.
    const juce::Point<int> gainTop (92, 4), grTop (pressure->grMeter.getWidth() / 2 - 4, 15);
    EXPECT_FALSE (isLit (meterPixel (gain->meter, gainTop)));
    EXPECT_FALSE (isLit (meterPixel (pressure->grMeter, grTop)));

    // Once the host has run a loud block, the meter lights its top segments
    // within 200 ms of the message thread's timers.
    inputLevel = 1.0f;
    const int loudFrom = audio->getBlocksProcessed() + 1;
    ASSERT_TRUE (gui::waitFor ("a loud host block", [&] { return audio->getBlocksProcessed() > loudFrom; }));
    EXPECT_TRUE (gui::withinTimerTicks (10, [&] { return isWarning (meterPixel (gain->meter, gainTop)); }))
        << "the 0 dBFS sine reaches the top segments; " << gain->meter.getLevel (0) << " dB";
    ASSERT_TRUE (gui::waitFor ("the top segments to light", [&] { return isWarning (meterPixel (gain->meter, gainTop)); }))
        << gain->meter.getLevel (0) << " dB";

    // Gain reduction lights the meter from the top down.
    ASSERT_TRUE (gui::waitFor ("the reduction meter to light", [&] { return isLit (meterPixel (pressure->grMeter, grTop)); }))
        << pressure->grMeter.getLevel (0) << " dB";
    EXPECT_LT (pressure->grMeter.getLevel (0), -1.0f);
    // ... and the bottom segment (reduction beyond -20 dB) only when it is deep.
    const juce::Point<int> grBottom (grTop.x, pressure->grMeter.getHeight() - 5);
    EXPECT_EQ (isLit (meterPixel (pressure->grMeter, grBottom)), pressure->grMeter.getLevel (0) < -20.0f);
    gui::saveSnapshot (*editor, "audio-panels");
    for (auto& p : editor->getBoard().getPanels())
        gui::saveSnapshot (*p, "audio-panel-" + p->getName());

    // Back to silence: the level falls away.
    inputLevel = 0.0f;
    EXPECT_TRUE (gui::waitFor ("the meter to fall", [&] { return !isLit (meterPixel (gain->meter, gainTop)); }));
}

TEST_F (AudioPanels, LeversTogglesAndBypassLamps)
{
    auto kal = holdPanel<KalMuroPanel> (5);
    auto palette = holdPanel<PalettePanel> (21);
    auto nimbrel = holdPanel<NimbrelPanel> (11);

    // Dragging the retro lever up selects "retro".
    EXPECT_EQ (hostValue (5, "retro"), 0.0f);
    const auto lever = gui::screenCentre (kal->retroSelector);
    gui::drag (lever, lever - juce::Point<int> (0, 20), 8, 50);
    EXPECT_TRUE (gui::waitUntil ([&] { return hostValue (5, "retro") == 1.0f; }));
    EXPECT_EQ (kal->retroSelector.getState(), 1);

    // A click on the low-type toggle turns the shelf into a bell.
    EXPECT_FALSE (palette->lowTypeButton.getState());
    gui::click (gui::screenCentre (palette->lowTypeButton));
    EXPECT_TRUE (gui::waitUntil ([&] { return hostValue (21, "low_type") == 1.0f; }));
    EXPECT_TRUE (palette->lowTypeButton.getState());

    // Bypass lamps: Nimbrel's blinks, Palette's stays lit.
    gui::click (gui::screenCentre (nimbrel->bypassButton));
    gui::click (gui::screenCentre (palette->bypassButton));
    gui::mouseMove ({5, 5});
    EXPECT_TRUE (gui::waitUntil ([&] { return hostValue (11, "bypass") == 1.0f && hostValue (21, "bypass") == 1.0f; }));

    const auto look = [] (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); };
    const auto differ = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;
        return false;
    };
    // Nimbrel's lamp goes dark and lit again: a whole blink, over which
    // Palette's lamp keeps its look.
    const auto paletteBefore = look (palette->bypassButton);
    for (int change = 0; change < 2; ++change)
    {
        const auto nimbrelBefore = look (nimbrel->bypassButton);
        EXPECT_TRUE (
            gui::waitFor ("Nimbrel's lamp to blink", [&] { return differ (nimbrelBefore, look (nimbrel->bypassButton)); }));
    }
    EXPECT_FALSE (differ (paletteBefore, look (palette->bypassButton))) << "Palette's lamp stays lit";
    EXPECT_EQ (palette->bypassButton.getState(), 1);
}

TEST_F (AudioPanels, BypassLampsTurnedOnByTheHostBlink)
{
    struct Lamp
    {
        int slot;
        gui::Held<KRStateButton> button;
    };
    const auto bypassOf = [] (auto& panel) -> KRStateButton& { return panel.bypassButton; };
    Lamp lamps[] {{5, holdPart<KalMuroPanel> (5, bypassOf)},
                  {11, holdPart<NimbrelPanel> (11, bypassOf)},
                  {2, holdPart<PressurePanel> (2, bypassOf)}};
    for (auto& lamp : lamps)
    {
        // The user turns the lamp on and off again: the blink timer stops.
        gui::click (gui::screenCentre (*lamp.button));
        gui::click (gui::screenCentre (*lamp.button));
        EXPECT_TRUE (gui::waitUntil ([&] { return hostValue (lamp.slot, "bypass") == 0.0f; })) << "slot " << lamp.slot;
    }
    gui::mouseMove ({5, 5});

    for (const auto& lamp : lamps)
        panels::hostParameterFor (*processor.getNodeInSlot (lamp.slot), "bypass")->setValueNotifyingHost (1.0f);

    for (auto& lamp : lamps)
    {
        ASSERT_TRUE (gui::waitUntil ([&] { return lamp.button->getState() == 1; })) << "slot " << lamp.slot;
        // Blinking: the lamp shows frame 2 and frame 0 in turn.
        std::set<int> frames;
        EXPECT_TRUE (gui::waitUntil (
            [&]
            {
                frames.insert (lamp.button->getFrameIndex());
                return frames.size() == 2;
            },
            5000))
            << "slot " << lamp.slot << " blinks";
    }
}

TEST_F (AudioPanels, TypedValuesHonourTheUnitTyped)
{
    processor.createNode (getUnitTypeIndex ("Tessaly"), 16);
    ASSERT_TRUE (
        gui::waitUntil ([this] { return editor->getBoard().getPanels().size() == 6 && !editor->getBoard().isDetached(); }));
    auto tessalyDelay = holdPart<TessalyPanel> (16, [] (TessalyPanel& p) -> KRKnob& { return p.getKnob ("delay"); });
    const auto paletteKnob = [this] (PaletteNode::Parameter parameter)
    {
        return holdPart<PalettePanel> (21, [parameter] (PalettePanel& p) -> KRKnob& { return p.knob (parameter); });
    };
    auto highFreq = paletteKnob (PaletteNode::highFreq), lowGain = paletteKnob (PaletteNode::lowGain);

    struct Case
    {
        gui::Held<KRKnob>& knob;
        const char* typed;
        float expected; // in the unit parameter's own unit
    };
    const Case cases[] {
        {tessalyDelay, "1.5s", 1.5f}, // shown in ms
        {tessalyDelay, "250", 0.25f}, // a bare number is in ms
        {highFreq, "5000hz", 5000.0f}, // shown in khz
        {highFreq, "8", 8000.0f}, // bare: khz
        {lowGain, "-3.5db", -3.5f}, // the unit shown
    };
    for (const auto& c : cases)
    {
        // The knob's label, a child of the same panel, held the same way.
        gui::Held<KRLabel> label ([&c] { return c.knob.get() != nullptr ? c.knob->getLabel() : nullptr; });
        ASSERT_NE (label.get(), nullptr);
        // A double click on the knob opens its label's editor.
        ASSERT_TRUE (gui::mouseMove (gui::screenCentre (*c.knob)));
        ASSERT_EQ (std::system ("xdotool click --repeat 2 --delay 80 1"), 0);
        ASSERT_TRUE (gui::waitUntil ([&] { return label->isBeingEdited(); })) << c.typed;
        ASSERT_NE (label->getCurrentTextEditor(), nullptr);
        ASSERT_TRUE (gui::click (gui::screenCentre (*label->getCurrentTextEditor()))); // typing needs a click first
        ASSERT_TRUE (gui::key ("ctrl+a"));
        ASSERT_TRUE (gui::type (c.typed));
        ASSERT_TRUE (gui::key ("Return"));
        EXPECT_TRUE (gui::waitUntil ([&] { return !label->isBeingEdited(); })) << c.typed;
        EXPECT_NEAR (c.knob->getValue(), c.expected, 1.0e-4f * std::abs (c.expected)) << c.typed;
    }
}
