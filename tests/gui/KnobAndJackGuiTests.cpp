#include <gtest/gtest.h>

#include "GuiHarness.h"
#include "TestSupport.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"

#include <atomic>
#include <thread>

namespace
{
// The Gain panel's pan knob with its label and the jack that modulates pan,
// bound to a placed Gain unit.
struct Bench : juce::Component
{
    Bench (PlexionAudioProcessor& p, NodeBase& gain)
    {
        setSize (160, 160);
        label.setup ("pan", 17.786667f, juce::Colour (0xfff0f0f0), 8.0f, juce::Justification::centred);
        knob.setStyle (2);
        knob.setModulationDepth (1.0f);
        knob.formatter = [] (float v, float, float) { return juce::String ((int) std::round (v * 100.0f)) + "%"; };
        knob.parser = [] (float n, float, float) { return n / 100.0f; };
        knob.attachLabel (label);
        addAndMakeVisible (knob);
        addAndMakeVisible (jack);
        addAndMakeVisible (label);
        knob.setBounds (37, 68, 64, 64);
        jack.setBounds (27, 14, 32, 32);
        jack.setNodeIO (jackOf (p, gain, "gain")); // the jack that moves pan
        knob.attachToParameter (*gain.getHostParameter (0));
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff34495e)); }

    KRKnob knob;
    KRLabel label;
    KRJack jack;
};

// A host's audio thread: a block every 10 ms under the callback lock.
struct AudioThread
{
    explicit AudioThread (PlexionAudioProcessor& p)
        : thread (
              [this, &p]
              {
                  while (!stop)
                  {
                      runSilentBlocks (p, 1, 512);
                      std::this_thread::sleep_for (std::chrono::milliseconds (10));
                  }
              })
    {
    }
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }
    std::atomic<bool> stop {false};
    std::thread thread;
};
} // namespace

TEST (KnobAndJack, DragCtrlClickTypedValueAndHover)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto* gain = placeUnit (p, "Gain", 0);
    ASSERT_NE (gain, nullptr);
    auto* pan = static_cast<juce::AudioProcessorParameter*> (gain->getHostParameter (0));
    const AudioThread audio (p);

    Bench bench (p, *gain);
    gui::ShownWindow window (bench);
    const auto centre = gui::screenCentre (bench.knob);

    // Hover, then a drag from the centre to 3 o'clock: the host parameter
    // takes the curve's value at that angle.
    ASSERT_TRUE (gui::mouseMove (centre + juce::Point<int> (0, 10)));
    EXPECT_TRUE (gui::waitUntil ([&] { return bench.knob.isMouseOver(); }));
    gui::saveSnapshot (bench, "knob-hover");

    ASSERT_TRUE (gui::mouseMove (centre));
    ASSERT_TRUE (gui::mouseDown());
    for (int dx : {5, 10, 15, 20, 25})
        gui::mouseMove (centre + juce::Point<int> (dx, 0));
    EXPECT_TRUE (bench.knob.isMouseButtonDown());
    EXPECT_EQ (bench.label.getText(), "62%") << "the value text while turning";
    gui::saveSnapshot (bench, "knob-pressed");
    ASSERT_TRUE (gui::mouseUp());

    const float position = (juce::MathConstants<float>::halfPi - KRKnob::sweepStart) / KRKnob::sweepWidth;
    EXPECT_NEAR (bench.knob.getValue(), bench.knob.positionToValue (position), 1.0e-5f);
    EXPECT_NEAR (pan->getValue(), position, 1.0e-4f);
    EXPECT_NEAR (gain->getParameterValue (0), -1.0f + 2.0f * position, 1.0e-4f);

    // Ctrl-click: the default.
    ASSERT_EQ (std::system ("xdotool keydown ctrl click 1 keyup ctrl"), 0);
    gui::pump (100);
    EXPECT_EQ (bench.knob.getValue(), 0.0f);
    EXPECT_FLOAT_EQ (pan->getValue(), 0.5f);
    EXPECT_EQ (bench.label.getText(), "0%");

    // Double-click opens the label's editor with the value text; "50" typed
    // over it and Return set 0.5, shown as the panel's text.
    ASSERT_EQ (std::system ("xdotool click --repeat 2 --delay 80 1"), 0);
    ASSERT_TRUE (gui::waitUntil ([&] { return bench.label.isBeingEdited(); }));
    ASSERT_NE (bench.label.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (bench.label.getCurrentTextEditor()->getText(), "0%");
    ASSERT_TRUE (gui::click (gui::screenCentre (bench.label))); // typing needs a click first
    ASSERT_TRUE (gui::key ("ctrl+a"));
    ASSERT_TRUE (gui::type ("50"));
    gui::saveSnapshot (bench, "label-typing");
    ASSERT_TRUE (gui::key ("Return"));
    EXPECT_TRUE (gui::waitUntil ([&] { return !bench.label.isBeingEdited(); }));
    EXPECT_FLOAT_EQ (bench.knob.getValue(), 0.5f);
    EXPECT_FLOAT_EQ (pan->getValue(), 0.75f);
    EXPECT_EQ (bench.label.getText(), "50%");
    EXPECT_TRUE (gui::waitUntil ([&] { return bench.label.getText() == "pan"; })) << "the name returns a second later";

    // A jack under the pointer shows its lit frame.
    EXPECT_FALSE (bench.jack.showsLitFrame());
    ASSERT_TRUE (gui::mouseMove (gui::screenCentre (bench.jack)));
    EXPECT_TRUE (gui::waitUntil ([&] { return bench.jack.showsLitFrame(); }));
    gui::saveSnapshot (bench, "jack-hover");
    ASSERT_TRUE (gui::mouseMove (gui::screenPoint (bench, {150, 150})));
    EXPECT_TRUE (gui::waitUntil ([&] { return !bench.jack.showsLitFrame(); }));
}
