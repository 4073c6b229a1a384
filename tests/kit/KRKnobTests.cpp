#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "RealtimeGuard.h"
#include "TestSupport.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "kit/WaveformIcon.h"

#include <thread>

namespace
{
using ParameterListener = juce::AudioProcessorParameter::Listener;

// A knob bound to the "pan" parameter (-1..1, default 0) of a Gain unit.
struct KnobTest : ::testing::Test
{
    void SetUp() override
    {
        gain = placeUnit (p, "Gain", 0);
        ASSERT_NE (gain, nullptr);
        pan = gain->getHostParameter (0);
        ASSERT_NE (pan, nullptr);
        // The notices of the new unit's values reach the parameters'
        // listeners from the message thread: delivered before the knob
        // listens, so that the test's own host changes come last.
        ASSERT_TRUE (dispatchPostedMessages());
        knob.setBounds (0, 0, 64, 64);
    }

    float hostValue() const { return static_cast<juce::AudioProcessorParameter*> (pan)->getValue(); }
    ParameterListener& asParameterListener() { return *(ParameterListener*) &knob; } // a private base

    void press (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        down = at;
        knob.mouseDown (mouseEvent (knob, at, down, mods));
    }
    void dragTo (float angle, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        knob.mouseDrag (mouseEvent (knob, pointAtAngle (64, 64, angle, 20.0f), down, mods));
    }
    void release() { knob.mouseUp (mouseEvent (knob, down, down, {})); }

    PlexionAudioProcessor p;
    NodeBase* gain = nullptr;
    PXAudioParameterFloat* pan = nullptr;
    KRKnob knob;
    juce::Point<float> down {32.0f, 32.0f};
};

struct Recorder : KRKnob::Listener, ParameterListener
{
    void knobValueChanged (KRKnob* k) override { log.add ("value " + juce::String (k->getValue())); }
    void knobDragStarted (KRKnob*) override { log.add ("drag started"); }
    void knobDragEnded (KRKnob*) override { log.add ("drag ended"); }
    void knobContextClicked (KRKnob*) override { log.add ("context"); }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { log.add (starting ? "gesture begin" : "gesture end"); }
    juce::StringArray log;
};

// The value curve solved independently: x(t) = p by bisection, then y(t).
float bezierValue (float s, float m, float p)
{
    double lo = 0.0, hi = 1.0;
    auto x = [s] (double t) { return 2.0 * (1.0 - t) * t * s + t * t; };
    for (int i = 0; i < 60; ++i)
        (x ((lo + hi) / 2.0) < p ? lo : hi) = (lo + hi) / 2.0;
    const double t = (lo + hi) / 2.0;
    return (float) (2.0 * (1.0 - t) * t * s * m + t * t);
}

// Rows (or columns) of the alpha-weighted centre of the pixels of one colour
// along a column (or row) of the image.
float centreOfColour (const juce::Image& image, int fixed, bool alongColumn, bool (*matches) (juce::Colour))
{
    double sum = 0.0, weight = 0.0;
    const int n = alongColumn ? image.getHeight() : image.getWidth();
    for (int i = 0; i < n; ++i)
    {
        const auto c = alongColumn ? image.getPixelAt (fixed, i) : image.getPixelAt (i, fixed);
        if (matches (c))
        {
            sum += (i + 0.5) * c.getFloatAlpha(); // pixel i covers i..i+1
            weight += c.getFloatAlpha();
        }
    }
    return weight > 0.0 ? (float) (sum / weight) : -1.0f;
}

bool isGreen (juce::Colour c) { return c.getAlpha() > 60 && c.getGreen() > 200 && c.getRed() < 150; }
bool isWhite (juce::Colour c) { return c.getAlpha() > 60 && c.getRed() > 240 && c.getGreen() > 240 && c.getBlue() > 240; }
} // namespace

TEST_F (KnobTest, ValueCurveMatchesTheBezierForEverySkew)
{
    struct Case
    {
        float s, m;
    };
    // Identity, the linear branch of the solver (s = 0.5), and strong skews.
    for (const auto c : {Case {0.0f, 1.0f}, Case {0.5f, 0.2f}, Case {0.8f, 0.1f}, Case {0.9f, 0.1f}, Case {0.3f, 1.0f}})
    {
        pan->skewFactor = c.s;
        pan->skewMagnitude = c.m;
        knob.attachToParameter (*pan);
        for (float position = 0.0f; position <= 1.0001f; position += 0.125f)
        {
            const float v = knob.positionToValue (position);
            EXPECT_NEAR (v, -1.0f + 2.0f * bezierValue (c.s, c.m, position), 2.0e-4f) << c.s << " " << c.m << " " << position;
            EXPECT_NEAR (knob.valueToPosition (v), -1.0f + 2.0f * position, 2.0e-4f) << c.s << " " << c.m;
        }
        EXPECT_NEAR (knob.valueToAngle (1.0f), KRKnob::sweepStart + KRKnob::sweepWidth, 1.0e-5f);
        EXPECT_NEAR (knob.valueToAngle (-1.0f), KRKnob::sweepStart, 1.0e-5f);

        // With skew 0.8 x 0.1 the middle of the sweep is far below the middle
        // of the range (a value position of 0.1676).
        if (c.s == 0.8f)
        {
            EXPECT_NEAR (knob.positionToValue (0.5f), -1.0f + 2.0f * 0.167618f, 1.0e-4f);
        }
    }
}

TEST_F (KnobTest, SetValueLimitsNotifiesAndWritesTheHost)
{
    Recorder r, second;
    knob.attachToParameter (*pan);
    knob.addListener (&r);
    knob.addListener (&second);
    knob.addListener (&r); // no duplicate

    knob.setValue (0.5f, false);
    EXPECT_EQ (knob.getValue(), 0.5f);
    EXPECT_EQ (hostValue(), 0.5f) << "no notification, no host write";
    EXPECT_TRUE (r.log.isEmpty());

    struct Case
    {
        float in, value, host;
    };
    for (const auto c : {Case {3.0f, 1.0f, 1.0f}, Case {-7.0f, -1.0f, 0.0f}, Case {0.25f, 0.25f, 0.625f},
                         Case {std::numeric_limits<float>::infinity(), 1.0f, 1.0f}})
    {
        knob.setValue (c.in, true);
        EXPECT_EQ (knob.getValue(), c.value) << c.in;
        EXPECT_FLOAT_EQ (hostValue(), c.host) << c.in;
    }
    EXPECT_EQ (r.log.joinIntoString (","), "value 1,value -1,value 0.25,value 1");
    EXPECT_EQ (second.log.size(), 4);

    knob.setValue (std::numeric_limits<float>::quiet_NaN(), true);
    EXPECT_EQ (knob.getValue(), 1.0f) << "a NaN never becomes the value";
    EXPECT_EQ (r.log.size(), 4);

    knob.removeListener (&r);
    knob.setValue (0.0f, true);
    EXPECT_EQ (r.log.size(), 4);
    EXPECT_EQ (second.log.size(), 5);
}

TEST_F (KnobTest, EmptyRangeNeverDividesByZero)
{
    for (auto [min, max] : {std::pair {0.5f, 0.5f}, std::pair {2.0f, 1.0f}})
    {
        pan->minValue = min;
        pan->maxValue = max;
        pan->setValueNotifyingHost (0.3f);
        knob.attachToParameter (*pan);
        knob.setStepped();
        knob.setValue (0.9f, true);
        EXPECT_TRUE (std::isfinite (knob.getValue()));
        EXPECT_EQ (knob.valueToAngle (knob.getValue()), KRKnob::sweepStart);
        EXPECT_EQ (knob.valueToPosition (knob.getValue()), min);
        EXPECT_EQ (hostValue(), 0.3f) << "an empty range never writes the host";

        press ({32, 32});
        dragTo (1.0f);
        release();
        EXPECT_TRUE (std::isfinite (knob.getValue()));
        EXPECT_EQ (hostValue(), 0.3f);
        (void) paintToImage (knob);
    }
}

TEST_F (KnobTest, DragFollowsTheAngleFromTheCentre)
{
    Recorder r;
    pan->addListener (&r);
    knob.attachToParameter (*pan);
    knob.addListener (&r);
    const float quarter = juce::MathConstants<float>::halfPi;

    press ({32, 32});
    struct Step
    {
        const char* what;
        float angle, value;
    };
    const Step steps[] = {
        {"3 o'clock", quarter, -1.0f + 2.0f * (quarter - KRKnob::sweepStart) / KRKnob::sweepWidth},
        {"past the end of the sweep", 2.9f, 1.0f},
        {"across the gap at the bottom: ignored", -2.9f, 1.0f},
        {"straight up", 0.0f, 0.0f},
        {"past the start", -2.9f, -1.0f},
    };
    for (const auto& s : steps)
    {
        dragTo (s.angle);
        EXPECT_NEAR (knob.getValue(), s.value, 1.0e-5f) << s.what;
        EXPECT_NEAR (hostValue(), (s.value + 1.0f) / 2.0f, 1.0e-5f) << s.what;
    }
    release();
    EXPECT_EQ (r.log[0], "gesture begin");
    EXPECT_EQ (r.log[1], "drag started");
    EXPECT_EQ (r.log[r.log.size() - 2], "gesture end");
    EXPECT_EQ (r.log[r.log.size() - 1], "drag ended");
    EXPECT_EQ (r.log.indexOf ("gesture begin", false, 1), -1) << "one gesture per drag";
    pan->removeListener (&r);

    // Events that are not drags: too close to the press point, Ctrl held, or
    // another button.
    r.log.clear();
    knob.setValue (0.0f, false);
    press ({32, 32});
    knob.mouseDrag (mouseEvent (knob, {33.0f, 32.5f}, down));
    dragTo (quarter, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    dragTo (quarter, juce::ModifierKeys::rightButtonModifier);
    release();
    EXPECT_EQ (knob.getValue(), 0.0f);
    EXPECT_TRUE (r.log.isEmpty()) << r.log.joinIntoString (",");
}

TEST_F (KnobTest, SteppedDragsSnapToMultiplesOfTheStep)
{
    Recorder r;
    struct Case
    {
        const char* what;
        float min, max;
        int steps;
        float angle, expected;
    };
    // 0..6 with 7 steps snaps to whole numbers; 0.5..6.5 snaps to multiples
    // of 1 counted from 0; one step snaps nothing.
    const Case cases[] = {
        {"0..6 near 2", 0.0f, 6.0f, 7, -0.8f, 2.0f},
        {"0..6 near 4.3", 0.0f, 6.0f, 7, 0.3f, 3.0f},
        {"0.5..6.5 past the middle", 0.5f, 6.5f, 7, 0.1f, 4.0f},
        {"0.5..6.5 near the start", 0.5f, 6.5f, 7, -2.45f, 1.0f},
        {"0.5..6.5 in steps of 2, near the start", 0.5f, 6.5f, 4, -2.45f, 0.5f},
        {"one step", 0.0f, 6.0f, 1, 0.0f, 3.0f},
    };
    for (const auto& c : cases)
    {
        pan->minValue = c.min;
        pan->maxValue = c.max;
        knob.attachToParameter (*pan);
        knob.setStepped();
        if (c.steps == 7)
            knob.setNumSteps();
        else
            knob.setStepLabels (std::vector<juce::String> ((size_t) c.steps, "x"));
        knob.setValue (c.min, false);
        knob.addListener (&r);
        r.log.clear();

        press ({32, 32});
        dragTo (c.angle);
        EXPECT_NEAR (knob.getValue(), c.expected, 1.0e-5f) << c.what;
        const int notified = r.log.size();
        dragTo (c.angle + 0.01f); // the same step again
        if (c.steps > 1)
        {
            EXPECT_EQ (r.log.size(), notified) << c.what << ": landing on the current step does not notify";
        }
        release();
        knob.removeListener (&r);
    }
}

TEST_F (KnobTest, ClicksDefaultDoubleClickAndTheLabel)
{
    KRLabel label;
    label.setup ("pan", 17.786667f, juce::Colour (0xfff0f0f0), 8.0f, juce::Justification::centred);
    knob.attachLabel (label);
    knob.setBounds (37, 68, 64, 64);
    knob.attachToParameter (*pan);
    knob.formatter = [] (float v, float, float) { return juce::String (std::round (v * 100.0f)) + "%"; };
    knob.parser = [] (float n, float, float) { return n / 100.0f; };
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (37, 124, 64, 19)) << "placed when the knob is laid out";
    knob.setValue (0.5f, true);

    // Ctrl-click: the default, with notification, and the value text.
    Recorder r;
    knob.addListener (&r);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    knob.mouseDown (mouseEvent (knob, {10, 10}, {10, 10}, ctrl));
    EXPECT_EQ (knob.getValue(), 0.0f);
    EXPECT_EQ (hostValue(), 0.5f);
    EXPECT_EQ (r.log.joinIntoString (","), "value 0");
    EXPECT_EQ (label.getText(), "0%");
    EXPECT_NEAR (label.getFontHeight(), 0.9f * 17.786667f, 1.0e-4f);

    // The name returns a second after the release.
    const auto released = juce::Time::getMillisecondCounter();
    knob.mouseUp (mouseEvent (knob, {10, 10}, {10, 10}, {}));
    EXPECT_TRUE (dispatchUntil ([&] { return label.getText() == "pan"; }));
    // JUCE's timer thread counts a new timer down from its last wake-up, so
    // the name may come back a few tens of milliseconds early: what counts
    // is that it does not come back at the release.
    EXPECT_GE (juce::Time::getMillisecondCounter() - released, (juce::uint32) KRKnob::labelHoldMs / 2);
    EXPECT_NEAR (label.getFontHeight(), 17.786667f, 1.0e-4f);

    // A right click is a context click and changes nothing.
    knob.mouseDown (mouseEvent (knob, {10, 10}, {10, 10}, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (r.log.joinIntoString (","), "value 0,context");

    // Double click: the editor opens centred with the value text, the caret
    // after it and nothing selected.
    knob.setValue (0.25f, false);
    knob.mouseDoubleClick (mouseEvent (knob, {10, 10}, {10, 10}, juce::ModifierKeys::leftButtonModifier, 2));
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "25%");
    EXPECT_EQ (editor->getCaretPosition(), 3);
    EXPECT_TRUE (editor->getHighlightedRegion().isEmpty());
    EXPECT_EQ (editor->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (editor->getBounds(), label.getLocalBounds());

    // While the editor is open the name does not come back: closing the
    // editor started the hold timer, which has fired once a timer of the same
    // interval started after it has.
    label.hideEditor (true);
    label.showEditor();
    EXPECT_TRUE (dispatchTimerTicks (1, KRKnob::labelHoldMs));
    EXPECT_TRUE (label.isBeingEdited());
    label.hideEditor (true);
    EXPECT_TRUE (dispatchUntil ([&] { return label.getText() == "pan"; }));
}

TEST_F (KnobTest, TypedTextIsReadAsANumberAndNonFiniteNumbersAreRefused)
{
    KRLabel label;
    label.setup ("pan", 17.786667f, juce::Colours::white, 8.0f, juce::Justification::centred);
    knob.attachLabel (label);
    knob.attachToParameter (*pan);

    enum class Parser
    {
        none,
        percent,
        infinite
    };
    struct Case
    {
        const char* typed;
        Parser parser;
        float expected;
        const char* shown;
    };
    // Each case starts from 0.25.
    const Case cases[] = {
        {"3.5", Parser::none, 1.0f, "1"},    {"-0.5", Parser::none, -0.5f, "-0.5"}, {"  0.75 volts", Parser::none, 0.75f, "0.8"},
        {"abc", Parser::none, 0.0f, "0"},    {"nan", Parser::none, 0.25f, "0.3"},   {"-INF", Parser::none, 0.25f, "0.3"},
        {"inf", Parser::none, 0.25f, "0.3"}, {"50", Parser::percent, 0.5f, "0.5"},  {"50", Parser::infinite, 0.25f, "0.3"},
    };
    for (const auto& c : cases)
    {
        knob.setValue (0.25f, false);
        const float host = hostValue();
        if (c.parser == Parser::percent)
            knob.parser = [] (float n, float, float) { return n / 100.0f; };
        else if (c.parser == Parser::infinite)
            knob.parser = [] (float, float, float) { return std::numeric_limits<float>::infinity(); };
        else
            knob.parser = nullptr;

        label.setText (c.typed, juce::sendNotification);
        EXPECT_FLOAT_EQ (knob.getValue(), c.expected) << c.typed;
        EXPECT_EQ (label.getText(), juce::String (c.shown)) << c.typed;
        if (c.expected == 0.25f)
            EXPECT_EQ (hostValue(), host) << c.typed << ": a refused text writes nothing";
        else
            EXPECT_FLOAT_EQ (hostValue(), (c.expected + 1.0f) / 2.0f) << c.typed;
    }
}

TEST_F (KnobTest, TypedUnitsOfTheShownFamilyAreHonoured)
{
    KRLabel label;
    label.setup ("pan", 17.786667f, juce::Colours::white, 8.0f, juce::Justification::centred);
    knob.attachLabel (label);
    knob.attachToParameter (*pan);

    // Values in seconds shown in ms, values in kHz shown in hz, and a knob
    // that shows no unit; a bare number is in the shown unit.
    const auto ms = [] (float v, float, float) { return juce::String (juce::roundToInt (v * 1000.0f)) + "ms"; };
    const auto hz = [] (float v, float, float) { return juce::String (juce::roundToInt (v * 1000.0f)) + "hz"; };
    struct Case
    {
        std::function<juce::String (float, float, float)> formatter;
        const char* typed;
        float expected; // 0.1 when refused
    };
    const Case cases[] = {
        {ms, "250", 0.25f}, {ms, "0.5s", 0.5f}, {ms, "300ms", 0.3f},          {ms, " 300 MS ", 0.3f}, {ms, "-0.4 S", -0.4f},
        {ms, "5hz", 0.1f},  {ms, "20%", 0.1f},  {ms, "0.75 volts", 0.00075f}, {hz, "500hz", 0.5f},    {hz, "0.5khz", 0.5f},
        {hz, "700", 0.7f},  {hz, "0.2s", 0.1f}, {nullptr, "0.5s", 0.1f},      {nullptr, "0.5", 0.5f},
    };
    for (const auto& c : cases)
    {
        knob.formatter = c.formatter;
        knob.parser =
            c.formatter ? [] (float n, float, float) { return n / 1000.0f; } : std::function<float (float, float, float)>();
        knob.setValue (0.1f, false);
        label.setText (c.typed, juce::sendNotification);
        EXPECT_NEAR (knob.getValue(), c.expected, 1.0e-6f) << c.typed;
    }
}

TEST (KRKnob, DefaultValueText)
{
    KRKnob knob;
    knob.setBounds (0, 0, 64, 64);
    struct Case
    {
        float value;
        const char* text;
    };
    // Rounded to 0.1 (halves away from zero), general form, no "-0".
    for (const auto c : {Case {0.5f, "0.5"}, Case {0.25f, "0.3"}, Case {0.04f, "0"}, Case {0.15f, "0.2"}, Case {1.0f, "1"}})
    {
        knob.setValue (c.value, false);
        EXPECT_EQ (knob.getValueText(), juce::String (c.text)) << c.value;
    }
}

TEST_F (KnobTest, HostChangesAreAppliedOnTheMessageThreadAfterTheirDelay)
{
    KRLabel label;
    label.setup ("pan", 17.0f, juce::Colours::white, 8.0f, juce::Justification::centred);
    knob.attachLabel (label);
    knob.attachToParameter (*pan);
    knob.alwaysShowValue = true;

    // From another thread: no heap call and no lock there.
    long heap = -1, locks = -1;
    const auto posted = juce::Time::getMillisecondCounter();
    std::thread host (
        [&]
        {
            const RealtimeGuard guard;
            asParameterListener().parameterValueChanged (0, 0.75f);
            heap = guard.heapCalls();
            locks = guard.lockCalls();
        });
    host.join();
    EXPECT_EQ (heap, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_EQ (knob.getValue(), 0.0f) << "nothing changes off the message thread";

    EXPECT_TRUE (dispatchUntil ([&] { return knob.getValue() == 0.5f; }));
    EXPECT_GE (juce::Time::getMillisecondCounter() - posted, (juce::uint32) KRKnob::hostChangeDelayMs);
    EXPECT_EQ (label.getText(), "0.5") << "a knob that always shows its value shows the new one";

    // A stepped knob takes whole numbers from the host.
    knob.setStepped();
    asParameterListener().parameterValueChanged (0, 0.8f); // 0.6
    EXPECT_TRUE (dispatchUntil ([&] { return knob.getValue() == 1.0f; })) << knob.getValue();

    // While the knob is dragged, host changes (its own writes) are ignored.
    press ({32, 32});
    dragTo (0.0f);
    // Not dragged, the knob would take it on the first tick its delay after.
    asParameterListener().parameterValueChanged (0, 0.1f);
    EXPECT_TRUE (dispatchSharedTicksFrom (juce::Time::getMillisecondCounter() + KRKnob::hostChangeDelayMs));
    EXPECT_EQ (knob.getValue(), 0.0f);
    release();

    // After detaching nothing is applied.
    asParameterListener().parameterValueChanged (0, 1.0f);
    knob.detachFromParameter();
    EXPECT_TRUE (dispatchSharedTicksFrom (juce::Time::getMillisecondCounter() + KRKnob::hostChangeDelayMs));
    EXPECT_EQ (knob.getValue(), 0.0f);
}

// A host may leave a stepped parameter between two steps (automation, a
// restored state): the knob then shows the step the unit uses, whether the
// value was there when the knob was attached or arrived afterwards.
TEST_F (KnobTest, SteppedKnobShowsTheNearestStepOfAValueBetweenSteps)
{
    knob.setStepped();
    pan->setValueNotifyingHost (0.8f); // 0.6
    knob.attachToParameter (*pan);
    EXPECT_EQ (knob.getValue(), 1.0f);

    asParameterListener().parameterValueChanged (0, 0.2f); // -0.6
    EXPECT_TRUE (dispatchUntil ([&] { return knob.getValue() == -1.0f; })) << knob.getValue();
}

TEST_F (KnobTest, DetachingEndsAnOpenGestureAndWritesNothingAfterwards)
{
    Recorder r;
    pan->addListener (&r);
    knob.attachToParameter (*pan);
    press ({32, 32});
    dragTo (1.0f);
    knob.detachFromParameter();
    EXPECT_EQ (r.log.joinIntoString (","), "gesture begin,gesture end");
    EXPECT_EQ (knob.getParameter(), nullptr);

    const float host = hostValue();
    dragTo (0.5f);
    release();
    knob.setValue (-1.0f, true);
    EXPECT_EQ (hostValue(), host);
    EXPECT_EQ (r.log.size(), 2);
    pan->removeListener (&r);
}

TEST_F (KnobTest, ModulationComesFromThePatchedOutputsPublishedMean)
{
    knob.attachToParameter (*pan); // -1..1
    knob.setModulationDepth (1.0f);
    EXPECT_EQ (knob.getModulationValue(), KRKnob::noModulation);

    auto* lfo = placeUnit (p, "LFO", 3);
    ASSERT_NE (lfo, nullptr);
    p.prepareToPlay (48000.0, 16);
    KRJack input;
    input.setNodeIO (jackOf (p, *gain, "gain")); // Gain's first jack modulates "pan"
    knob.setModulationSource (&input);

    knob.updateModulation();
    EXPECT_EQ (knob.getModulationValue(), KRKnob::noModulation) << "unpatched: nothing to show";

    patchCable (*jackOf (p, *lfo, "normalRate"), *input.getNodeIO());
    runSilentBlocks (p, 3, 16);
    const float mean = jackOf (p, *lfo, "normalRate")->getDisplayValue();
    ASSERT_NE (mean, 0.0f);
    knob.updateModulation();
    EXPECT_FLOAT_EQ (knob.getModulationValue(), mean * 1.0f * 1.0f);

    input.setNodeIO (nullptr);
    knob.setModulationSource (&input);
    knob.updateModulation (0.0f);
    knob.updateModulation();
    EXPECT_EQ (knob.getModulationValue(), 0.0f) << "an unlinked jack reads nothing";

    // Range 0..10 with the default depth: a mean of 0.4 shows +2.
    KRKnob wide;
    pan->minValue = 0.0f;
    pan->maxValue = 10.0f;
    wide.attachToParameter (*pan);
    wide.updateModulation (0.4f);
    EXPECT_FLOAT_EQ (wide.getModulationValue(), 2.0f);
    wide.updateModulation (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (wide.getModulationValue(), 0.0f);
    wide.clearModulation();
    EXPECT_EQ (wide.getModulationValue(), KRKnob::noModulation);
}

TEST (KRKnob, PointersTurnAboutTheCentreAndModulationStopsAtTheMaximum)
{
    KRKnob knob;
    knob.setBounds (0, 0, 64, 64);
    knob.setValue (0.5f, false); // straight up
    auto image = paintToImage (knob);
    EXPECT_NEAR (centreOfColour (image, 20, false, isWhite), 32.0f, 0.5f) << "the value pointer points up the centre";
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y)
            ASSERT_FALSE (isGreen (image.getPixelAt (x, y))) << "no modulation pointer without modulation";

    // At 3 o'clock both pointers lie on the centre row.
    knob.setValue (knob.positionToValue ((juce::MathConstants<float>::halfPi - KRKnob::sweepStart) / KRKnob::sweepWidth), false);
    knob.updateModulation (0.0f);
    image = paintToImage (knob);
    EXPECT_NEAR (centreOfColour (image, 32 + 16, true, isGreen), 32.0f, 0.5f);
    knob.clearModulation();
    image = paintToImage (knob);
    EXPECT_NEAR (centreOfColour (image, 32 + 14, true, isWhite), 32.0f, 0.5f);

    // A modulation beyond the maximum draws the green pointer at the maximum.
    knob.setValue (0.9f, false);
    knob.updateModulation (1.0f); // +0.5
    image = paintToImage (knob);
    const auto tip = pointAtAngle (64, 64, KRKnob::sweepStart + KRKnob::sweepWidth, 17.0f);
    EXPECT_TRUE (isGreen (image.getPixelAt ((int) tip.x, (int) tip.y)));
}

// A change of value or modulation repaints only the pointers' areas before
// and after: every pixel that changes must lie inside them, or the old
// pointer would stay behind.
TEST (KRKnob, AChangeRepaintsEveryPixelItChanges)
{
    struct Case
    {
        float from, to, modulation;
    };
    const Case cases[] = {{0.5f, 0.52f, KRKnob::noModulation},
                          {0.0f, 1.0f, KRKnob::noModulation},
                          {0.3f, 0.31f, 0.2f},
                          {0.8f, 0.1f, -0.4f},
                          {0.25f, 0.75f, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + juce::String (c.to));
        KRKnob knob;
        knob.setBounds (0, 0, 64, 64);
        const auto show = [&] (float value)
        {
            knob.setValue (value, false);
            if (c.modulation != KRKnob::noModulation)
                knob.updateModulation (c.modulation);
            return std::pair (paintToImage (knob), knob.getPointersArea());
        };
        const auto [before, beforeArea] = show (c.from);
        const auto [after, afterArea] = show (c.to);
        const auto repainted = beforeArea.getUnion (afterArea);
        int changed = 0, outside = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                {
                    ++changed;
                    outside += repainted.contains (x, y) ? 0 : 1;
                }
        EXPECT_GT (changed, 0);
        EXPECT_EQ (outside, 0);
        EXPECT_LT (repainted.getWidth() * repainted.getHeight(), 64 * 64 / 2) << "a pointer's area, not the knob's";
    }
}

TEST (KRKnob, StepLabelsSpreadOverTheSweep)
{
    KRKnob knob;
    knob.setBounds (0, 0, 120, 120);
    knob.setStepLabels ({"a", "b", "c", "d"});
    EXPECT_EQ (knob.getNumSteps(), 4);
    const auto image = paintToImage (knob);

    // Dots at radius 27.4: one per label, none between them.
    for (int i = 0; i < 4; ++i)
    {
        const float a = KRKnob::sweepStart + (float) i * KRKnob::sweepWidth / 3.0f;
        const auto dot = pointAtAngle (120, 120, a, 27.406668f);
        EXPECT_GT (image.getPixelAt ((int) dot.x, (int) dot.y).getAlpha(), 100) << i;
        const auto between = pointAtAngle (120, 120, a + KRKnob::sweepWidth / 6.0f, 27.406668f);
        if (i < 3)
        {
            EXPECT_EQ (image.getPixelAt ((int) between.x, (int) between.y).getAlpha(), 0) << i;
        }
    }

    // The labels sit further out, around radius 41.5.
    int labelPixels = 0;
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 120; ++y)
            if (juce::Point<float> ((float) x - 60.0f, (float) y - 60.0f).getDistanceFromOrigin() > 34.0f &&
                image.getPixelAt (x, y).getAlpha() > 100)
                ++labelPixels;
    EXPECT_GT (labelPixels, 20);
}

TEST (WaveformIcon, LinesThroughTheTables)
{
    // 20.85 x 13.49 gives a 12 x 5 drawing area at (4, 4).
    auto points = [] (int id)
    {
        std::vector<juce::Point<float>> result;
        const auto path = waveformIconPath (id, 20.853333f, 13.493333f);
        for (juce::Path::Iterator it (path); it.next();)
            result.push_back ({it.x1, it.y1});
        return result;
    };

    const auto triangle = points (1);
    ASSERT_EQ (triangle.size(), 32u);
    EXPECT_EQ (triangle[0], juce::Point<float> (4.0f, 9.0f)); // -1 at the bottom
    EXPECT_NEAR (triangle[8].y, 6.5f, 1.0e-5f); // 0 in the middle
    EXPECT_NEAR (triangle[16].y, 4.0f, 1.0e-5f); // 1 at the top
    EXPECT_NEAR (triangle[31].x, 16.0f, 1.0e-5f);

    EXPECT_EQ (points (4).size(), 16u) << "the random icon uses every second value";
    EXPECT_TRUE (points (5).empty());

    const auto image = renderWaveformIcon (0, 20.853333f, 13.493333f, juce::Colours::white);
    EXPECT_EQ (image.getWidth(), 20);
    EXPECT_EQ (image.getHeight(), 13);
}
