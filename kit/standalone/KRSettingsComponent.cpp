/*
 * Lays out the audio settings overlay: a dimmed backdrop, a rounded box centred in the component,
 * and inside it the title, the optional mute toggle, a scrolling view of the device selector and
 * the close button. The mute toggle shares its value with the holder's shouldMuteInput, and the
 * close button only forwards to onClose.
 */
#include "kit/standalone/KRSettingsComponent.h"

#include "kit/PXLookAndFeel.h"
#include "kit/standalone/KRStandalonePluginHolder.h"

#include <cmath>

KRSettingsComponent::KRSettingsComponent (KRStandalonePluginHolder& holder, int maxInputs, int maxOutputs)
    : owner (holder), deviceSelector (holder.getDeviceManager(), 0, maxInputs, 0, maxOutputs, true, false),
      titleLabel ({}, TRANS ("Audio Settings")), muteLabel ({}, TRANS ("Feedback Loop:")), closeButton (TRANS ("Close"))
{
    setOpaque (false);
    // Every control of the overlay, and the menus of its combo boxes.
    setLookAndFeel (&PXLookAndFeel::getInstance());

    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setFont (juce::Font (18.0f));
    addAndMakeVisible (titleLabel);

    if (owner.hasFeedbackPath())
    {
        muteToggle.setButtonText (TRANS ("Mute audio input"));
        // referTo makes the toggle and the holder's value share one source, so a change on either
        // side shows on the other.
        muteToggle.getToggleStateValue().referTo (owner.shouldMuteInput);
        muteLabel.attachToComponent (&muteToggle, true);
        addAndMakeVisible (muteToggle);
    }

    // The viewport does not own the selector, which is a member here; the destructor unhooks it
    // before the members are destroyed.
    viewport.setViewedComponent (&deviceSelector, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    closeButton.onClick = [this]
    {
        if (onClose != nullptr)
            onClose();
    };
    addAndMakeVisible (closeButton);
}

KRSettingsComponent::~KRSettingsComponent()
{
    viewport.setViewedComponent (nullptr, false);
    setLookAndFeel (nullptr);
}

juce::Rectangle<int> KRSettingsComponent::getBox() const
{
    return {(getWidth() - boxWidth) / 2, (getHeight() - boxHeight) / 2, boxWidth, boxHeight};
}

void KRSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x99000000));
    g.setColour (juce::Colour (0xff454545));
    g.fillRoundedRectangle (getBox().toFloat(), 12.0f);
}

void KRSettingsComponent::resized()
{
    const auto box = getBox();
    const auto x0 = box.getX(), y0 = box.getY();
    auto y = y0 + 32;
    // The space left in the 550 box below y0 + 32; advance never moves y past it, so remaining
    // never goes below 0.
    auto remaining = 518;

    const auto advance = [&] (int amount)
    {
        const auto step = juce::jmin (amount, remaining);
        y += step;
        remaining -= step;
    };

    titleLabel.setBounds (x0, y0 + 8, boxWidth, 24);

    if (owner.hasFeedbackPath())
    {
        // With the default item height 24 this is 22: y moves down 22 + 11 before the toggle and
        // 33 after it, leaving 518 - 66 = 452.
        const auto itemHeight = deviceSelector.getItemHeight() - 2;
        advance (itemHeight);
        advance (itemHeight / 2);

        // The attached label sits to the toggle's left, so the toggle starts past the label's
        // measured text width.
        const auto labelWidth = (int) std::ceil (muteLabel.getFont().getStringWidthFloat (muteLabel.getText()));
        muteToggle.setBounds (x0 + 32 + labelWidth, y, 386 - labelWidth, itemHeight);
        advance (itemHeight + itemHeight / 2);
    }

    viewport.setBounds (x0 + 32, y, 408, juce::jmax (0, remaining - 64));
    // The 3000 height is replaced when the selector's resized sets its own height; the viewport
    // scrolls over that.
    deviceSelector.setBounds (0, 0, (int) std::lround (0.95 * viewport.getWidth()), 3000);

    const auto m = juce::jmin (36, remaining);
    // With remaining 452, m is 36 and the button's top is y + 452 - 36 + (20 - 32) / 2 = y + 410,
    // below the viewport's end at y + 388.
    closeButton.setBounds (x0 + 156, y + remaining - m + (juce::jmax (0, m - 16) - 32) / 2, 128, 32);
}
