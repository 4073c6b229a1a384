/*
 * Builds and lays out the settings for one audio device type, together with an input level meter
 * and a tick-list of channels. Controls are created lazily. updateAllControls runs on every change
 * message from the device manager and rebuilds the device boxes, channel lists, rate and buffer
 * boxes and buttons from the manager's current device. resized then stacks them in the right-hand
 * column and sets the panel's height to fit. User edits go through updateConfig or flipEnablement,
 * which copy the manager's current setup, change one part and pass it back with
 * setAudioDeviceSetup. Device-box item ids are the device index plus one, and -1 stands for no
 * device.
 */
#include "kit/standalone/AudioDeviceSettingsPanel.h"

#include "kit/standalone/KRDeviceSelector.h"

#include <cmath>

//==============================================================================
SimpleDeviceManagerInputLevelMeter::SimpleDeviceManagerInputLevelMeter (juce::AudioDeviceManager& manager)
    : levelGetter (manager.getInputLevelGetter())
{
    // Polls twenty times a second; the level itself is read from the manager's shared input level
    // getter.
    startTimerHz (20);
}

void SimpleDeviceManagerInputLevelMeter::timerCallback()
{
    // While hidden, the meter stores zero and does not repaint, so the first poll after it shows
    // again compares the new reading against zero.
    if (!isShowing())
    {
        level = 0.0f;
        return;
    }

    const auto newLevel = (float) levelGetter->getCurrentLevel();
    // Repaints only when the level moves by more than 0.005. For example, 0.300 to 0.304 is
    // skipped, but 0.300 to 0.306 repaints.
    if (std::abs (level - newLevel) > 0.005f)
    {
        level = newLevel;
        repaint();
    }
}

// For example, a level of 0.001 draws as 0.1 and 0.125 draws as 0.5.
void SimpleDeviceManagerInputLevelMeter::paint (juce::Graphics& g)
{
    // The cube root lifts quiet levels into view.
    getLookAndFeel().drawLevelMeter (g, getWidth(), getHeight(), std::cbrt (level));
}

//==============================================================================
AudioDeviceSettingsPanel::ChannelSelectorListBox::ChannelSelectorListBox (const AudioDeviceSetupDetails& setupDetails,
                                                                          BoxType boxType, const juce::String& noItemsText)
    : juce::ListBox ({}, nullptr), setup (setupDetails), type (boxType), noItemsMessage (noItemsText)
{
    refresh();
    // The box is its own model, so getNumRows and paintListBoxItem below answer for it.
    setModel (this);
    setOutlineThickness (1);
}

// Rebuilds the row names from the manager's current device. With no device the list stays empty,
// and paint then shows the no-items message.
void AudioDeviceSettingsPanel::ChannelSelectorListBox::refresh()
{
    items.clear();

    if (auto* device = setup.manager->getCurrentAudioDevice())
    {
        items = type == audioInputType ? device->getInputChannelNames() : device->getOutputChannelNames();

        // In pair mode each row names two adjacent channels, and an odd last channel gets a row of
        // its own. For example, five names give three rows: 1+2, 3+4 and 5.
        if (setup.useStereoPairs)
        {
            juce::StringArray pairs;
            for (int i = 0; i < items.size(); i += 2)
                pairs.add (i + 1 < items.size() ? getNameForChannelPair (items[i], items[i + 1]) : items[i].trim());
            items = pairs;
        }
    }

    updateContent();
    repaint();
}

// Shows every row, but never fewer than two and no more than fit in maxHeight, plus the outline on
// both sides. For example, with row height 22, maxHeight 100 and 7 items: 100 / 22 = 4 rows, so 88
// + 2 = 90. A single item still gets two rows' height.
int AudioDeviceSettingsPanel::ChannelSelectorListBox::getBestHeight (int maxHeight)
{
    const auto rows = juce::jlimit (2, juce::jmax (2, maxHeight / getRowHeight()), getNumRows());
    return getRowHeight() * rows + getOutlineThickness() * 2;
}

int AudioDeviceSettingsPanel::ChannelSelectorListBox::getNumRows() { return items.size(); }

// Reads the manager's live setup rather than any cached state. A pair row counts as enabled when
// either of its two channels is on.
bool AudioDeviceSettingsPanel::ChannelSelectorListBox::isRowEnabled (int row) const
{
    const auto config = setup.manager->getAudioDeviceSetup();
    const auto& channels = type == audioInputType ? config.inputChannels : config.outputChannels;
    return setup.useStereoPairs ? (channels[row * 2] || channels[row * 2 + 1]) : channels[row];
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    // Rows past the item list draw nothing.
    if (!juce::isPositiveAndBelow (row, items.size()))
        return;

    g.fillAll (findColour (juce::ListBox::backgroundColourId));

    const auto enabled = isRowEnabled (row);
    // The tick box ends at getTickX, and the text starts 5 pixels to the right of it.
    const auto x = getTickX();
    // The tick is three quarters of the row height and is centred vertically.
    const auto tickW = (float) height * 0.75f;
    getLookAndFeel().drawTickBox (g, *this, (float) x - tickW, ((float) height - tickW) * 0.5f, tickW, tickW, enabled, true, true,
                                  false);

    juce::AttributedString text (items[row]);
    // Channels that are off draw their names at 60% opacity.
    text.setColour (findColour (juce::ListBox::textColourId, true).withMultipliedAlpha (enabled ? 1.0f : 0.6f));
    text.setFont ((float) height * 0.6f);
    text.setJustification (juce::Justification::centredLeft);
    text.setWordWrap (juce::AttributedString::WordWrap::none);

    juce::TextLayout layout;
    // Word wrap is off, so a long name is laid out on one line in the width right of the tick.
    layout.createLayout (text, (float) (width - x - 5));
    layout.draw (g, juce::Rectangle<int> (x + 5, 0, width - x - 5, height).toFloat());
}

// A single click only selects the row unless it lands left of the tick's right edge. A double
// click or the return key toggles the row from anywhere.
void AudioDeviceSettingsPanel::ChannelSelectorListBox::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    selectRow (row);
    if (e.x < getTickX())
        flipEnablement (row);
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    flipEnablement (row);
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::returnKeyPressed (int row) { flipEnablement (row); }

void AudioDeviceSettingsPanel::ChannelSelectorListBox::paint (juce::Graphics& g)
{
    juce::ListBox::paint (g);

    // An empty list, meaning the current device has no channels of this kind, prints the message
    // in the top half of the box.
    if (items.isEmpty())
    {
        g.setColour (juce::Colours::grey);
        g.setFont (0.5f * (float) getRowHeight());
        g.drawText (noItemsMessage, 0, 0, getWidth(), getHeight() / 2, juce::Justification::centred, true);
    }
}

juce::String AudioDeviceSettingsPanel::ChannelSelectorListBox::getNameForChannelPair (const juce::String& name1,
                                                                                      const juce::String& name2)
{
    // The second name loses the longest common start that ends at a space, so
    // "input 11" and "input 12" read "input 11 + 12", never "input 11 + 2".
    juce::String commonBit;
    // For each prefix length j, the last one that still matches is kept. j stops before name1's
    // full length, so a whole name is never taken as the common part. For example, "Out 1" and
    // "Out 2" keep "Out ", which already ends at a space, giving "Out 1 + 2".
    for (int j = 0; j < name1.length(); ++j)
        if (name1.substring (0, j).equalsIgnoreCase (name2.substring (0, j)))
            commonBit = name1.substring (0, j);

    while (commonBit.isNotEmpty() && !juce::CharacterFunctions::isWhitespace (commonBit.getLastCharacter()))
        commonBit = commonBit.dropLastCharacters (1);

    return name1.trim() + " + " + name2.substring (commonBit.length()).trim();
}

// Keeps the count of set bits between minNumber and maxNumber. Clearing a bit is refused when it
// would go to or below minNumber. Setting a bit when already at maxNumber first clears another
// bit: the lowest set bit if index lies above it, otherwise the highest. For example, with bits
// {1, 3} and a max of 2, setting 5 gives {3, 5} and setting 0 gives {0, 1}.
void AudioDeviceSettingsPanel::ChannelSelectorListBox::flipBit (juce::BigInteger& chans, int index, int minNumber, int maxNumber)
{
    const auto numActive = chans.countNumberOfSetBits();

    if (chans[index])
    {
        if (numActive > minNumber)
            chans.setBit (index, false);
        return;
    }

    if (numActive >= maxNumber)
    {
        const auto firstActive = chans.findNextSetBit (0);
        chans.clearBit (index > firstActive ? firstActive : chans.getHighestBit());
    }
    chans.setBit (index, true);
}

// Toggles a row in a copy of the manager's setup. Any edit makes that direction stop using its
// default channels, so the explicit mask is what gets applied.
void AudioDeviceSettingsPanel::ChannelSelectorListBox::flipEnablement (int row)
{
    if (!juce::isPositiveAndBelow (row, items.size()))
        return;

    auto config = setup.manager->getAudioDeviceSetup();
    const bool isInput = type == audioInputType;
    auto& channels = isInput ? config.inputChannels : config.outputChannels;
    (isInput ? config.useDefaultInputChannels : config.useDefaultOutputChannels) = false;
    const auto minNumber = isInput ? setup.minNumInputChannels : setup.minNumOutputChannels;
    const auto maxNumber = isInput ? setup.maxNumInputChannels : setup.maxNumOutputChannels;

    // In pair mode the mask for the first 256 channels is squeezed to one bit per pair, flipped
    // with halved limits, then each pair bit is spread back onto both of its channels. For
    // example, a min of 1 and a max of 3 channels become pair limits of 0 and 1.
    if (setup.useStereoPairs)
    {
        juce::BigInteger pairs;
        for (int i = 0; i < 256; i += 2)
            pairs.setBit (i / 2, channels[i] || channels[i + 1]);

        flipBit (pairs, row, minNumber / 2, maxNumber / 2);

        for (int i = 0; i < 256; ++i)
            channels.setBit (i, pairs[i / 2]);
    }
    else
    {
        flipBit (channels, row, minNumber, maxNumber);
    }

    setup.manager->setAudioDeviceSetup (config, true);
}

//==============================================================================
AudioDeviceSettingsPanel::AudioDeviceSettingsPanel (juce::AudioIODeviceType& t, const AudioDeviceSetupDetails& s,
                                                    bool hideAdvancedOptionsWithButton)
    : type (t), setup (s)
{
    // Only with this flag do the sample rate, buffer size and device-panel controls start hidden
    // behind a toggle button. Without it, resized treats them as always visible.
    if (hideAdvancedOptionsWithButton)
    {
        showAdvancedSettingsButton = std::make_unique<KRTextButton> (TRANS ("Show advanced settings..."));
        showAdvancedSettingsButton->setClickingTogglesState (true);
        showAdvancedSettingsButton->onClick = [this] { toggleAdvancedSettings(); };
        addAndMakeVisible (*showAdvancedSettingsButton);
    }

    // The device names that addNamesToDeviceBox reads from this type come from this scan.
    type.scanForDevices();
    // Every change message from the manager rebuilds the controls through changeListenerCallback.
    // The destructor removes the listener again.
    setup.manager->addChangeListener (this);
}

AudioDeviceSettingsPanel::~AudioDeviceSettingsPanel() { setup.manager->removeChangeListener (this); }

// The controls take 70% of the width, starting at 30%, and their attached labels sit in the left
// 30%. For example, a width of 400 gives a column starting at 120 that is 280 wide.
juce::Range<int> AudioDeviceSettingsPanel::getControlColumn (int width)
{
    const auto start = (int) std::lround (0.3 * width);
    return juce::Range<int>::withStartAndLength (start, (int) std::lround (0.7 * width));
}

juce::String AudioDeviceSettingsPanel::getNoDeviceText() { return "<< " + TRANS ("none") + " >>"; }

// Row height follows an enclosing KRDeviceSelector when there is one, and otherwise uses the
// selector's default.
int AudioDeviceSettingsPanel::getItemHeight() const
{
    if (auto* selector = findParentComponentOfClass<KRDeviceSelector>())
        return selector->getItemHeight();
    return KRDeviceSelector::defaultItemHeight;
}

// Stacks the existing controls top to bottom in the column, each h tall with h/4 gaps. r starts
// 3000 tall, so nothing is clipped. The panel's height is then set to where the stack ended, so it
// grows and shrinks with the controls present. For example, h = 24 gives 6-pixel gaps.
void AudioDeviceSettingsPanel::resized()
{
    const auto column = getControlColumn (getWidth());
    juce::Rectangle<int> r (column.getStart(), 0, column.getLength(), 3000);

    const int maxListBoxHeight = 100;
    const int h = getItemHeight();
    const int space = h / 4;

    if (outputDeviceDropDown != nullptr)
    {
        auto row = r.removeFromTop (h);
        if (testButton != nullptr)
        {
            // The test button is sized to its text first, because the input meter in the next row
            // copies its width.
            testButton->changeWidthToFitText (h);
            testButton->setBounds (row.removeFromRight (testButton->getWidth()));
            row.removeFromRight (space);
        }
        outputDeviceDropDown->setBounds (row);
        r.removeFromTop (space);
    }

    if (inputDeviceDropDown != nullptr)
    {
        auto row = r.removeFromTop (h);
        // Without a test button, the meter takes one sixth of the row.
        inputLevelMeter->setBounds (row.removeFromRight (testButton != nullptr ? testButton->getWidth() : row.getWidth() / 6));
        row.removeFromRight (space);
        inputDeviceDropDown->setBounds (row);
        r.removeFromTop (space);
    }

    // The channel labels are attached to the left of their lists and follow them.
    for (auto* list : {outputChanList.get(), inputChanList.get()})
    {
        if (list == nullptr)
            continue;
        // Channel rows are never taller than 22 pixels, even when the item height is larger.
        list->setRowHeight (juce::jmin (22, h));
        list->setBounds (r.removeFromTop (list->getBestHeight (maxListBoxHeight)));
        r.removeFromTop (space);
    }

    r.removeFromTop (space * 2);

    // The toggle is placed only when both advanced boxes exist; otherwise it keeps its old bounds.
    if (showAdvancedSettingsButton != nullptr && sampleRateDropDown != nullptr && bufferSizeDropDown != nullptr)
    {
        showAdvancedSettingsButton->setBounds (r.removeFromTop (h));
        r.removeFromTop (space);
        showAdvancedSettingsButton->changeWidthToFitText();
    }

    // Hidden advanced boxes take no vertical space.
    const auto advancedVisible = showAdvancedSettingsButton == nullptr || showAdvancedSettingsButton->getToggleState();

    for (auto* box : {sampleRateDropDown.get(), bufferSizeDropDown.get()})
    {
        if (box == nullptr)
            continue;
        box->setVisible (advancedVisible);
        if (advancedVisible)
        {
            box->setBounds (r.removeFromTop (h));
            r.removeFromTop (space);
        }
    }

    r.removeFromTop (space);

    // The device-panel and reset buttons share one row, placed left to right at their text widths,
    // and hide with the advanced settings.
    if (showUIButton != nullptr || resetDeviceButton != nullptr)
    {
        auto buttons = r.removeFromTop (h);
        for (auto* button : {showUIButton.get(), resetDeviceButton.get()})
        {
            if (button == nullptr)
                continue;
            button->setVisible (advancedVisible);
            button->changeWidthToFitText (h);
            button->setBounds (buttons.removeFromLeft (button->getWidth()));
            buttons.removeFromLeft (space);
        }
        r.removeFromTop (space);
    }

    setSize (getWidth(), r.getY());
}

// Only one branch runs, and a device change takes priority over rate or buffer changes. A device
// box whose id is below zero, the "none" item, sets an empty device name. For a type without
// separate inputs and outputs, the input name copies the output name. The side that changed goes
// back to its default channels. Afterwards the boxes are reset to whatever device the manager
// actually has open, which may differ when opening fails.
void AudioDeviceSettingsPanel::updateConfig (bool updateOutputDevice, bool updateInputDevice, bool updateSampleRate,
                                             bool updateBufferSize)
{
    auto config = setup.manager->getAudioDeviceSetup();
    juce::String error;

    if (updateOutputDevice || updateInputDevice)
    {
        if (outputDeviceDropDown != nullptr)
            config.outputDeviceName =
                outputDeviceDropDown->getSelectedId() < 0 ? juce::String() : outputDeviceDropDown->getText();

        if (inputDeviceDropDown != nullptr)
            config.inputDeviceName = inputDeviceDropDown->getSelectedId() < 0 ? juce::String() : inputDeviceDropDown->getText();

        if (!type.hasSeparateInputsAndOutputs())
            config.inputDeviceName = config.outputDeviceName;

        if (updateInputDevice)
            config.useDefaultInputChannels = true;
        else
            config.useDefaultOutputChannels = true;

        error = setup.manager->setAudioDeviceSetup (config, true);

        showCorrectDeviceName (inputDeviceDropDown.get(), true);
        showCorrectDeviceName (outputDeviceDropDown.get(), false);
        updateControlPanelButton();
        resized();
    }
    else if (updateSampleRate && sampleRateDropDown->getSelectedId() > 0)
    {
        config.sampleRate = sampleRateDropDown->getSelectedId();
        error = setup.manager->setAudioDeviceSetup (config, true);
    }
    else if (updateBufferSize && bufferSizeDropDown->getSelectedId() > 0)
    {
        config.bufferSize = bufferSizeDropDown->getSelectedId();
        error = setup.manager->setAudioDeviceSetup (config, true);
    }

    // Errors go to onDeviceError when it is set, and otherwise to an asynchronous alert box.
    if (error.isEmpty())
        return;

    const auto title = TRANS ("Error when trying to open audio device!");
    if (onDeviceError != nullptr)
        onDeviceError (title, error);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, error);
}

void AudioDeviceSettingsPanel::showDeviceUIPanel()
{
    auto* device = setup.manager->getCurrentAudioDevice();
    if (device == nullptr)
        return;

    // The driver's panel may block; a modal stand-in keeps our windows quiet.
    bool changed = false;
    {
        juce::Component modalWindow;
        modalWindow.setOpaque (true);
        modalWindow.addToDesktop (0);
        modalWindow.enterModalState();
        changed = device->showControlPanel();
    }

    // When the driver reports a change, the device is reopened and this panel's window is brought
    // back to the front.
    if (changed)
    {
        resetDevice();
        getTopLevelComponent()->toFront (true);
    }
}

void AudioDeviceSettingsPanel::resetDevice()
{
    // Closing and then restarting reopens the last device through the manager.
    setup.manager->closeAudioDevice();
    setup.manager->restartLastAudioDevice();
}

void AudioDeviceSettingsPanel::toggleAdvancedSettings()
{
    // Clicking has already flipped the toggle state, so the label offers the opposite action.
    showAdvancedSettingsButton->setButtonText ((showAdvancedSettingsButton->getToggleState() ? "Hide " : "Show ") +
                                               juce::String ("advanced settings..."));
    resized();
}

// Rebuilds everything from the current device. With no device, every channel, rate and buffer
// control and label is destroyed, and both device boxes show nothing selected.
// sendLookAndFeelChange restyles any newly created children. After resized, the height is set
// again to the lowest child plus 4 pixels.
void AudioDeviceSettingsPanel::updateAllControls()
{
    updateOutputsComboBox();
    updateInputsComboBox();
    updateControlPanelButton();
    updateResetButton();

    if (auto* device = setup.manager->getCurrentAudioDevice())
    {
        updateChannelLists (*device);
        updateSampleRateComboBox (*device);
        updateBufferSizeComboBox (*device);
    }
    else
    {
        inputChanLabel.reset();
        outputChanLabel.reset();
        sampleRateLabel.reset();
        bufferSizeLabel.reset();
        inputChanList.reset();
        outputChanList.reset();
        sampleRateDropDown.reset();
        bufferSizeDropDown.reset();

        for (auto* box : {outputDeviceDropDown.get(), inputDeviceDropDown.get()})
            if (box != nullptr)
                box->setSelectedId (-1, juce::dontSendNotification);
    }

    sendLookAndFeelChange();
    resized();
    setSize (getWidth(), getLowestY() + 4);
}

void AudioDeviceSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*) { updateAllControls(); }

void AudioDeviceSettingsPanel::updateChannelLists (juce::AudioIODevice& device)
{
    const auto updateList = [this] (std::unique_ptr<ChannelSelectorListBox>& list, std::unique_ptr<juce::Label>& label,
                                    bool isInput, int numDeviceChannels)
    {
        const auto minNumber = isInput ? setup.minNumInputChannels : setup.minNumOutputChannels;
        const auto maxNumber = isInput ? setup.maxNumInputChannels : setup.maxNumOutputChannels;

        // A device without channels of this kind still shows its list, which
        // then says that it found none.
        if (maxNumber <= 0 || (numDeviceChannels > 0 && minNumber >= numDeviceChannels))
        {
            // For example, a minimum of 2 on a device with 2 channels removes the list, as does a
            // maximum of 0.
            label.reset();
            list.reset();
            return;
        }

        if (list == nullptr)
        {
            // The list and its label are created together, with the label attached to the list's
            // left and right-aligned against it.
            list = std::make_unique<ChannelSelectorListBox> (
                setup, isInput ? ChannelSelectorListBox::audioInputType : ChannelSelectorListBox::audioOutputType,
                isInput ? TRANS ("(no audio input channels found)") : TRANS ("(no audio output channels found)"));
            addAndMakeVisible (*list);
            label =
                std::make_unique<juce::Label> (juce::String(), isInput ? TRANS ("Input channels:") : TRANS ("Output channels:"));
            label->setJustificationType (juce::Justification::centredRight);
            label->attachToComponent (list.get(), true);
        }
        // An existing list reloads its names on every update, picking up a new device's channels.
        list->refresh();
    };

    updateList (outputChanList, outputChanLabel, false, device.getOutputChannelNames().size());
    updateList (inputChanList, inputChanLabel, true, device.getInputChannelNames().size());
}

void AudioDeviceSettingsPanel::updateOutputsComboBox()
{
    // An output box exists when outputs are allowed, or always for types that have one combined
    // device, in which case it is labelled "Device:".
    if (setup.maxNumOutputChannels > 0 || !type.hasSeparateInputsAndOutputs())
    {
        if (outputDeviceDropDown == nullptr)
        {
            outputDeviceDropDown = std::make_unique<KRComboBox>();
            outputDeviceDropDown->onChange = [this] { updateConfig (true, false, false, false); };
            addAndMakeVisible (*outputDeviceDropDown);

            outputDeviceLabel = std::make_unique<juce::Label> (
                juce::String(), type.hasSeparateInputsAndOutputs() ? TRANS ("Output:") : TRANS ("Device:"));
            outputDeviceLabel->attachToComponent (outputDeviceDropDown.get(), true);

            // The test button exists only when output channels are allowed, and it plays the
            // manager's test sound.
            if (setup.maxNumOutputChannels > 0)
            {
                testButton = std::make_unique<KRTextButton> (TRANS ("Test"), TRANS ("Plays a test tone"));
                testButton->onClick = [this] { setup.manager->playTestSound(); };
                addAndMakeVisible (*testButton);
            }
        }

        // The box is refilled on every update and left on "none"; showCorrectDeviceName then
        // selects the open device.
        addNamesToDeviceBox (*outputDeviceDropDown, false);
    }

    showCorrectDeviceName (outputDeviceDropDown.get(), false);
}

void AudioDeviceSettingsPanel::updateInputsComboBox()
{
    // The input box exists only for types with separate inputs and outputs, and the level meter is
    // created with it.
    if (setup.maxNumInputChannels > 0 && type.hasSeparateInputsAndOutputs())
    {
        if (inputDeviceDropDown == nullptr)
        {
            inputDeviceDropDown = std::make_unique<KRComboBox>();
            inputDeviceDropDown->onChange = [this] { updateConfig (false, true, false, false); };
            addAndMakeVisible (*inputDeviceDropDown);

            inputDeviceLabel = std::make_unique<juce::Label> (juce::String(), TRANS ("Input:"));
            inputDeviceLabel->attachToComponent (inputDeviceDropDown.get(), true);

            inputLevelMeter = std::make_unique<SimpleDeviceManagerInputLevelMeter> (*setup.manager);
            addAndMakeVisible (*inputLevelMeter);
        }

        addNamesToDeviceBox (*inputDeviceDropDown, true);
    }

    showCorrectDeviceName (inputDeviceDropDown.get(), true);
}

void AudioDeviceSettingsPanel::updateSampleRateComboBox (juce::AudioIODevice& device)
{
    if (sampleRateDropDown == nullptr)
    {
        sampleRateDropDown = std::make_unique<KRComboBox>();
        addAndMakeVisible (*sampleRateDropDown);
        sampleRateLabel = std::make_unique<juce::Label> (juce::String(), TRANS ("Sample rate:"));
        sampleRateLabel->attachToComponent (sampleRateDropDown.get(), true);
    }
    else
    {
        sampleRateDropDown->clear();
        // The old handler is dropped while the items are rebuilt, and the new one is attached only
        // after the current rate is shown without notification.
        sampleRateDropDown->onChange = nullptr;
    }

    const auto rateText = [] (int rate) { return juce::String (rate) + " Hz"; };

    for (auto rate : device.getAvailableSampleRates())
        sampleRateDropDown->addItem (rateText (juce::roundToInt (rate)), juce::roundToInt (rate));

    sampleRateDropDown->setText (rateText (juce::roundToInt (device.getCurrentSampleRate())), juce::dontSendNotification);
    sampleRateDropDown->onChange = [this] { updateConfig (false, false, true, false); };
}

void AudioDeviceSettingsPanel::updateBufferSizeComboBox (juce::AudioIODevice& device)
{
    if (bufferSizeDropDown == nullptr)
    {
        bufferSizeDropDown = std::make_unique<KRComboBox>();
        addAndMakeVisible (*bufferSizeDropDown);
        bufferSizeLabel = std::make_unique<juce::Label> (juce::String(), TRANS ("Buffer size:"));
        bufferSizeLabel->attachToComponent (bufferSizeDropDown.get(), true);
    }
    else
    {
        bufferSizeDropDown->clear();
        bufferSizeDropDown->onChange = nullptr;
    }

    auto rate = device.getCurrentSampleRate();
    // A reported rate of zero is replaced by 48000 so the millisecond figure stays finite. For
    // example, 256 samples at 48000 reads "256 samples (5.3 ms)".
    if (rate == 0.0)
        rate = 48000.0;

    for (auto size : device.getAvailableBufferSizes())
        bufferSizeDropDown->addItem (juce::String (size) + " samples (" + juce::String (size * 1000.0 / rate, 1) + " ms)", size);

    // The current buffer size is selected by id, without notification, before the handler is
    // attached.
    bufferSizeDropDown->setSelectedId (device.getCurrentBufferSizeSamples(), juce::dontSendNotification);
    bufferSizeDropDown->onChange = [this] { updateConfig (false, false, false, true); };
}

void AudioDeviceSettingsPanel::updateControlPanelButton()
{
    auto* device = setup.manager->getCurrentAudioDevice();
    // The button is destroyed and recreated on every call, and it exists only for devices that
    // have their own control panel.
    showUIButton.reset();

    if (device != nullptr && device->hasControlPanel())
    {
        showUIButton = std::make_unique<KRTextButton> (TRANS ("Control Panel"), TRANS ("Opens the device's own control panel"));
        showUIButton->onClick = [this] { showDeviceUIPanel(); };
        addAndMakeVisible (*showUIButton);
    }

    resized();
}

void AudioDeviceSettingsPanel::updateResetButton()
{
    auto* device = setup.manager->getCurrentAudioDevice();

    // Unlike the control-panel button, the reset button survives across updates and is created
    // once while the device has a control panel.
    if (device == nullptr || !device->hasControlPanel())
    {
        resetDeviceButton.reset();
        return;
    }

    if (resetDeviceButton == nullptr)
    {
        resetDeviceButton = std::make_unique<KRTextButton> (
            TRANS ("Reset Device"), TRANS ("Resets the audio interface - sometimes needed after changing a device's "
                                           "properties in its custom control panel"));
        resetDeviceButton->onClick = [this] { resetDevice(); };
        addAndMakeVisible (*resetDeviceButton);
        resized();
    }
}

void AudioDeviceSettingsPanel::showCorrectDeviceName (juce::ComboBox* box, bool isInput)
{
    if (box == nullptr)
        return;

    const auto index = type.getIndexOfDevice (setup.manager->getCurrentAudioDevice(), isInput);
    // Index 0 maps to id 1. A device that is not found (index below zero) selects the "none" item
    // with id -1.
    box->setSelectedId (index < 0 ? index : index + 1, juce::dontSendNotification);

    // The test button is enabled only while an output device is open.
    if (testButton != nullptr && !isInput)
        testButton->setEnabled (index >= 0);
}

void AudioDeviceSettingsPanel::addNamesToDeviceBox (juce::ComboBox& box, bool isInputs)
{
    const auto names = type.getDeviceNames (isInputs);

    box.clear (juce::dontSendNotification);
    for (int i = 0; i < names.size(); ++i)
        box.addItem (names[i], i + 1);

    // "none" always goes last with id -1, and stays selected until showCorrectDeviceName picks the
    // real device.
    box.addItem (getNoDeviceText(), -1);
    box.setSelectedId (-1, juce::dontSendNotification);
}

// The bottom edge of the lowest child, used by updateAllControls to size the panel.
int AudioDeviceSettingsPanel::getLowestY() const
{
    int y = 0;
    for (auto* child : getChildren())
        y = juce::jmax (y, child->getBottom());
    return y;
}
