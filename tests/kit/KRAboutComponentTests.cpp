#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "kit/KRAboutComponent.h"

TEST (KRAboutComponent, PanelAndCloseButtonAreCentred)
{
    KRAboutComponent about;
    about.setSize (1000, 600);
    // The numbers imply a 390 x 250 panel centred in 1000 x 600: (1000 - 390) / 2 = 305 and (600 -
    // 250) / 2 = 175.
    EXPECT_EQ (about.getPanelOrigin(), juce::Point<int> (305, 175));
    EXPECT_EQ (about.getCloseButton().getBounds(), juce::Rectangle<int> (671, 187, 12, 12));

    about.setSize (300, 200); // smaller than the panel: not clamped
    // The same centring in 300 x 200 gives (300 - 390) / 2 = -45 and (200 - 250) / 2 = -25.
    EXPECT_EQ (about.getPanelOrigin(), juce::Point<int> (-45, -25));
}

TEST (KRAboutComponent, ClicksOutsideTheInnerAreaClose)
{
    struct Case
    {
        juce::Point<int> panelPosition;
        bool closes;
    };
    // Positions relative to the panel: 12 to 377 across and 12 to 237 down keep it open, one pixel
    // beyond either end closes it, as does a point far outside the panel.
    for (const auto& c : {Case {{12, 12}, false}, Case {{377, 237}, false}, Case {{11, 12}, true}, Case {{378, 100}, true},
                          Case {{100, 238}, true}, Case {{-200, -100}, true}})
    {
        juce::Component editor;
        editor.setSize (1000, 600);
        KRAboutComponent about;
        editor.addAndMakeVisible (about);
        about.setBounds (editor.getLocalBounds());
        const auto at = (about.getPanelOrigin() + c.panelPosition).toFloat();
        kittest::click (about, at);
        EXPECT_EQ (about.getParentComponent() == nullptr, c.closes) << c.panelPosition.toString();

        // Shown again, it sits in the same place.
        editor.addAndMakeVisible (about);
        EXPECT_EQ (about.getPanelOrigin(), juce::Point<int> (305, 175));
    }
}

TEST (KRAboutComponent, CloseButtonClosesAndPaintDimsAndShowsThePanel)
{
    juce::Component editor;
    editor.setSize (1000, 600);
    KRAboutComponent about;
    editor.addAndMakeVisible (about);
    about.setBounds (editor.getLocalBounds());

    const auto image = kittest::paintedImage (about);
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0x70000000));
    EXPECT_EQ (image.getPixelAt (305 + 20, 175 + 200), juce::Colour (0xff3f3f3f));
    // The cross is drawn in its light grey.
    bool crossSeen = false;
    for (int y = 187; y < 199; ++y)
        crossSeen = crossSeen || image.getPixelAt (677, y).getBrightness() > 0.8f;
    EXPECT_TRUE (crossSeen);

    // getCloseButton gives a const reference; the click needs a mutable component.
    kittest::click (const_cast<KRDrawableButton&> (about.getCloseButton()), {6, 6});
    EXPECT_EQ (about.getParentComponent(), nullptr);
}

TEST (KRAboutComponent, CopyrightLine)
{
    // The year is an argument, so the line is checked for a fixed year rather than the current
    // one.
    EXPECT_EQ (KRAboutComponent::copyrightLine (2026),
               juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 2026 Korvane, GPL-3.0-or-later")));
}
