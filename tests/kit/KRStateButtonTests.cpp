/*
 * Tests a button that steps through states drawn from a strip of frames, with state s shown by
 * frame 2 s. The tests check click stepping and wrap-around, a release outside the button, and
 * vertical-drag levers. They check binding to a host parameter, where the value is scaled to the
 * parameter's min..max range, rounded to a state and optionally inverted. Host changes reach the
 * button through the shared tick no sooner than 17 ms after they happen and are applied on the
 * message thread. Further tests cover detaching, blinking while on, and a realtime check that the
 * host callback allocates nothing and takes no lock.
 */
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "RealtimeGuard.h"
#include "engine/PXAudioParameterFloat.h"
#include "kit/KRStateButton.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <thread>

using kittest::mouseAt;

namespace
{
// Each frame has its own colour, so one sampled pixel names the frame that was drawn.
const std::vector<juce::Colour> frameColours {juce::Colour (0xff000010), juce::Colour (0xff000020), juce::Colour (0xff000030),
                                              juce::Colour (0xff000040), juce::Colour (0xff000050), juce::Colour (0xff000060)};

// A button over a strip of solid frames, 20 x 20 each.
std::unique_ptr<KRStateButton> solidButton (int frames)
{
    // The strip uses only the first frames colours, so a 4-frame button has two states and a
    // 6-frame button three.
    auto button = std::make_unique<KRStateButton> (
        frames, kittest::solidStrip (20, 20, {frameColours.begin(), frameColours.begin() + frames}));
    button->setSize (20, 20);
    return button;
}

// A host parameter whose unit range is min..max.
struct RangedParameter
{
    RangedParameter (float min, float max)
    {
        // The button maps the normalised host value onto minValue..maxValue; the parameter's own
        // range stays 0..1.
        parameter.minValue = min;
        parameter.maxValue = max;
    }
    // Reads the normalised value through the base parameter interface, the value the host sees.
    float value() const { return static_cast<const juce::AudioProcessorParameter&> (parameter).getValue(); }
    PXAudioParameterFloat parameter {"0", juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f};
};

// Reaches the button's parameter-listener callbacks directly, so a test can call them from a
// thread of its own.
juce::AudioProcessorParameter::Listener& asListener (KRStateButton& b) { return *(juce::AudioProcessorParameter::Listener*) &b; }
} // namespace

TEST (KRStateButton, ClicksStepThroughTheStatesAndPaintTheirFrames)
{
    struct Case
    {
        int frames;
        std::vector<int> statesAfterClicks;
    };
    // Clicks step up and wrap: 4 frames give 1, 0, 1 and 6 frames give 1, 2, 0.
    for (const auto& c : {Case {4, {1, 0, 1}}, Case {6, {1, 2, 0}}})
    {
        SCOPED_TRACE (c.frames);
        auto button = solidButton (c.frames);
        int clicks = 0;
        button->onClick = [&clicks] { ++clicks; };
        for (const int expected : c.statesAfterClicks)
        {
            kittest::click (*button, {10, 10});
            EXPECT_EQ (button->getState(), expected);
            // The plain frame of the state, stretched over the button.
            EXPECT_EQ (kittest::paintedImage (*button).getPixelAt (10, 10), frameColours[(size_t) (2 * expected)]);
        }
        // onClick runs once per click.
        EXPECT_EQ (clicks, (int) c.statesAfterClicks.size());
    }
}

TEST (KRStateButton, ReleaseOutsideChangesNothingButCallsBack)
{
    auto button = solidButton (4);
    int clicks = 0;
    button->onClick = [&clicks] { ++clicks; };
    button->mouseDown (mouseAt (*button, {10, 10}));
    // The release at x = 25 lies outside the 20-pixel-wide button.
    button->mouseUp (mouseAt (*button, {25, 10}, {10, 10}));
    EXPECT_EQ (button->getState(), 0);
    EXPECT_EQ (clicks, 1);
}

TEST (KRStateButton, LeversFollowVerticalDragsOfMoreThanTwelvePixels)
{
    struct Case
    {
        const char* name;
        AssetId strip;
        int frames;
        int startState;
        std::vector<float> dragYs; // pressed at y = 20, where steps count from
        int stateAfterDrag;
        int stateAfterRelease;
    };
    // Every drag is measured from the press at y = 20. Moving to 7 is 13 up and steps once; moving
    // to 8 is only 12 up, so the release acts as a click. In the three-way lever, -6 is 26 up and
    // steps twice, while -5 is 25 up and steps only once. A release after any step keeps the
    // state; a release without a step clicks and wraps.
    const Case cases[] = {
        {"up 13 raises, the release keeps it", AssetId::leverTwoWay, 4, 0, {20.0f, 7.0f}, 1, 1},
        {"down 13 lowers", AssetId::leverTwoWay, 4, 1, {20.0f, 33.0f}, 0, 0},
        {"12 does nothing, the release clicks", AssetId::leverTwoWay, 4, 0, {19.0f, 8.0f}, 0, 1},
        {"13 from the press even if the first move is 13 away", AssetId::leverTwoWay, 4, 0, {7.0f}, 1, 1},
        {"up from the top does not step, the release clicks", AssetId::leverTwoWay, 4, 1, {20.0f, 5.0f}, 1, 0},
        {"each step needs 13 more", AssetId::leverThreeWay, 6, 0, {20.0f, 7.0f, -6.0f}, 2, 2},
        {"12 after a step does not step again", AssetId::leverThreeWay, 6, 0, {20.0f, 7.0f, -5.0f}, 1, 1},
        {"any other strip ignores drags", AssetId::bypass, 4, 0, {20.0f, 0.0f}, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KRStateButton button (c.frames, c.strip);
        button.setSize (32, 36);
        EXPECT_EQ (button.isDraggable(), c.strip != AssetId::bypass);
        button.setState (c.startState);
        int clicks = 0;
        button.onClick = [&clicks] { ++clicks; };

        const juce::Point<float> press {16.0f, 20.0f};
        button.mouseDown (mouseAt (button, press));
        for (const float y : c.dragYs)
            button.mouseDrag (mouseAt (button, {16.0f, y}, press));
        EXPECT_EQ (button.getState(), c.stateAfterDrag);
        button.mouseUp (mouseAt (button, {16.0f, c.dragYs.back()}, press));
        EXPECT_EQ (button.getState(), c.stateAfterRelease);
        // onClick runs once whether the change came from a drag or from the release.
        EXPECT_EQ (clicks, 1);
    }
}

TEST (KRStateButton, BindingRoundsToTheNearestStateAndInverts)
{
    struct Case
    {
        float min, max;
        bool inverted;
        float hostValue;
        int expectedState;
    };
    // A host value a hair below a half on a 0..2 parameter is state 1, not 0.
    for (const auto& c : {Case {0, 2, false, 0.49999997f, 1}, Case {0, 2, false, 0.74f, 1}, Case {0, 2, false, 0.76f, 2},
                          Case {0, 1, true, 0.0f, 1}, Case {0, 1, true, 1.0f, 0}, Case {0, 1, false, 0.0f, 0}})
    {
        SCOPED_TRACE (testing::Message() << c.max << (c.inverted ? " inverted " : " ") << c.hostValue);
        RangedParameter p (c.min, c.max);
        p.parameter.setValueNotifyingHost (c.hostValue);
        auto button = solidButton (6);
        button->attachToParameter (p.parameter, c.inverted);
        EXPECT_EQ (button->getState(), c.expectedState);
        // Attaching reads the parameter but leaves its value as it was.
        EXPECT_FLOAT_EQ (p.value(), c.hostValue) << "attaching does not write";
    }

    // Clicking an inverted button from 1 to 0 writes 1.
    RangedParameter p (0, 1);
    auto button = solidButton (4);
    button->attachToParameter (p.parameter, true);
    ASSERT_EQ (button->getState(), 1);
    kittest::click (*button, {10, 10});
    EXPECT_EQ (button->getState(), 0);
    // Inverted, state 0 is written back as host value 1.
    EXPECT_FLOAT_EQ (p.value(), 1.0f);
}

TEST (KRStateButton, HostChangesShowOnTheFirstTick17MsAfterThemAlsoWhileTheyKeepComing)
{
    RangedParameter p (0, 1);
    auto button = solidButton (4);
    button->attachToParameter (p.parameter, false);

    // Registered after the button, the observer sees on every tick the state
    // the button's own tick work left, with the tick's time.
    struct Observer : SharedTick::Client
    {
        explicit Observer (KRStateButton& b) : button (b) {}
        void sharedTick (juce::uint32 now) override { seen.emplace_back (now, button.getState()); }
        KRStateButton& button;
        std::vector<std::pair<juce::uint32, int>> seen;
    } observer (*button);
    // Ticks reach clients in the order they were added.
    SharedTick::getInstance().add (observer);

    // The change is stamped between before and after: it may show on a tick
    // 17 ms after before at the earliest, and must on the first tick 17 ms
    // after after.
    const auto before = juce::Time::getMillisecondCounter();
    p.parameter.setValueNotifyingHost (1.0f);
    const auto after = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return button->getState() == 1; }));
    SharedTick::getInstance().remove (observer);
    ASSERT_FALSE (observer.seen.empty());
    const auto shown = std::find_if (observer.seen.begin(), observer.seen.end(), [] (auto& s) { return s.second == 1; });
    ASSERT_NE (shown, observer.seen.end());
    // Casting the unsigned difference to int keeps a counter wrap between the two stamps from
    // reading as a huge delay.
    EXPECT_GE ((int) (shown->first - before), 17) << "shown too early";
    if (shown != observer.seen.begin())
    {
        // The tick just before the one that showed the change must be less than 17 ms after after,
        // or an eligible tick missed it.
        EXPECT_LT ((int) (std::prev (shown)->first - after), 17) << "a tick 17 ms after the change did not show it";
    }

    // Changes every 10 ms, as host automation in short blocks sends them:
    // shown while they keep coming.
    bool shownWhileComing = false;
    // On 0..1 both 1.0 and 0.9 round to state 1. This loop checks that a steady stream of changes
    // does not postpone the display forever; it gives up after 3000 rounds of about 10 ms.
    for (int i = 0; i < 3000 && !shownWhileComing; ++i)
    {
        p.parameter.setValueNotifyingHost (i % 2 == 0 ? 1.0f : 0.9f);
        kittest::dispatchFor (10);
        shownWhileComing = button->getState() == 1;
    }
    EXPECT_TRUE (shownWhileComing);

    // A value posted from another thread is applied on the message thread.
    std::thread ([&] { p.parameter.setValueNotifyingHost (0.0f); }).join();
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return button->getState() == 0; }));
}

TEST (KRStateButton, DetachedButtonIgnoresInputAndTheHost)
{
    RangedParameter p (0, 1);
    auto button = solidButton (4);
    int clicks = 0;
    button->onClick = [&clicks] { ++clicks; };
    button->attachToParameter (p.parameter, false);
    button->detachFromParameter();
    // A detached button reports no parameter.
    EXPECT_EQ (button->getParameter(), nullptr);

    kittest::click (*button, {10, 10});
    EXPECT_EQ (button->getState(), 0);
    EXPECT_EQ (clicks, 0);
    // A detached button neither steps, calls back nor writes.
    EXPECT_FLOAT_EQ (p.value(), 0.0f) << "the parameter may serve another unit now";

    // A bound button would show the change on the first tick 17 ms after it.
    p.parameter.setValueNotifyingHost (1.0f);
    // Shared ticks are dispatched from 17 ms after now on, late enough that a bound button would
    // have shown the change.
    EXPECT_TRUE (kittest::dispatchSharedTicksFrom (juce::Time::getMillisecondCounter() + 17));
    EXPECT_EQ (button->getState(), 0);

    // Bound again, it works again.
    button->attachToParameter (p.parameter, false);
    // Attaching again reads the current host value 1 at once.
    EXPECT_EQ (button->getState(), 1);
    kittest::click (*button, {10, 10});
    EXPECT_EQ (clicks, 1);
    EXPECT_FLOAT_EQ (p.value(), 0.0f);
}

TEST (KRStateButton, AnUnboundButtonStillClicks)
{
    auto button = solidButton (4);
    kittest::click (*button, {10, 10});
    // Without a parameter, a click still steps the state.
    EXPECT_EQ (button->getState(), 1);
}

TEST (KRStateButton, BlinkingAlternatesThePlainFramesOfStateOneAndZero)
{
    auto button = solidButton (4);
    button->blinksWhenOn = true;
    kittest::click (*button, {10, 10}); // on: the blink rule starts the timer
    ASSERT_EQ (button->getState(), 1);

    std::set<int> frames;
    std::set<bool> phases;
    const auto sample = [&]
    {
        frames.insert (button->getFrameIndex());
        phases.insert (button->getBlinkPhase());
        // Sampling stops once both blink phases have been seen; the frames seen must be exactly 0
        // and 2.
        return phases.size() == 2;
    };
    EXPECT_TRUE (kittest::dispatchUntil (sample));
    EXPECT_EQ (frames, (std::set<int> {0, 2}));
    EXPECT_EQ (phases.size(), 2u);

    // Off: the blinking stops and the plain frame of state 0 shows. Still
    // blinking, the phase would turn on the first tick 500 ms after now.
    kittest::click (*button, {10, 10});
    EXPECT_EQ (button->getFrameIndex(), 0);
    const bool phase = button->getBlinkPhase();
    EXPECT_TRUE (kittest::dispatchSharedTicksFrom (juce::Time::getMillisecondCounter() + 500));
    // The phase and frame stay put through ticks from 500 ms on, so the blink timer has stopped.
    EXPECT_EQ (button->getBlinkPhase(), phase);
    EXPECT_EQ (button->getFrameIndex(), 0);
}

TEST (KRStateButton, HostCallbackOnAnotherThreadNeitherAllocatesNorLocks)
{
    SKIP_UNLESS_REALTIME_GUARD_COUNTS();
    RangedParameter p (0, 1);
    auto button = solidButton (4);
    button->attachToParameter (p.parameter, false);

    long heap = -1, locks = -1;
    std::thread (
        [&]
        {
            // The guard counts heap and lock calls made on this thread while it lives.
            const RealtimeGuard guard;
            for (int i = 0; i < 100; ++i)
                asListener (*button).parameterValueChanged (0, (float) (i % 2));
            heap = guard.heapCalls();
            locks = guard.lockCalls();
        })
        .join();
    EXPECT_EQ (heap, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return button->getState() == 1; }));
}
