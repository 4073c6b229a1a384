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

// Covers the whole editor while shown and closes on a click.
class AboutOverlay : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xc0000000)); }
    void mouseUp (const juce::MouseEvent&) override
    {
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
    }
};
} // namespace

PlexionEditor::PlexionEditor (PlexionAudioProcessor& p)
    : PlexionEditor (p, editorScaleFor (userAreaWidthForNewWindow()), openGLWanted())
{
}

PlexionEditor::PlexionEditor (PlexionAudioProcessor& p, float scale, bool useOpenGL)
    : juce::AudioProcessorEditor (p), layout (editorLayoutFor (scale)), plexion (p), board (p, *this), unitBrowser (board),
      aboutBox (std::make_unique<AboutOverlay>())
{
    setOpaque (true);
    setSize (layout.width, layout.height);

    addAndMakeVisible (board);
    addAndMakeVisible (unitBrowser);
    addAndMakeVisible (shadowLayer);

    unitBrowser.setBounds (0, 0, layout.listWidth, layout.height);
    board.setBounds (layout.listWidth, 0, layout.width - layout.listWidth, layout.height);
    shadowLayer.setBounds (board.getBounds());
    aboutBox->setBounds (0, 0, layout.width, layout.height);

    if (useOpenGL)
        openGLContext.attachTo (*this);
}

PlexionEditor::~PlexionEditor()
{
    aboutBox.reset();
    openGLContext.detach();
}

void PlexionEditor::showAbout() { addAndMakeVisible (*aboutBox); }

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
