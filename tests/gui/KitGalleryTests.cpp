/*
 * Shows a panel-coloured gallery of the kit's small widgets in a real window and drives it with X
 * input. The first test checks that a blinking state button shows its mouse-over frame under the
 * pointer, that the vector toggle and a state button draw at 80 % while pressed and switch state
 * on release, and that the power button alternates between two states. The second shows an about
 * box over the gallery and checks that it stays open after a click on its panel and leaves its
 * parent after a click outside.
 */
#include <gtest/gtest.h>

#include "GuiHarness.h"
#include "kit/KRAboutComponent.h"
#include "kit/KRDrawableButton.h"
#include "kit/KRStateButton.h"
#include "kit/LevelMeter.h"
#include "kit/artwork/Icons.h"

namespace
{
// The small widgets of the kit on a panel-coloured surface, for real input
// and for people to look at.
struct Gallery : juce::Component
{
    Gallery()
    {
        // The widget positions below are fixed within this 600 by 400 surface, and the tests click
        // at the widgets' centres.
        setSize (600, 400);
        for (auto* c : std::initializer_list<juce::Component*> {&bypass, &power, &invert, &write, &lever, &selector, &lowType,
                                                                &meter, &reduction, &outputMeter})
            addAndMakeVisible (c);
        bypass.setBounds (30, 30, 55, 40);
        power.setBounds (110, 40, 18, 18);
        invert.setBounds (150, 37, 24, 24);
        write.setBounds (200, 27, 49, 46);
        lever.setBounds (280, 32, 32, 36);
        selector.setBounds (330, 32, 32, 36);
        lowType.setBounds (390, 38, 22, 22);
        meter.setBounds (30, 120, 30, 200);
        reduction.setBounds (80, 120, 22, 250);
        outputMeter.setBounds (130, 120, 100, 18);
        outputMeter.setVertical (false);

        bypass.blinksWhenOn = true;
        // Turned on and blinking, so the test sees alternating frames while the pointer is away.
        bypass.setState (1);
        bypass.startBlinking();
        write.setState (1);
        invert.setState (1);
        // invert begins at state 1, so a single click brings it back to 0.
        selector.setState (1);
        lowType.setColours (juce::Colour (0xfff0d389), juce::Colour (0xfff0d389));
        meter.setColumnGap (3.0f);
        for (int i = 0; i < 30; ++i)
        {
            meter.setLevels (0.5f, 0.9f, false, true);
            reduction.setLevels (-20.0f, -20.0f, false, false);
            outputMeter.setLevels (0.3f, 0.6f, false, true);
        }
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff34373c)); }

    KRStateButton bypass {4, AssetId::bypass}, power {4, AssetId::power}, invert {4, AssetId::invert}, write {4, AssetId::write},
        lever {4, AssetId::leverTwoWay}, selector {6, AssetId::leverThreeWay};
    KRDrawableButton lowType {iconPath (IconId::lowShelf), iconPath (IconId::bell)};
    LevelMeter meter {false}, reduction {true}, outputMeter {false};
};
} // namespace

TEST (KitGallery, HoverWinsOverBlinkingAndClicksToggle)
{
    Gallery gallery;
    gui::ShownWindow window (gallery);
    // Puts the pointer in a corner of the gallery, away from every widget, so that no widget is
    // under it.
    ASSERT_TRUE (gui::mouseMove (gui::screenPoint (gallery, {580, 380})));

    // Away from the mouse the bypass lamp blinks between frames 2 and 0 ...
    std::set<int> frames;
    const auto sample = [&]
    {
        frames.insert (gallery.bypass.getFrameIndex());
        return frames.size() >= 2;
    };
    EXPECT_TRUE (gui::waitFor ("the lamp to blink", sample));
    // Exactly the two blink frames, and no others, appear while the pointer is away.
    EXPECT_EQ (frames, (std::set<int> {0, 2}));
    gui::saveSnapshot (gallery, "kit-gallery");

    // ... and under it shows the mouse-over frame of its state.
    ASSERT_TRUE (gui::mouseMove (gui::screenCentre (gallery.bypass)));
    EXPECT_TRUE (gui::waitUntil ([&] { return gallery.bypass.isMouseOver(); }));
    // It keeps that frame over several blinking periods of the timers.
    for (int i = 0; i < 6; ++i)
    {
        // Six checks, each after five ticks of a 20 ms timer, so the frame is sampled repeatedly
        // while the blink timers keep running.
        gui::waitForTimerTicks (5);
        EXPECT_EQ (gallery.bypass.getFrameIndex(), 3);
    }

    // A real click flips the vector toggle; pressed, it is drawn at 80 %.
    ASSERT_TRUE (gui::mouseMove (gui::screenCentre (gallery.lowType)));
    ASSERT_TRUE (gui::mouseDown());
    // mouseDown returns once JUCE has taken the press in, so the pressed alpha can be read before
    // the release.
    EXPECT_EQ (gallery.lowType.getAlpha(), 0.8f);
    ASSERT_TRUE (gui::mouseUp());
    EXPECT_TRUE (gallery.lowType.getState());
    EXPECT_EQ (gallery.lowType.getAlpha(), 1.0f);

    // A state button is drawn at 80 % while pressed.
    const auto centreAlpha = [&]
    {
        auto& b = gallery.invert;
        // The alpha at the centre of a fresh snapshot: 255 when unpressed, and 0.8 × 255 ≈ 204
        // while pressed.
        return b.createComponentSnapshot (b.getLocalBounds()).getPixelAt (b.getWidth() / 2, b.getHeight() / 2).getAlpha();
    };
    EXPECT_EQ (centreAlpha(), 255);
    ASSERT_TRUE (gui::mouseMove (gui::screenCentre (gallery.invert)));
    ASSERT_TRUE (gui::mouseDown());
    EXPECT_NEAR (centreAlpha(), 204, 2);
    ASSERT_TRUE (gui::mouseUp());
    EXPECT_EQ (gallery.invert.getState(), 0);

    // The power button steps through its two states.
    ASSERT_TRUE (gui::click (gui::screenCentre (gallery.power)));
    EXPECT_EQ (gallery.power.getState(), 1);
    ASSERT_TRUE (gui::click (gui::screenCentre (gallery.power)));
    EXPECT_EQ (gallery.power.getState(), 0);
}

TEST (KitGallery, AboutBoxClosesOnAClickOutsideItsPanel)
{
    Gallery gallery;
    KRAboutComponent about;
    gallery.addAndMakeVisible (about);
    about.setBounds (gallery.getLocalBounds());
    gui::ShownWindow window (gallery);
    gui::saveSnapshot (gallery, "about-box");

    const auto origin = about.getPanelOrigin();
    ASSERT_TRUE (gui::click (gui::screenPoint (about, origin + juce::Point<int> (100, 100))));
    // A point 100 pixels right of and below the panel's origin lies on the panel.
    EXPECT_EQ (about.getParentComponent(), &gallery) << "a click on the panel keeps it open";
    ASSERT_TRUE (gui::click (gui::screenPoint (about, origin + juce::Point<int> (100, 245))));
    // The point 245 pixels down lies outside the panel, and the about box removes itself from its
    // parent.
    EXPECT_EQ (about.getParentComponent(), nullptr);
}
