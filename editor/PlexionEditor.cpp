#include "editor/PlexionEditor.h"

#include "engine/PlexionAudioProcessor.h"
#include "kit/artwork/Artwork.h"

namespace
{
// The width of the user area of the display the new window opens on.
int userAreaWidthForNewWindow()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForRect ({});
    return display != nullptr ? display->userArea.getWidth() : 0;
}

bool openGLWanted() { return juce::SystemStats::getEnvironmentVariable ("PLEXION_NO_OPENGL", {}).isEmpty(); }

} // namespace

juce::AudioProcessorEditor* PlexionAudioProcessor::createEditor() { return new PlexionEditor (*this); }

PlexionEditor::PlexionEditor (PlexionAudioProcessor& p)
    : PlexionEditor (p, editorScaleFor (userAreaWidthForNewWindow()), openGLWanted())
{
}

PlexionEditor::PlexionEditor (PlexionAudioProcessor& p, float scale, bool useOpenGL)
    : juce::AudioProcessorEditor (p), layout (editorLayoutFor (scale)), plexion (p), board (p, *this), unitBrowser (board)
{
    setOpaque (true);
    setSize (layout.width, layout.height);

    addAndMakeVisible (board);
    addAndMakeVisible (unitBrowser);
    addAndMakeVisible (shadowLayer);

    unitBrowser.setBounds (0, 0, layout.listWidth, layout.height);
    board.setBounds (layout.listWidth, 0, layout.width - layout.listWidth, layout.height);
    shadowLayer.setBounds (board.getBounds());
    aboutBox.setBounds (0, 0, layout.width, layout.height);

    if (useOpenGL)
        openGLContext.attachTo (*this);
}

PlexionEditor::~PlexionEditor()
{
    listenToHostWindow (nullptr);
    removeChildComponent (&aboutBox);
    openGLContext.detach();
}

bool PlexionEditor::handleKey (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
        return juce::PopupMenu::dismissAllActiveMenus();
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return board.removeSelectedUnit();
    return false;
}

bool PlexionEditor::keyPressed (const juce::KeyPress& key) { return handleKey (key); }

void PlexionEditor::parentHierarchyChanged()
{
    auto* topLevel = getTopLevelComponent();
    listenToHostWindow (topLevel != this ? topLevel : nullptr);
}

void PlexionEditor::listenToHostWindow (juce::Component* topLevel)
{
    if (hostWindowComponent == topLevel)
        return;
    if (hostWindowComponent != nullptr)
        hostWindowComponent->removeKeyListener (&hostWindowKeys);
    hostWindowComponent = topLevel;
    if (topLevel != nullptr)
        topLevel->addKeyListener (&hostWindowKeys);
}

void PlexionEditor::showAbout() { addAndMakeVisible (aboutBox); }

void PlexionEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1e1e));
    g.setColour (juce::Colour (0xaa505050));
    g.fillRect (getLocalBounds().reduced (3));
}

PlexionEditor::ShadowLayer::ShadowLayer() { setInterceptsMouseClicks (false, false); }

void PlexionEditor::ShadowLayer::paint (juce::Graphics& g)
{
    g.drawImage (getArtwork (AssetId::boardShadow), getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
