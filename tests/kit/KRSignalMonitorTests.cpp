/*
 * Tests a monitor component that frames a signal visualizer inside a pre-rendered bezel image with
 * a grid. The tests check the visualizer's fixed settings and parenting, and the screen and
 * visualizer geometry at 100 x 60. They find the grid lines by comparing the brightness of
 * neighbouring pixels. They also check the tick-driven repaint rhythm while the feed is live and
 * for a bounded idle period after, that the bezel is rendered again when the emblem is set, and
 * that tiny sizes still lay out.
 */
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "kit/KRSignalMonitor.h"

namespace
{
// HSB brightness of one pixel, from 0 to 1.
float brightness (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getBrightness(); }
} // namespace

TEST (KRSignalMonitor, GeometryOfA100By60Monitor)
{
    KRSignalMonitor monitor;
    EXPECT_EQ (monitor.getVisualizer().getBufferSize(), 512);
    EXPECT_EQ (monitor.getVisualizer().getSamplesPerBlock(), 128);
    EXPECT_EQ (monitor.getVisualizer().getParentComponent(), &monitor);
    EXPECT_TRUE (monitor.isOpaque());
    EXPECT_EQ (monitor.getComponentAt (50, 30), nullptr) << "clicks pass through";

    monitor.setSize (100, 60);
    // The screen is inset 6 on every side (100 - 12 = 88, 60 - 12 = 48), and the visualizer
    // another 2 at the top and the bottom.
    EXPECT_EQ (KRSignalMonitor::screenArea (100, 60), juce::Rectangle<int> (6, 6, 88, 48));
    EXPECT_EQ (monitor.getVisualizer().getBounds(), juce::Rectangle<int> (6, 8, 88, 44));

    // Grid lines darken the screen at these columns and rows (probed between
    // the horizontal and vertical lines).
    const auto& bezel = monitor.getBezelImage();
    ASSERT_EQ (bezel.getWidth(), 100);
    for (int x = 6; x < 94; ++x)
    {
        const bool line = x == 6 || x == 20 || x == 34 || x == 48 || x == 62 || x == 76 || x == 90;
        // A column counts as a line when it is more than 0.03 darker than its right neighbour.
        // Column 93 has no neighbour inside the screen, so it is compared with 91. Lines fall
        // every 14 columns from 6.
        EXPECT_EQ (brightness (bezel, x, 25) < brightness (bezel, x == 93 ? x - 2 : x + 1, 25) - 0.03f, line) << x;
    }
    for (int y = 6; y < 54; ++y)
    {
        const bool line = y == 6 || y == 18 || y == 30 || y == 42;
        // Rows are probed at x = 27, between the vertical lines at 20 and 34; lines fall every 12
        // rows from 6.
        EXPECT_EQ (brightness (bezel, 27, y) < brightness (bezel, 27, y == 53 ? y - 2 : y + 1) - 0.03f, line) << y;
    }

    // The frame around the screen is dark, the screen light.
    EXPECT_LT (brightness (bezel, 2, 30), 0.5f);
    EXPECT_GT (brightness (bezel, 50, 10), 0.8f);
}

TEST (KRSignalMonitor, RepaintsWhileLiveAndForAWhileAfter)
{
    KRSignalMonitor monitor;
    auto feed = std::make_shared<SignalFeed>();
    monitor.getVisualizer().showFeed (feed);
    const auto setActive = [&feed] (bool active) { feed->setActive (active); };

    // The owner ticks every 16 ms; the trace moves at most 30 times a second.
    setActive (true);
    int liveRepaints = 0;
    for (int i = 1; i <= 10; ++i)
    {
        const bool repainted = monitor.tick();
        // Only even ticks repaint, so 10 ticks give 5 repaints.
        EXPECT_EQ (repainted, i % 2 == 0) << i;
        liveRepaints += repainted ? 1 : 0;
    }
    EXPECT_EQ (liveRepaints, 5);

    setActive (false);
    int repaints = 0;
    // Once the feed goes inactive, repaints go on every second tick for idleTickLimit ticks; 60
    // repaints means that limit is 120 or 121.
    for (int i = 1; i <= KRSignalMonitor::idleTickLimit; ++i)
    {
        const bool repainted = monitor.tick();
        EXPECT_EQ (repainted, i % 2 == 0) << i;
        repaints += repainted ? 1 : 0;
    }
    EXPECT_EQ (repaints, 60);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE (monitor.tick());

    setActive (true);
    // The || stops at the first repaint, so the second tick runs only when the first falls on a
    // non-repainting tick.
    EXPECT_TRUE (monitor.tick() || monitor.tick()) << "live again";
    setActive (false);
    int idleAgain = 0;
    for (int i = 0; i < 4; ++i)
        idleAgain += monitor.tick() ? 1 : 0;
    // Two repaints in four ticks, rather than none, show that the idle countdown restarted when
    // the feed went live.
    EXPECT_EQ (idleAgain, 2) << "the idle count started again";
}

TEST (KRSignalMonitor, EmblemIsRenderedBeforeAndAfterTheFirstResize)
{
    KRSignalMonitor before;
    before.setOverlayImage();
    // With no size yet, setting the emblem renders nothing; the first resize renders the bezel.
    EXPECT_FALSE (before.getBezelImage().isValid());
    before.setSize (100, 60);
    EXPECT_TRUE (before.getBezelImage().isValid());

    KRSignalMonitor after;
    after.setSize (100, 60);
    const auto* first = after.getBezelImage().getPixelData();
    after.setOverlayImage();
    // A different pixel buffer after setOverlayImage shows that a new bezel image was rendered.
    EXPECT_NE (after.getBezelImage().getPixelData(), first) << "rendered again with the emblem";
}

TEST (KRSignalMonitor, TinySizesReturn)
{
    // Sizes whose grid step would be 0 (narrower than 18 or lower than 16).
    for (auto [w, h] : {std::pair {10, 10}, std::pair {17, 60}, std::pair {100, 15}, std::pair {1, 1}, std::pair {0, 0}})
    {
        KRSignalMonitor monitor;
        monitor.setOverlayImage();
        monitor.setSize (w, h);
        // Painting exercises the drawing code at these sizes; the image itself is not checked.
        const auto image = paintToImage (monitor);
        EXPECT_EQ (monitor.getVisualizer().getWidth(), juce::jmax (0, w - 12)) << w << "x" << h;
        // The visualizer keeps its 12 and 16 pixel insets, clamped to 0 so no size goes negative.
        EXPECT_EQ (monitor.getVisualizer().getHeight(), juce::jmax (0, h - 16)) << w << "x" << h;
        (void) image;
    }
}
