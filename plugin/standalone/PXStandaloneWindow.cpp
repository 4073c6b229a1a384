/*
 * Runs the standalone window: the window builds and initialises the holder, then owns a content
 * component that puts a status bar above the processor's editor. The content listens to the device
 * manager and to the shared mute value to rewrite the status line, and to the editor's size to
 * resize itself, which the window follows. Opening the settings hides the editor behind a dimmed
 * snapshot and an overlay; closing it is put off to a later message so the overlay is not deleted
 * inside its own click. On destruction the content and its editor go before the holder.
 */
#include "plugin/standalone/PXStandaloneWindow.h"

#include "engine/PlexionAudioProcessor.h"
#include "kit/KRAlertWindow.h"
#include "kit/standalone/KRSettingsComponent.h"
#include "kit/standalone/KRStandalonePluginHolder.h"

PXStandaloneContent::PXStandaloneContent (KRStandalonePluginHolder& h)
    : holder (h), settingsButton (TRANS ("Settings"), TRANS ("Choose the audio device"))
{
    setOpaque (true);

    status.setColour (juce::Label::textColourId, juce::Colour (0xffe0e0e0));
    addAndMakeVisible (status);

    settingsButton.onClick = [this] { showSettings(); };
    addAndMakeVisible (settingsButton);

    if (auto* processor = holder.getProcessor())
    {
        // The content owns the editor it creates and deletes it in its destructor; listening to it
        // lets fitToEditor follow the editor's own size changes.
        editor.reset (processor->createEditorIfNeeded());
        if (editor != nullptr)
        {
            addAndMakeVisible (*editor);
            editor->addComponentListener (this);
        }
    }

    holder.getDeviceManager().addChangeListener (this);
    // referTo shares the holder's value, so a change of shouldMuteInput made anywhere reaches
    // valueChanged and the status line.
    inputMuted.referTo (holder.shouldMuteInput);
    inputMuted.addListener (this);
    updateStatus();
    fitToEditor();
}

PXStandaloneContent::~PXStandaloneContent()
{
    // Listeners are removed first so that no callback reaches a content whose members are already
    // going.
    holder.getDeviceManager().removeChangeListener (this);
    inputMuted.removeListener (this);
    settings.reset();

    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        editor.reset();
    }
}

void PXStandaloneContent::fitToEditor()
{
    // The bar sits above the editor: a 900 x 500 editor gives a 900 x 532 content. Without an
    // editor the content keeps a fixed 800 x 600.
    if (editor != nullptr)
        setSize (editor->getWidth(), editor->getHeight() + barHeight);
    else
        setSize (800, 600);
}

void PXStandaloneContent::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Moves are ignored; only a size change refits, so an editor that grows by 100 pixels grows
    // the content by 100.
    if (wasResized)
        fitToEditor();
}

void PXStandaloneContent::changeListenerCallback (juce::ChangeBroadcaster*) { updateStatus(); }

void PXStandaloneContent::valueChanged (juce::Value&) { updateStatus(); }

void PXStandaloneContent::updateStatus()
{
    auto* device = holder.getDeviceManager().getCurrentAudioDevice();
    if (device == nullptr)
    {
        status.setText (TRANS ("No audio device: choose one in the settings."), juce::dontSendNotification);
        return;
    }

    auto text = device->getTypeName() + ": " + device->getName() + ", " +
                juce::String (juce::roundToInt (device->getCurrentSampleRate())) + " Hz, " +
                juce::String (device->getCurrentBufferSizeSamples()) + " samples";
    // The mute note shows only when a feedback path exists; a muted input without one adds nothing
    // to the line.
    if ((bool) inputMuted.getValue() && holder.hasFeedbackPath())
        text << " - " << TRANS ("input muted to avoid a feedback loop");
    status.setText (text, juce::dontSendNotification);
}

void PXStandaloneContent::showSettings()
{
    // A second click while the overlay is open does nothing.
    if (settings != nullptr)
        return;

    // An editor drawn through OpenGL would cover a sibling overlay: the
    // overlay dims a picture of the editor instead.
    if (editor != nullptr)
    {
        // The snapshot is taken while the editor is still visible; paint draws it at the editor's
        // place.
        editorSnapshot = editor->createComponentSnapshot (editor->getLocalBounds());
        editor->setVisible (false);
    }

    settings = std::make_unique<KRSettingsComponent> (holder, holder.getNumInputChannels(), holder.getNumOutputChannels());
    settings->onClose = [safeThis = juce::Component::SafePointer<PXStandaloneContent> (this)]
    {
        // The overlay is deleted after its button's click has returned.
        juce::MessageManager::callAsync (
            [safeThis]
            {
                if (safeThis != nullptr)
                    safeThis->hideSettings();
            });
    };
    addAndMakeVisible (*settings);
    // resized gives the new overlay the whole content area.
    resized();
}

void PXStandaloneContent::hideSettings()
{
    settings.reset();
    // Dropping the snapshot stops paint drawing it behind the editor shown again.
    editorSnapshot = {};
    if (editor != nullptr)
        editor->setVisible (true);
    repaint();
}

void PXStandaloneContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1f1f1f));

    if (editorSnapshot.isValid())
        g.drawImageAt (editorSnapshot, 0, barHeight);
}

void PXStandaloneContent::resized()
{
    // With a 900-pixel width the bar is 884 x 24 at (8, 4); the button takes its right 96 pixels
    // and the status the remaining 788.
    auto bar = getLocalBounds().removeFromTop (barHeight).reduced (8, 4);
    settingsButton.setBounds (bar.removeFromRight (96));
    status.setBounds (bar);

    if (editor != nullptr)
        editor->setTopLeftPosition (0, barHeight);

    if (settings != nullptr)
        settings->setBounds (getLocalBounds());
}

//==============================================================================
PXStandaloneWindow::PXStandaloneWindow (juce::PropertySet* settings)
    : juce::DocumentWindow ("Plexion", juce::Colour (0xff1f1f1f),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false)
{
    // The holder is told not to own the settings: the caller keeps and deletes them.
    holder = std::make_unique<KRStandalonePluginHolder> (settings, false);
    // Audio input is enabled and no preferred device name is given.
    holder->init (true, {});

    // The window reaches the desktop only with its content, at its final size.
    setUsingNativeTitleBar (true);
    // The content is built after init so it sees the opened device and the processor; the window
    // takes the content's size.
    setContentOwned (new PXStandaloneContent (*holder), true);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);

    // The alert is deleted when dismissed, and shown only once the window is on the desktop.
    if (const auto& warning = holder->getLoadWarning(); warning.isNotEmpty())
    {
        auto* alert = new KRAlertWindow (holder->getLoadWarningTitle(), warning, juce::MessageBoxIconType::WarningIcon);
        alert->addButton ("OK", 1);
        alert->enterModalState (true, nullptr, true);
    }
}

PXStandaloneWindow::~PXStandaloneWindow()
{
    // The editor goes before the processor it edits; the holder then stores
    // the board and the device setup.
    clearContentComponent();
    holder.reset();
}

// Closing goes through the application's quit path, which saves first and may ask before quitting.
void PXStandaloneWindow::closeButtonPressed() { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

void PXStandaloneWindow::storeSettings() { holder->storeSettings(); }
