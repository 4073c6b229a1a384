/*
 * Builds the device-type box only when the manager offers more than one type, and keeps one
 * AudioDeviceSettingsPanel for the current type. It rebuilds that panel whenever the manager's
 * current type name differs from the one the panel was made for. Change notices from the device
 * manager, the one-shot timer and a pick in the type box all lead to updateAllControls, which ends
 * in resized. resized stacks the type box and panel in the control column, then sets the
 * selector's own height to the bottom of that stack plus one item height.
 */
#include "kit/standalone/KRDeviceSelector.h"

KRDeviceSelector::KRDeviceSelector (juce::AudioDeviceManager& dm, int minInputs, int maxInputs, int minOutputs, int maxOutputs,
                                    bool stereoPairs, bool hideAdvanced)
    : deviceManager (dm), minOutputChannels (minOutputs), maxOutputChannels (maxOutputs), minInputChannels (minInputs),
      maxInputChannels (maxInputs), showChannelsAsStereoPairs (stereoPairs), hideAdvancedOptionsWithButton (hideAdvanced)
{
    const auto& types = deviceManager.getAvailableDeviceTypes();

    if (types.size() > 1)
    {
        deviceTypeDropDown = std::make_unique<KRComboBox>();
        for (int i = 0; i < types.size(); ++i)
            deviceTypeDropDown->addItem (types.getUnchecked (i)->getTypeName(), i + 1);
        deviceTypeDropDown->setTextWhenNothingSelected (AudioDeviceSettingsPanel::getNoDeviceText());
        deviceTypeDropDown->onChange = [this] { updateDeviceType(); };
        addAndMakeVisible (*deviceTypeDropDown);

        deviceTypeDropDownLabel = std::make_unique<juce::Label> (juce::String(), TRANS ("Audio device type:"));
        deviceTypeDropDownLabel->setJustificationType (juce::Justification::centredRight);
        deviceTypeDropDownLabel->attachToComponent (deviceTypeDropDown.get(), true);
    }

    deviceManager.addChangeListener (this);
    updateAllControls();
}

KRDeviceSelector::~KRDeviceSelector() { deviceManager.removeChangeListener (this); }

void KRDeviceSelector::setItemHeight (int newItemHeight)
{
    itemHeight = newItemHeight;
    resized();
}

void KRDeviceSelector::resized()
{
    const auto column = getControlColumn();
    // The 3000 height is only room to cut rows from; the real height is taken from r.getY() at the
    // end.
    juce::Rectangle<int> r (column.getStart(), 15, column.getLength(), 3000);
    // With the default item height of 24, space is 6: the type box takes 24 rows and 18 more below
    // it.
    const auto space = itemHeight / 4;

    if (deviceTypeDropDown != nullptr)
    {
        deviceTypeDropDown->setBounds (r.removeFromTop (itemHeight));
        r.removeFromTop (space * 3);
    }

    if (settingsPanel != nullptr)
    {
        // The panel works out its own height from its width.
        settingsPanel->setBounds (0, r.getY(), getWidth(), settingsPanel->getHeight());
        // setBounds lays the panel out only when its size changes, so resized is called here in
        // any case; the height read after it is the one the panel set for itself.
        settingsPanel->resized();
        r.removeFromTop (settingsPanel->getHeight() + space);
    }

    r.removeFromTop (itemHeight);
    // Example with no type box, panel height 300 and item height 24: r starts at 15, the panel
    // moves it to 321, the trailing row to 345, and the selector becomes 345 high.
    setSize (getWidth(), r.getY());
}

void KRDeviceSelector::updateDeviceType()
{
    // Ids are type indexes plus one, so nothing selected gives index -1, and the array's
    // operator[] returns null for it, which changes nothing.
    if (auto* type = deviceManager.getAvailableDeviceTypes()[deviceTypeDropDown->getSelectedId() - 1])
    {
        // Dropping the panel here makes updateAllControls build a fresh one even when
        // settingsPanelType still matches.
        settingsPanel.reset();
        deviceManager.setCurrentAudioDeviceType (type->getTypeName(), true);
        updateAllControls(); // the type may not have changed, and then no change notice comes
    }
}

void KRDeviceSelector::changeListenerCallback (juce::ChangeBroadcaster*) { updateAllControls(); }

void KRDeviceSelector::timerCallback()
{
    // Stopped first, so each start of the timer gives a single refresh.
    stopTimer();
    updateAllControls();
}

void KRDeviceSelector::updateAllControls()
{
    const auto currentType = deviceManager.getCurrentAudioDeviceType();

    if (deviceTypeDropDown != nullptr)
        deviceTypeDropDown->setText (currentType, juce::dontSendNotification);

    // A panel serves one device type; a new current type name means a new panel.
    if (settingsPanel == nullptr || settingsPanelType != currentType)
    {
        settingsPanelType = currentType;
        settingsPanel.reset();

        // Without a type box there is only one type, at index 0; otherwise the id selected by the
        // setText above picks the index.
        const auto typeIndex = deviceTypeDropDown == nullptr ? 0 : deviceTypeDropDown->getSelectedId() - 1;
        if (auto* type = deviceManager.getAvailableDeviceTypes()[typeIndex])
        {
            AudioDeviceSetupDetails details;
            details.manager = &deviceManager;
            details.minNumInputChannels = minInputChannels;
            details.maxNumInputChannels = maxInputChannels;
            details.minNumOutputChannels = minOutputChannels;
            details.maxNumOutputChannels = maxOutputChannels;
            details.useStereoPairs = showChannelsAsStereoPairs;

            settingsPanel = std::make_unique<AudioDeviceSettingsPanel> (*type, details, hideAdvancedOptionsWithButton);
            addAndMakeVisible (*settingsPanel);
            // The panel takes the selector's width and keeps its own height, which its resized
            // settles later.
            settingsPanel->setSize (getWidth(), settingsPanel->getHeight());
            settingsPanel->updateAllControls();
        }
    }

    resized();
}
