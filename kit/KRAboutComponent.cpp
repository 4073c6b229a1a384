/*
 * Shows the about panel centred over its own bounds and removes itself from its parent when
 * dismissed. The panel geometry comes from getPanelOrigin, so paint, resized and mouseUp all stay
 * aligned.
 */
#include "kit/KRAboutComponent.h"

#include "kit/PXFont.h"
#include "kit/artwork/Artwork.h"
#include "kit/artwork/Icons.h"

namespace
{
constexpr juce::uint32 crossColour = 0xffe0e0e0;
} // namespace

// One icon serves both button states, and both take the same light colour.
KRAboutComponent::KRAboutComponent() : closeButton (iconPath (IconId::closeCross), iconPath (IconId::closeCross))
{
    addAndMakeVisible (closeButton);
    closeButton.setColours (juce::Colour (crossColour), juce::Colour (crossColour));
    closeButton.onClick = [this] { close(); };
    setAlwaysOnTop (true);
}

void KRAboutComponent::close()
{
    // This only detaches the overlay and does not delete it, so the owner keeps ownership and can
    // add it again.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

juce::Point<int> KRAboutComponent::getPanelOrigin() const
{
    // An 800 by 600 overlay gives (205, 175).
    return {(getWidth() - panelWidth) / 2, (getHeight() - panelHeight) / 2};
}

juce::String KRAboutComponent::copyrightLine (int year)
{
    return juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 ")) + juce::String (year) + " Korvane, GPL-3.0-or-later";
}

void KRAboutComponent::paint (juce::Graphics& g)
{
    const auto o = getPanelOrigin();
    // Dims everything behind the panel before drawing it.
    g.fillAll (juce::Colour (0x70000000));
    g.setColour (juce::Colour (0xff3f3f3f));
    g.fillRoundedRectangle ((float) o.x, (float) o.y, (float) panelWidth, (float) panelHeight, 4.0f);

    g.drawImage (getArtwork (AssetId::logo), juce::Rectangle<float> ((float) o.x + 48, (float) o.y + 48, 96, 96));

    g.setColour (juce::Colour (0xfff0f0f0));
    g.setFont (pxFont (32.0f, true));
    g.drawText (juce::String (JucePlugin_Name).toUpperCase(), o.x + 144, o.y + 64, 198, 32, juce::Justification::centred, true);
    g.setFont (pxFont (24.0f));
    g.drawText ("v" + juce::String (JucePlugin_VersionString), o.x + 144, o.y + 106, 198, 24, juce::Justification::centred, true);
    g.setFont (pxFont (12.0f));
    // Uses the current year at each paint, not a fixed one.
    g.drawText (copyrightLine (juce::Time::getCurrentTime().getYear()), o.x + 48, o.y + 186, 294, 16,
                juce::Justification::centred, true);
}

void KRAboutComponent::resized()
{
    const auto o = getPanelOrigin();
    // 366 + 12 ends 12 pixels inside the panel's right edge.
    closeButton.setBounds (o.x + 366, o.y + 12, 12, 12);
}

void KRAboutComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto o = getPanelOrigin();
    const auto inner = juce::Rectangle<int> (o.x + 12, o.y + 12, panelWidth - 24, panelHeight - 24);
    // A click on the panel's 12-pixel margin closes it too, and so does any click outside the
    // panel.
    if (!inner.contains (e.getPosition()))
        close();
}
