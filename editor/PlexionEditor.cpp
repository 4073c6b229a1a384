/*
 * Builds the plug-in window and keeps track of whether it is on screen and in sight. The
 * constructor lays out the browser, the board and the shadow from an EditorLayout and may attach
 * OpenGL. parentHierarchyChanged and visibilityChanged drive setOnScreen, listenToHostWindow and
 * checkView, which inform the processor, the host window's key handling and the shared tick. The
 * destructor undoes each of these before the members go, and the shadow layer copies only its
 * strips from a cached picture.
 */
#include "editor/PlexionEditor.h"

#include "engine/PlexionAudioProcessor.h"
#include "editor/DisplayProbe.h"
#include "kit/SharedTick.h"
#include "kit/XErrorTrap.h"
#include "kit/artwork/Artwork.h"

namespace
{
// The width of the user area of the display the new window opens on.
int userAreaWidthForNewWindow()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // With no display found the width is 0, and editorScaleFor receives that as it is.
    const auto* display = displays.getDisplayForRect ({});
    return display != nullptr ? display->userArea.getWidth() : 0;
}

bool openGLWanted()
{
    // An empty value counts as unset.
    return juce::SystemStats::getEnvironmentVariable ("PLEXION_NO_OPENGL", {}).isEmpty() &&
           !displayprobe::isOpenGLRendererSoftware();
}

} // namespace

juce::AudioProcessorEditor* PlexionAudioProcessor::createEditor() { return new PlexionEditor (*this); }

PlexionEditor::PlexionEditor (PlexionAudioProcessor& p)
    : PlexionEditor (p, editorScaleFor (userAreaWidthForNewWindow()), openGLWanted())
{
}

PlexionEditor::PlexionEditor (PlexionAudioProcessor& p, float scale, bool useOpenGL)
    : juce::AudioProcessorEditor (p), layout (editorLayoutFor (scale)), board (p, *this), unitBrowser (board)
{
    // The shadow layer shares the board's bounds and is added last, so it lies over the board and
    // takes no clicks. The About box gets its bounds now but is only added by showAbout.
    setOpaque (true);
    setSize (layout.width, layout.height);

    addAndMakeVisible (board);
    addAndMakeVisible (unitBrowser);
    addAndMakeVisible (shadowLayer);

    unitBrowser.setBounds (0, 0, layout.listWidth, layout.height);
    board.setBounds (layout.listWidth, 0, layout.width - layout.listWidth, layout.height);
    shadowLayer.setBounds (board.getBounds());
    aboutBox.setBounds (0, 0, layout.width, layout.height);

    // Attached after the children are in place, so the first rendered frame already holds them.
    if (useOpenGL)
        openGLContext.attachTo (*this);
}

PlexionEditor::~PlexionEditor()
{
    // Tells the processor the editor has left the screen, but only if it was on it, and drops the
    // key listener from the host's component so it cannot call into this editor.
    setOnScreen (false);
    listenToHostWindow (nullptr);
    stopTimer();
    SharedTick::getInstance().removeView (this);
    removeChildComponent (&aboutBox);
    // Detached last, so rendering stops before the members it paints are destroyed.
    openGLContext.detach();
}

bool PlexionEditor::handleKey (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    // Returns whether any menu was dismissed, so an Escape with no menu open passes on to the
    // host.
    if (code == juce::KeyPress::escapeKey)
        return juce::PopupMenu::dismissAllActiveMenus();
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return board.removeSelectedUnit();
    return false;
}

bool PlexionEditor::keyPressed (const juce::KeyPress& key) { return handleKey (key); }

void PlexionEditor::parentHierarchyChanged()
{
    // Once on the screen JUCE handles X events for the editor's windows, and
    // some of its questions then name the host's windows.
    if (getPeer() != nullptr)
        XErrorTrap::guardJuceWindowQueries();
    // The editor counts as on screen exactly while it has a peer. It listens to its top-level
    // component only when that is a host window and not the editor itself.
    setOnScreen (getPeer() != nullptr);
    auto* topLevel = getTopLevelComponent();
    listenToHostWindow (topLevel != this ? topLevel : nullptr);
    checkView();
}

void PlexionEditor::setOnScreen (bool nowOnScreen)
{
    // std::exchange returns the old value, so the processor hears only of real changes.
    if (std::exchange (onScreen, nowOnScreen) != nowOnScreen)
        board.getProcessor().editorOnScreenChanged (nowOnScreen);
}

void PlexionEditor::listenToHostWindow (juce::Component* topLevel)
{
    // The same component is never listened to twice. A deleted host component reads as null
    // through the SafePointer and is skipped.
    if (hostWindowComponent == topLevel)
        return;
    if (hostWindowComponent != nullptr)
        hostWindowComponent->removeKeyListener (&hostWindowKeys);
    hostWindowComponent = topLevel;
    if (topLevel != nullptr)
        topLevel->addKeyListener (&hostWindowKeys);
}

void PlexionEditor::checkView()
{
    // Not a view until it has been on screen: an editor built without a
    // window (as tests do) leaves the tick to its widgets.
    auto* peer = getPeer();
    if (peer == nullptr && !inView)
        return;
    const bool nowInView = isShowing() && peer != nullptr && windowProbe.isWindowViewable (peer->getNativeHandle());
    // The once-a-second recheck starts on the first call that gets this far and runs until the
    // destructor stops it.
    if (!isTimerRunning())
        startTimer (1000);
    // A first call, when the tick does not yet know this view, registers it even if inView is
    // unchanged.
    if (nowInView == inView && SharedTick::getInstance().hasView (this))
        return;
    inView = nowInView;
    SharedTick::getInstance().setViewShowing (this, inView);
}

void PlexionEditor::popupMenuClosed()
{
    if (openGLContext.isAttached())
        openGLContext.triggerRepaint();
}

void PlexionEditor::popupMenuClosed (juce::Component& component)
{
    // The component may be the editor itself or lie inside it. Otherwise nothing happens.
    auto* editor = dynamic_cast<PlexionEditor*> (&component);
    if (editor == nullptr)
        editor = component.findParentComponentOfClass<PlexionEditor>();
    if (editor != nullptr)
        editor->popupMenuClosed();
}

// Added last, so it lies over every sibling and covers the whole editor.
void PlexionEditor::showAbout() { addAndMakeVisible (aboutBox); }

void PlexionEditor::paint (juce::Graphics& g)
{
    // A 3-pixel dark border, with the translucent grey filled inside it.
    g.fillAll (juce::Colour (0xff1e1e1e));
    g.setColour (juce::Colour (0xaa505050));
    g.fillRect (getLocalBounds().reduced (3));
}

PlexionEditor::ShadowLayer::ShadowLayer() { setInterceptsMouseClicks (false, false); }

void PlexionEditor::ShadowLayer::paint (juce::Graphics& g)
{
    // The shadow lies over everything but is clear nearly everywhere: only
    // its strips are copied.
    const auto bounds = getLocalBounds();
    // The cache is handed the renderer for the whole shadow and copies one strip at a time.
    const auto render = [bounds] (juce::Graphics& cacheGraphics) { paintBoardShadow (cacheGraphics, bounds.toFloat()); };
    for (const auto& strip : strips)
        cache.drawPart (g, bounds, strip, render);
}

void PlexionEditor::ShadowLayer::resized()
{
    // Each strip a pixel wider for the edge smoothing.
    const auto geometry = getAssetGeometry (AssetId::boardShadow);
    // Maps the asset's units to this layer's pixels. For example, an area spanning x 10 to 20 in
    // an asset 100 wide, on a layer 200 wide, becomes 20 to 40, then 19 to 41 once expanded.
    const auto toBounds =
        juce::AffineTransform::scale ((float) getWidth() / (float) geometry.width, (float) getHeight() / (float) geometry.height);
    strips.clear();
    for (const auto& area : boardShadowAreas())
        strips.push_back (area.transformedBy (toBounds).getSmallestIntegerContainer().expanded (1));
}
