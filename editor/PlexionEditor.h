#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include "editor/Board.h"
#include "editor/DisplayProbe.h"
#include "editor/EditorLayout.h"
#include "editor/UnitBrowser.h"
#include "kit/DeviceImageCache.h"
#include "kit/KRAboutComponent.h"
#include "kit/SharedTick.h"
#include "kit/XEventQueueWatch.h"

#include <vector>

class PlexionAudioProcessor;

// The plug-in's window: the unit browser on the left, the board beside it
// with a shadow over it, and the About box on demand. It is the drag-and-drop
// container for the browser's pictures.
//
// The editor is the view of the shared tick (kit/SharedTick.h): while it is
// out of sight (hidden by the host, minimised, its window unmapped) the
// widgets' meters and host values are not looked at. Whether it is in sight
// is checked when it is shown or hidden, when it paints, and once a second.
class PlexionEditor : public juce::AudioProcessorEditor, public juce::DragAndDropContainer, private juce::Timer
{
public:
    // Takes its scale from the display's user area and renders through OpenGL
    // unless PLEXION_NO_OPENGL is set or the display's OpenGL renders in
    // software (there it costs more than JUCE's own renderer).
    explicit PlexionEditor (PlexionAudioProcessor& processor);

    // A fixed scale and no display query, so that the editor can be built
    // where there is no display.
    PlexionEditor (PlexionAudioProcessor& processor, float scale, bool useOpenGL = false);

    ~PlexionEditor() override;

    float getScale() const noexcept { return layout.scale; }
    void showAbout();

    Board& getBoard() noexcept { return board; }
    UnitListWrapper& getUnitBrowser() noexcept { return unitBrowser; }
    KRAboutComponent& getAboutBox() noexcept { return aboutBox; }

    bool isUsingOpenGL() const noexcept { return openGLContext.isAttached(); }
    bool isInView() const noexcept { return inView; }

    // After a popup menu over the editor closes: with OpenGL the window shows
    // the last rendered frame again (the menu's pixels stay otherwise).
    void popupMenuClosed();
    // The editor that holds a component, or null.
    static void popupMenuClosed (juce::Component& component);

    void paint (juce::Graphics& g) override;
    void resized() override {}
    bool keyPressed (const juce::KeyPress& key) override;
    void visibilityChanged() override { checkView(); }
    void parentHierarchyChanged() override;

    // The shadow picture over the board; clicks pass through it.
    class ShadowLayer : public juce::Component
    {
    public:
        ShadowLayer();
        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        DeviceImageCache cache;
        // Where the shadow is not clear, in this layer's pixels.
        std::vector<juce::Rectangle<int>> strips;
    };

private:
    // Delete and Backspace remove the selected unit, Escape closes menus.
    bool handleKey (const juce::KeyPress& key);

    // Hosts embed the editor in a window of the format wrapper. Where the
    // host window keeps the keyboard focus and hands its keys to that window
    // (Ardour on X11), no component of ours has the focus and the keys reach
    // only the wrapper's component: this listener on it takes them.
    struct HostWindowKeys : juce::KeyListener
    {
        explicit HostWindowKeys (PlexionEditor& e) : editor (e) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return editor.handleKey (key); }
        PlexionEditor& editor;
    };
    HostWindowKeys hostWindowKeys {*this};
    juce::Component::SafePointer<juce::Component> hostWindowComponent;
    void listenToHostWindow (juce::Component* topLevel);
    // Tells the processor when the editor goes on screen or leaves it: a
    // VST3 host on Linux lends its UI thread to the plug-in's messages while
    // an editor is in its window.
    void setOnScreen (bool onScreen);
    bool onScreen = false;

    void timerCallback() override { checkView(); }
    void checkView();

    const EditorLayout layout;
    Board board;
    ShadowLayer shadowLayer;
    UnitListWrapper unitBrowser;
    juce::OpenGLContext openGLContext;
    KRAboutComponent aboutBox;
    bool inView = false;
    // Whether the window is mapped, asked on a connection of the editor's own.
    displayprobe::WindowProbe windowProbe;
    // Input that an X round trip left behind reaches the editor (and every
    // other window of the process) on the next frame.
    XEventQueueWatch xEventQueueWatch {*this};
    // The widgets' shared tick follows the window's vertical blanks while the
    // editor is in sight, instead of a timer of its own.
    juce::VBlankAttachment sharedTickBlanks {this,
                                             [] { SharedTick::getInstance().vblank (juce::Time::getMillisecondCounterHiRes()); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlexionEditor)
};
