/*
 * Frames a KRAudioVisualizer in a bezel that is drawn once into an image and then copied onto the
 * component on each paint. resized re-renders the bezel and places the visualiser two pixels
 * inside the screen rectangle that screenArea yields. setOverlayImage loads the emblem that
 * renderBezel paints faintly into that screen. tick, called by the owner, decides whether the
 * trace repaints, based on the signal's activity and the shared tick's frame phase.
 */
#include "kit/KRSignalMonitor.h"

#include "kit/SharedTick.h"

#include "kit/artwork/Artwork.h"

KRSignalMonitor::KRSignalMonitor()
{
    // The shape of the units' feeds, for the trace shown while none is.
    visualizer.setBufferSize (512);
    visualizer.setSamplesPerBlock (128);
    addAndMakeVisible (visualizer);
    setOpaque (true);
    // Clicks pass through the monitor to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
    setPaintingIsUnclipped (true);
}

KRSignalMonitor::~KRSignalMonitor() = default;

bool KRSignalMonitor::tick()
{
    ++ticks;
    // After a signal stops, tick keeps repainting until idleTicks reaches idleTickLimit, which at
    // 16 ms per tick is about 1.9 s; any live signal resets the count, while ticks counts every
    // call.
    if (visualizer.isSignalActive())
        idleTicks = 0;
    else if (idleTicks >= idleTickLimit)
        return false;
    else
        ++idleTicks;
    // Driven by the shared tick, it repaints on the frame ticks that every
    // animating widget shares; otherwise on every second call.
    const auto& shared = SharedTick::getInstance();
    // Without the shared tick, odd counts skip, so calls 2, 4, 6 and so on repaint.
    if (shared.isTicking() ? !shared.isFrameTick() : ticks % 2 != 0)
        return false;
    visualizer.repaint();
    return true;
}

void KRSignalMonitor::setOverlayImage()
{
    overlayImage = getArtwork (AssetId::monitorEmblem);
    if (bezelImage.isValid())
        renderBezel();
}

juce::Rectangle<int> KRSignalMonitor::screenArea (int width, int height)
{
    // Insets the screen by 6 px on each side, clamped at zero: a 100 x 60 monitor gets {6, 6, 88,
    // 48}.
    const int w4 = juce::jmax (0, width - 12), h4 = juce::jmax (0, height - 12);
    return {6, 6, w4, h4};
}

void KRSignalMonitor::renderBezel()
{
    const int w = getWidth(), h = getHeight();
    // An empty monitor holds no bezel image, so paint draws nothing until a later resize gives it
    // a size.
    if (w <= 0 || h <= 0)
    {
        bezelImage = {};
        return;
    }

    bezelImage = juce::Image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (bezelImage);

    const int w1 = juce::jmax (0, w - 2), h1 = juce::jmax (0, h - 2);
    const int w3 = juce::jmax (0, w1 - 6), h3 = juce::jmax (0, h1 - 6);
    const auto screen = screenArea (w, h);
    const int w4 = screen.getWidth(), h4 = screen.getHeight();

    // Layers are painted from the outside in: a dark rounded edge, a gradient rim inset by 1 px, a
    // darker well from 4 px, then the screen.
    g.setColour (juce::Colour (0xff2f2f2f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 4.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6a6a6a), (float) w1 / 2.0f, 0.0f, juce::Colour (0xff606060),
                                             (float) w1 / 2.0f, (float) h1, false));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) w1, (float) h1, 4.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3f3f3f), (float) w3 / 2.0f, 0.0f, juce::Colour (0xff2f2f2f),
                                             (float) w3 / 2.0f, (float) h3, false));
    g.fillRect (4, 4, w3, h3);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffffff), (float) w4 / 2.0f, 0.0f, juce::Colour (0xffc0c0c0),
                                             (float) w4 / 2.0f, (float) h4, true));
    g.fillRect (screen);

    // A screen too small for a grid step of at least one pixel gets no grid.
    g.setColour (juce::Colour (0x40808080));
    // Six columns and four rows of 1 px lines: an 88 x 48 screen steps 14 px across and 12 px
    // down, drawing 7 vertical and 4 horizontal lines.
    const int sx = w4 / 6, sy = h4 / 4;
    if (sx > 0)
        for (int x = 6; x < 6 + w4; x += sx)
            g.fillRect (x, 6, 1, h4);
    if (sy > 0)
        for (int y = 6; y < 6 + h4; y += sy)
            g.fillRect (6, y, w4, 1);

    if (overlayImage.isValid())
    {
        // The emblem is fitted, centred, into a box 80% of the screen's size, and the alpha of the
        // colour set just before it sets how faint it is.
        const int boxW = (int) ((float) w4 * 0.8f), boxH = (int) ((float) h4 * 0.8f);
        if (boxW > 0 && boxH > 0)
        {
            g.setColour (juce::Colour (0x4a808080));
            g.drawImage (overlayImage, juce::Rectangle<int> (6 + (w4 - boxW) / 2, 6 + (h4 - boxH) / 2, boxW, boxH).toFloat(),
                         juce::RectanglePlacement::centred);
        }
    }
}

void KRSignalMonitor::resized()
{
    renderBezel();
    visualizer.setBounds (6, 8, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 16));
}

void KRSignalMonitor::paint (juce::Graphics& g)
{
    if (bezelImage.isValid())
        g.drawImage (bezelImage, getLocalBounds().toFloat());
}
