/*
 * Tests three small kit components. KRDrawableButton is a toggle with one SVG outline for off and
 * one for on, each scaled to fit and centred; it can be bound to a float parameter, writing it on
 * each click and following changes the host makes from other threads. KREmptyButton is an
 * invisible click area that calls back only for a release inside, and KRDrawableComponent draws
 * one SVG whose black parts take a chosen colour. Mouse events come from kittest helpers, pictures
 * from kittest::paintedImage, and a RealtimeGuard counts heap and lock calls in the button's
 * parameter callback.
 */
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "RealtimeGuard.h"
#include "engine/PXAudioParameterFloat.h"
#include "kit/KRDrawableButton.h"
#include "kit/KRDrawableComponent.h"
#include "kit/KREmptyButton.h"

#include <thread>

using kittest::mouseAt;

namespace
{
// The lengths passed with these strings are sizeof - 1, which leaves out the terminating NUL.
const char squareSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
                         R"(<rect x="0" y="0" width="10" height="10" fill="#000000"/></svg>)";
const char circleSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
                         R"(<circle cx="5" cy="5" r="5" fill="#000000"/></svg>)";
// Black on the left half, red on the right.
const char twoColourSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10">)"
                            R"(<rect x="0" y="0" width="10" height="10" fill="#000000"/>)"
                            R"(<rect x="10" y="0" width="10" height="10" fill="#ff0000"/></svg>)";

std::unique_ptr<KRDrawableButton> squareButton()
{
    // The square is the off outline and the circle the on outline, as the painting test below
    // shows.
    auto b = std::make_unique<KRDrawableButton> (squareSvg, sizeof (squareSvg) - 1, circleSvg, sizeof (circleSvg) - 1);
    b->setSize (20, 20);
    return b;
}

// Reads the normalised value through the base parameter interface, the value a host would see.
float hostValue (const PXAudioParameterFloat& p) { return static_cast<const juce::AudioProcessorParameter&> (p).getValue(); }
} // namespace

TEST (KRDrawableButton, OutlinesComeFromTheSvgAndFitCentred)
{
    auto button = squareButton();
    button->setSize (40, 20);
    // A square outline in a 40 x 20 button: 20 x 20, centred across.
    EXPECT_EQ (button->getOutline (false).getBounds(), juce::Rectangle<float> (10, 0, 20, 20));
    EXPECT_EQ (button->getOutline (true).getBounds(), juce::Rectangle<float> (10, 0, 20, 20));
    button->setSize (20, 60);
    // In 20 x 60 the same square is offset (60 - 20) / 2 = 20 down.
    EXPECT_EQ (button->getOutline (false).getBounds(), juce::Rectangle<float> (0, 20, 20, 20));

    // Text that is not SVG gives an empty off outline; the on outline is still the square.
    KRDrawableButton broken ("not svg", 7, squareSvg, sizeof (squareSvg) - 1);
    broken.setSize (20, 20);
    EXPECT_TRUE (broken.getOutline (false).isEmpty());
    // Off, only the background is painted; on, the square over it.
    broken.backgroundColours = {juce::Colour (0xff000000), juce::Colour (0xff000000)};
    broken.setColours (juce::Colour (0xff102030), juce::Colour (0xffa0b0c0));
    EXPECT_EQ (kittest::paintedImage (broken).getPixelAt (10, 10), juce::Colour (0xff000000));
    broken.setStateNotifyingHost (true);
    EXPECT_EQ (kittest::paintedImage (broken).getPixelAt (10, 10), juce::Colour (0xffa0b0c0));
}

TEST (KRDrawableButton, ClickFlipsAndWritesTheBoundParameter)
{
    PXAudioParameterFloat parameter {"0", juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f};
    auto button = squareButton();
    int clicks = 0;
    button->onClick = [&clicks] { ++clicks; };
    // Binding to a parameter at 0 leaves the button off.
    button->attachToParameter (parameter);
    EXPECT_FALSE (button->getState());

    kittest::click (*button, {10, 10});
    EXPECT_TRUE (button->getState());
    // A click writes the new state to the parameter as 1 or 0 and calls onClick each time.
    EXPECT_FLOAT_EQ (hostValue (parameter), 1.0f);
    kittest::click (*button, {10, 10});
    EXPECT_FALSE (button->getState());
    EXPECT_FLOAT_EQ (hostValue (parameter), 0.0f);
    EXPECT_EQ (clicks, 2);

    // A release outside does nothing.
    button->mouseDown (mouseAt (*button, {10, 10}));
    // Pressed at (10, 10) and released at (30, 10), outside the 20 x 20 button; alpha 1 shows no
    // pressed look is left behind.
    button->mouseUp (mouseAt (*button, {30, 10}, {10, 10}));
    EXPECT_FALSE (button->getState());
    EXPECT_EQ (clicks, 2);
    EXPECT_EQ (button->getAlpha(), 1.0f);

    // Detached: deaf to the mouse, writes nothing.
    button->detachFromParameter();
    kittest::click (*button, {10, 10});
    EXPECT_FALSE (button->getState());
    EXPECT_FLOAT_EQ (hostValue (parameter), 0.0f);
    EXPECT_EQ (clicks, 2);
}

TEST (KRDrawableButton, FollowsTheHostAfter17Ms)
{
    PXAudioParameterFloat parameter {"0", juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f};
    // The value is set before attaching, so the on state can only come from attaching.
    parameter.setValueNotifyingHost (1.0f);
    auto button = squareButton();
    button->attachToParameter (parameter);
    EXPECT_TRUE (button->getState()) << "attaching reads the value";

    struct Step
    {
        float value;
        bool on;
    };
    for (const auto& step : {Step {0.0f, false}, Step {0.5f, true}, Step {0.0f, false}})
    {
        // The value changes on another thread, and the button picks it up through the message
        // loop, which dispatchUntil runs until the state matches; 0.5 reads as on.
        std::thread ([&] { parameter.setValueNotifyingHost (step.value); }).join();
        EXPECT_TRUE (kittest::dispatchUntil ([&] { return button->getState() == step.on; })) << step.value;
    }

    // The rest runs only where the guard can count heap and lock calls.
    SKIP_UNLESS_REALTIME_GUARD_COUNTS();
    long heap = -1, locks = -1;
    std::thread (
        [&]
        {
            const RealtimeGuard guard;
            ((juce::AudioProcessorParameter::Listener*) button.get())->parameterValueChanged (0, 1.0f);
            heap = guard.heapCalls();
            locks = guard.lockCalls();
        })
        .join();
    EXPECT_EQ (heap, 0);
    EXPECT_EQ (locks, 0);
}

TEST (KRDrawableButton, PaintsTheOutlineOfItsStateDisabledInGrey)
{
    auto button = squareButton();
    button->setColours (juce::Colour (0xff102030), juce::Colour (0xffa0b0c0));
    button->backgroundColours = {juce::Colour (0xff000000), juce::Colour (0xff000000)};
    // Off paints the first colour of setColours in the square, on paints the second.
    EXPECT_EQ (kittest::paintedImage (*button).getPixelAt (10, 10), juce::Colour (0xff102030));
    button->setStateNotifyingHost (true);
    EXPECT_EQ (kittest::paintedImage (*button).getPixelAt (10, 10), juce::Colour (0xffa0b0c0));
    // The circle leaves the corners to the background.
    EXPECT_EQ (kittest::paintedImage (*button).getPixelAt (1, 1), juce::Colour (0xff000000));

    button->setEnabled (false);
    // A disabled button paints in grey whatever its state, and so does one whose parent is
    // disabled.
    EXPECT_EQ (kittest::paintedImage (*button).getPixelAt (10, 10), juce::Colour (0xff555555));
    button->setEnabled (true);
    juce::Component parent;
    parent.addAndMakeVisible (*button);
    parent.setEnabled (false);
    EXPECT_EQ (button->getCurrentOutlineColour(), juce::Colour (0xff555555));
}

TEST (KREmptyButton, CallsBackOnlyForAReleaseInside)
{
    KREmptyButton area;
    area.setSize (74, 74);
    // No callback set: the click has nothing to call (calling the empty one
    // would throw, which fails the test), and it is not kept for later.
    kittest::click (area, {10, 10});
    int clicks = 0;
    area.onClick = [&clicks] { ++clicks; };
    kittest::click (area, {10, 10});
    // A release at x 80 lies outside the 74-wide area, so it calls nothing.
    area.mouseUp (mouseAt (area, {80, 10}, {10, 10}));
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (kittest::paintedImage (area).getPixelAt (10, 10).getAlpha(), 0) << "paints nothing";
}

TEST (KRDrawableComponent, RecolouringReplacesOnlyBlack)
{
    KRDrawableComponent picture (twoColourSvg, sizeof (twoColourSvg) - 1);
    ASSERT_TRUE (picture.hasDrawable());
    bool self = true, children = true;
    // Both flags false: the picture lets clicks through to whatever lies below.
    picture.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    // The 20 x 10 picture scales by 2 to 40 x 20 and sits from y 10 to 30, so (10, 20) is on the
    // black half and (30, 20) on the red half.
    picture.setSize (40, 40); // the 2:1 picture is fitted into 40 x 20, centred
    picture.setColour (juce::Colour (0xfff0f0f0));
    const auto image = kittest::paintedImage (picture);
    EXPECT_EQ (image.getPixelAt (10, 20), juce::Colour (0xfff0f0f0));
    EXPECT_EQ (image.getPixelAt (30, 20), juce::Colour (0xffff0000));
    // (10, 5) is above the fitted picture, so it stays clear.
    EXPECT_EQ (image.getPixelAt (10, 5).getAlpha(), 0);

    KRDrawableComponent nothing ("not svg", 7);
    EXPECT_FALSE (nothing.hasDrawable());
    nothing.setSize (10, 10);
    // Text that is not SVG yields no drawable, and such a component paints nothing.
    EXPECT_TRUE (kittest::isClear (kittest::paintedImage (nothing)));
}
