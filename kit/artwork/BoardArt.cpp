// The board's background and shadow and the unit faces, one per kind. Light falls
// from the upper left everywhere: highlights on upper and left edges, shade
// on lower and right ones.

#include "kit/artwork/Artwork.h"

#include "kit/PXFont.h"
#include "units/UnitKindList.h"

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
using juce::Colour;
namespace Colours = juce::Colours;
using juce::Rectangle;

// The grid of the board's cells, in the background's own pixels: 21 columns of 69.5 from x 82.6,
// so gridRight is 82.6 + 1459.5 = 1542.1.
constexpr float gridLeft = 82.6f;
constexpr float cellWidth = 69.5f;
constexpr float gridRight = gridLeft + 21.0f * cellWidth;
// The two rows meet at y 472: row 0 spans 100 to 472 and row 1 spans 472 to 842. The rack ears,
// rails and shadow strips are laid out from these values.
constexpr float rowTops[] = {100.0f, 472.0f};
constexpr float rowBottoms[] = {472.0f, 842.0f};

// Brightness noise over an area: streaks (brushed metal) when horizontal
// smoothing is high, grain otherwise.
void addTexture (juce::Image& image, Rectangle<int> area, float amount, float streak, int seed)
{
    // Clipping first keeps the pixel loop inside the image, whatever area the caller passes.
    area = area.getIntersection (image.getBounds());
    // A fixed seed gives the same texture every time the asset is drawn.
    juce::Random random (seed);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        // One offset per row, within plus or minus amount / 2: with amount 0.05, a draw of 0.9
        // gives 0.02.
        const float rowShade = (random.nextFloat() - 0.5f) * amount;
        float smooth = 0.0f;
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // A one-pole smoothing of noise. With streak 0.97, 97% of the previous value is kept,
            // so a value lingers over dozens of pixels and forms horizontal streaks. With streak
            // 0.5 it is forgotten within a few pixels, which gives grain.
            smooth = smooth * streak + (random.nextFloat() - 0.5f) * (1.0f - streak);
            const float d = rowShade * 0.6f + smooth * amount * 2.0f;
            auto c = data.getPixelColour (x, y);
            // Clear pixels stay clear. The noise is still drawn for them, so the pattern elsewhere
            // does not depend on which pixels are transparent.
            if (c.getAlpha() == 0)
                continue;
            // A positive d brightens the pixel and a negative one darkens it by its size.
            c = d > 0 ? c.brighter (d) : c.darker (-d);
            data.setPixelColour (x, y, c);
        }
    }
}

// Wood grain: fibres of random tone running down the face, swaying gently.
void addWoodGrain (juce::Image& image, Rectangle<int> area, int seed)
{
    juce::Random random (seed);
    // The tone table is 64 entries wider than the area, which leaves room for the per-row shift
    // added below.
    const int span = area.getWidth() + 64;
    std::vector<float> tone ((size_t) span);
    float smooth = 0.0f;
    for (auto& t : tone)
    {
        // Smoothed noise gives each fibre a tone that changes gradually across the face.
        smooth = smooth * 0.7f + (random.nextFloat() - 0.5f) * 0.3f;
        // About one entry in 25 (probability 0.04) gets an extra -0.6, which makes a dark fibre.
        t = smooth * 3.0f + (random.nextFloat() < 0.04f ? -0.6f : 0.0f);
    }
    // Two random phases, so that faces with different seeds sway differently.
    const float phase1 = random.nextFloat() * 6.0f, phase2 = random.nextFloat() * 6.0f;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const float fy = (float) y;
        // The row's shift into the tone table: 32 plus at most 5 + 2, so between 25 and 39. It
        // changes slowly with y, which makes the fibres sway.
        const float warp = 32.0f + 5.0f * std::sin (fy * 0.011f + phase1) + 2.0f * std::sin (fy * 0.037f + phase2);
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // With the shift and a 1.5-pixel wobble, the position stays between about 23.5 and
            // width + 39.5. The clamp to span - 2 keeps i0 + 1 a valid index.
            const float pos = juce::jlimit (0.0f, (float) span - 2.0f,
                                            (float) (x - area.getX()) + warp + 1.5f * std::sin ((float) x * 0.05f + fy * 0.02f));
            const auto i0 = (size_t) pos;
            const float frac = pos - (float) i0;
            // Linear interpolation between neighbouring fibres: pos 130.5 takes half of tone[130]
            // and half of tone[131]. The result is scaled by 0.22, plus noise of at most 0.02
            // either way.
            const float d = (tone[i0] * (1.0f - frac) + tone[i0 + 1] * frac) * 0.22f + (random.nextFloat() - 0.5f) * 0.04f;
            auto c = data.getPixelColour (x, y);
            data.setPixelColour (x, y, d > 0 ? c.brighter (d) : c.darker (-d));
        }
    }
}

void verticalGradient (juce::Graphics& g, Rectangle<float> r, Colour top, Colour bottom)
{
    // Both gradient points lie on the rectangle's left edge, which makes the gradient purely
    // vertical.
    g.setGradientFill (juce::ColourGradient (top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false));
    g.fillRect (r);
}

// A raised edge: light top and left, dark bottom and right.
void bevel (juce::Graphics& g, Rectangle<float> r, float strength = 1.0f)
{
    // 1-pixel strips along the inner edge of r. Bottom and right are drawn last, so the two
    // corners they share with top and left end up dark.
    g.setColour (Colours::white.withAlpha (0.16f * strength));
    g.fillRect (r.getX(), r.getY(), r.getWidth(), 1.0f);
    g.fillRect (r.getX(), r.getY(), 1.0f, r.getHeight());
    g.setColour (Colours::black.withAlpha (0.35f * strength));
    g.fillRect (r.getX(), r.getBottom() - 1.0f, r.getWidth(), 1.0f);
    g.fillRect (r.getRight() - 1.0f, r.getY(), 1.0f, r.getHeight());
}

// A sunken edge: the reverse of bevel.
void groove (juce::Graphics& g, Rectangle<float> r, float strength = 1.0f)
{
    // Dark on top and left, faint light on bottom and right. The dark is stronger than bevel's
    // (0.45 against 0.35), so recesses read clearly.
    g.setColour (Colours::black.withAlpha (0.45f * strength));
    g.fillRect (r.getX(), r.getY(), r.getWidth(), 1.0f);
    g.fillRect (r.getX(), r.getY(), 1.0f, r.getHeight());
    g.setColour (Colours::white.withAlpha (0.10f * strength));
    g.fillRect (r.getX(), r.getBottom() - 1.0f, r.getWidth(), 1.0f);
    g.fillRect (r.getRight() - 1.0f, r.getY(), 1.0f, r.getHeight());
}

// A threaded rack hole.
void rackHole (juce::Graphics& g, juce::Point<float> c, float radius)
{
    const auto r = Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (c);
    // Dark at the top left and lighter at the bottom right: the hole's far wall catches the light.
    g.setGradientFill (
        juce::ColourGradient (Colour (0xff0b0c0d), r.getX(), r.getY(), Colour (0xff2a2c2f), r.getRight(), r.getBottom(), false));
    g.fillEllipse (r);
    g.setColour (Colours::white.withAlpha (0.12f));
    // A faint rim half a pixel outside the hole.
    g.drawEllipse (r.expanded (0.5f), 1.0f);
    g.setColour (Colour (0xff050505));
    // Reducing by 35% of the radius on each side leaves a darker core of radius 0.65 r: 2.925 for
    // the rail holes' 4.5.
    g.fillEllipse (r.reduced (radius * 0.35f));
}

// ----------------------------------------------------------------- board

void drawBoardBackground (juce::Image& image)
{
    const float W = (float) image.getWidth(), H = (float) image.getHeight();
    {
        // This context ends before addTexture edits the pixels. The streaks therefore lie over the
        // finished chassis fill, and everything drawn with the second context stays free of them.
        juce::Graphics g (image);
        // Chassis.
        verticalGradient (g, {0, 0, W, H}, Colour (0xff34373b), Colour (0xff202225));
    }
    // Brushed streaks over the whole chassis, with seed 7.
    addTexture (image, image.getBounds(), 0.05f, 0.97f, 7);

    juce::Graphics g (image);

    // Header strip with the logo and the power socket.
    const Rectangle<float> header (6.0f, 6.0f, W - 12.0f, 88.0f);
    // A 6-pixel margin. The header ends at y 94, above the first row at 100.
    g.setColour (Colours::black.withAlpha (0.18f));
    g.fillRoundedRectangle (header, 6.0f);
    bevel (g, header, 0.8f);

    // A 74-pixel disc. Its inner well is 7 pixels smaller on each side, so 60 across.
    const Rectangle<float> logo (117.0f, 14.0f, 74.0f, 74.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff4a4e54), logo.getX(), logo.getY(), Colour (0xff15171a), logo.getRight(),
                                             logo.getBottom(), false));
    g.fillEllipse (logo);
    g.setColour (Colours::black.withAlpha (0.6f));
    g.drawEllipse (logo.reduced (0.5f), 1.0f);
    const auto inner = logo.reduced (7.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff101113), inner.getX(), inner.getY(), Colour (0xff2b2e33),
                                             inner.getRight(), inner.getBottom(), false));
    g.fillEllipse (inner);
    // The emblem: three nested arcs around a node, the rack's cables.
    const auto c = logo.getCentre();
    // Arc radii are 12, 19 and 26, with alpha 1, 0.75 and 0.5. Each outer arc's ends move 0.35
    // radians towards each other, so the arcs get shorter outwards.
    for (int i = 0; i < 3; ++i)
    {
        juce::Path arc;
        const float r = 12.0f + 7.0f * (float) i;
        // Angles are in radians, clockwise from 12 o'clock: i = 0 spans -2.2 to 1.2 and i = 2
        // spans -1.5 to 0.5.
        arc.addCentredArc (c.x, c.y, r, r, 0.0f, -2.2f + 0.35f * (float) i, 1.2f - 0.35f * (float) i, true);
        g.setColour (Colour (0xff00bfff).withAlpha (1.0f - 0.25f * (float) i));
        g.strokePath (arc, juce::PathStrokeType (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (Colour (0xfff0f0f0));
    // A 9-pixel dot at the centre, over the arcs.
    g.fillEllipse (Rectangle<float> (9.0f, 9.0f).withCentre (c));

    g.setColour (Colour (0xffe8e8e8));
    // Title and subtitle are left-aligned from x 212, with an accent bar under them at y 86.
    g.setFont (pxFont (46.0f, true).withExtraKerningFactor (0.12f));
    g.drawText ("PLEXION", Rectangle<float> (212.0f, 18.0f, 400.0f, 46.0f), juce::Justification::centredLeft, false);
    g.setColour (Colour (0xff8d9299));
    g.setFont (pxFont (17.0f).withExtraKerningFactor (0.25f));
    g.drawText ("MODULAR EFFECT RACK", Rectangle<float> (214.0f, 62.0f, 400.0f, 20.0f), juce::Justification::centredLeft, false);
    g.setColour (Colour (0xff00bfff));
    g.fillRect (212.0f, 86.0f, 56.0f, 2.0f);

    // Vent slots in the middle of the header.
    for (int i = 0; i < 24; ++i)
    {
        // 24 slots at a 24-pixel pitch: the last starts at 700 + 23 x 24 = 1252.
        const Rectangle<float> slot (700.0f + (float) i * 24.0f, 34.0f, 10.0f, 36.0f);
        g.setColour (Colour (0xff0d0e10));
        g.fillRoundedRectangle (slot, 5.0f);
        groove (g, slot, 0.6f);
    }

    // Power socket: a sunken ring with its caption.
    const Rectangle<float> power (1483.0f, 39.0f, 19.0f, 19.0f);
    g.setColour (Colour (0xff0b0c0d));
    // A dark disc 5 pixels wider than the 19-pixel socket on each side, so 29 across, with a faint
    // rim just outside it.
    g.fillEllipse (power.expanded (5.0f));
    g.setColour (Colours::white.withAlpha (0.14f));
    g.drawEllipse (power.expanded (5.5f), 1.0f);
    g.setColour (Colour (0xff8d9299));
    g.setFont (pxFont (14.0f).withExtraKerningFactor (0.2f));
    g.drawText ("POWER", Rectangle<float> (1452.0f, 66.0f, 81.0f, 16.0f), juce::Justification::centred, false);
    // The second caption is right-aligned to end at x 1440, to the left of the socket.
    g.drawText ("KORVANE", Rectangle<float> (1300.0f, 40.0f, 140.0f, 18.0f), juce::Justification::centredRight, false);

    // Rack ears left and right with oval mounting holes.
    for (const auto ear : {Rectangle<float> (6.0f, 100.0f, 70.0f, 742.0f),
                           Rectangle<float> (gridRight + 6.0f, 100.0f, W - gridRight - 12.0f, 742.0f)})
    {
        // The left ear runs from 6 to 76. The right ear starts 6 pixels past gridRight and is W -
        // gridRight - 12 wide, about 71.9, so both ears keep a 6-pixel margin from the sides.
        g.setGradientFill (
            juce::ColourGradient (Colour (0xff3b3f44), ear.getX(), 0, Colour (0xff2a2d31), ear.getRight(), 0, false));
        g.fillRoundedRectangle (ear, 4.0f);
        bevel (g, ear);
        // Two holes per row, each 50 pixels inside the row's edges: 150 and 420 for row 0, 522 and
        // 792 for row 1.
        for (float y : {150.0f, 420.0f, 522.0f, 792.0f})
        {
            const auto hole = Rectangle<float> (30.0f, 14.0f).withCentre ({ear.getCentreX(), y});
            g.setColour (Colour (0xff08090a));
            // A corner radius of 7 on a 14-pixel height rounds the ends fully, making an oval
            // slot.
            g.fillRoundedRectangle (hole, 7.0f);
            groove (g, hole, 0.8f);
        }
    }

    // The two rows of cells: a recessed bay between two rails per row.
    for (int row = 0; row < 2; ++row)
    {
        const float top = rowTops[row], bottom = rowBottoms[row];
        const Rectangle<float> bay (gridLeft, top, gridRight - gridLeft, bottom - top);
        verticalGradient (g, bay, Colour (0xff131416), Colour (0xff0c0d0e));
        groove (g, bay);

        // The rails are 19 pixels high, one pixel under the bay's top and ending one pixel above
        // its bottom, so the groove's edge lines stay visible.
        for (const float railTop : {top + 1.0f, bottom - 20.0f})
        {
            const Rectangle<float> rail (gridLeft, railTop, gridRight - gridLeft, 19.0f);
            verticalGradient (g, rail, Colour (0xff5a5e64), Colour (0xff3a3d42));
            bevel (g, rail);
        }

        for (int column = 0; column < 21; ++column)
        {
            const float left = gridLeft + cellWidth * (float) column;
            // Dividers are drawn only between cells and span between the rails (top + 20 to bottom
            // - 20): a dark line with a faint light one a pixel to its right.
            if (column > 0)
            {
                g.setColour (Colours::black.withAlpha (0.5f));
                g.fillRect (left - 0.5f, top + 20.0f, 1.0f, bottom - top - 40.0f);
                g.setColour (Colours::white.withAlpha (0.04f));
                g.fillRect (left + 0.5f, top + 20.0f, 1.0f, bottom - top - 40.0f);
            }
            // The rack holes sit 34 pixels into the cell, near its centre (34.75), and 10.5 pixels
            // from the bay's edges, in the middle of each rail.
            const float holeX = left + 34.0f;
            rackHole (g, {holeX, top + 10.5f}, 4.5f);
            rackHole (g, {holeX, bottom - 10.5f}, 4.5f);

            g.setColour (Colours::white.withAlpha (0.07f));
            g.setFont (pxFont (15.0f));
            // Cells are numbered across row 0, then row 1: row 1, column 0 is 22, and the last
            // cell is 42. Alpha 0.07 keeps the numbers faint.
            g.drawText (juce::String (row * 21 + column + 1),
                        Rectangle<float> (left, (top + bottom) * 0.5f - 10.0f, cellWidth, 20.0f), juce::Justification::centred,
                        false);
        }
    }

    // Footer with a row of vents and the model line.
    const Rectangle<float> footer (6.0f, 850.0f, W - 12.0f, H - 856.0f);
    // The footer runs from y 850 to 6 pixels above the bottom: H - 856 tall, which is 168 for the
    // 1024-pixel board.
    g.setColour (Colours::black.withAlpha (0.15f));
    g.fillRoundedRectangle (footer, 6.0f);
    bevel (g, footer, 0.8f);
    // 58 slots from x 120 at a 24-pixel pitch, ending at 1498. Each is 96 tall, from 880 to 976,
    // above the captions at 990.
    for (int i = 0; i < 58; ++i)
    {
        const Rectangle<float> slot (120.0f + (float) i * 24.0f, 880.0f, 10.0f, 96.0f);
        g.setColour (Colour (0xff0d0e10));
        g.fillRoundedRectangle (slot, 5.0f);
        groove (g, slot, 0.6f);
    }
    g.setColour (Colour (0xff6f747b));
    g.setFont (pxFont (15.0f).withExtraKerningFactor (0.3f));
    g.drawText ("PLEXION  /  2 x 21 SLOTS", Rectangle<float> (120.0f, 990.0f, 600.0f, 20.0f), juce::Justification::centredLeft,
                false);
    // Right-aligned to end 120 pixels from the right edge, matching the left caption's margin.
    g.drawText ("KORVANE AUDIO", Rectangle<float> (W - 520.0f, 990.0f, 400.0f, 20.0f), juce::Justification::centredRight, false);
}

// The shadow's gradients: the window's edges darken slightly, the upper rail
// of each row casts a short shadow downwards and the left ear one to the
// right. Each darkens from its start (top or left) or from its end.
struct ShadowStrip
{
    Rectangle<float> area;
    // vertical means the gradient runs top to bottom, otherwise left to right. fromStart puts the
    // dark end at the top or left edge.
    bool vertical, fromStart;
    // The opacity at the dark end; the other end is clear.
    float alpha;
};

std::vector<ShadowStrip> boardShadowStrips()
{
    // The strips are laid out in the shadow asset's own pixels, which match the background's size,
    // so the grid constants apply to both.
    const auto size = getAssetGeometry (AssetId::boardShadow);
    const float W = (float) size.width, H = (float) size.height;
    // The window edges: top 10 pixels, bottom 14, left 10, right 12. The bottom and right strips
    // darken towards the edge, from their end.
    std::vector<ShadowStrip> strips {{{0, 0, W, 10}, true, true, 0.45f},
                                     {{0, H - 14, W, 14}, true, false, 0.5f},
                                     {{0, 0, 10, H}, false, true, 0.4f},
                                     {{W - 12, 0, 12, H}, false, false, 0.45f}};
    // A 14-pixel strip below each row's top, under the upper rail.
    for (const float top : rowTops)
        strips.push_back ({{gridLeft, top, gridRight - gridLeft, 14.0f}, true, true, 0.35f});
    // One 10-pixel strip down the left of the grid, from row 0's top to row 1's bottom (742 tall),
    // for seven strips in all.
    strips.push_back ({{gridLeft, rowTops[0], 10.0f, rowBottoms[1] - rowTops[0]}, false, true, 0.3f});
    return strips;
}

void drawBoardShadow (juce::Image& image)
{
    juce::Graphics g (image);
    // Painting into the whole image makes the scale 1, so the cached asset holds exactly the
    // strips that paintBoardShadow draws elsewhere.
    paintBoardShadow (g, image.getBounds().toFloat());
}
} // namespace

void paintBoardShadow (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The saved state undoes the transform and the fill when the function returns, leaving the
    // caller's context as it was.
    const juce::Graphics::ScopedSaveState state (g);
    const auto size = getAssetGeometry (AssetId::boardShadow);
    // Maps the asset's pixels onto area. Drawing into 813 x 512 at (10, 20) scales by 0.5, so a
    // strip at x 82.6 lands at 51.3. The strips are vector gradients, so they stay smooth at any
    // scale.
    g.addTransform (juce::AffineTransform::scale (area.getWidth() / (float) size.width, area.getHeight() / (float) size.height)
                        .translated (area.getX(), area.getY()));
    for (const auto& strip : boardShadowStrips())
    {
        const auto r = strip.area;
        const auto dark = Colours::black.withAlpha (strip.alpha), clear = Colours::black.withAlpha (0.0f);
        // a is the dark end and b the clear one. The bottom strip {0, 1010, 1626, 14} (vertical,
        // not from its start) is dark at its bottom-left, y 1024, and clear at y 1010.
        const auto a = strip.fromStart ? r.getTopLeft() : (strip.vertical ? r.getBottomLeft() : r.getTopRight());
        const auto b = strip.fromStart ? (strip.vertical ? r.getBottomLeft() : r.getTopRight()) : r.getTopLeft();
        g.setGradientFill (juce::ColourGradient (dark, a, clear, b, false));
        g.fillRect (r);
    }
}

std::vector<juce::Rectangle<float>> boardShadowAreas()
{
    std::vector<juce::Rectangle<float>> areas;
    // The same strips the painting uses. Outside them the cleared shadow image stays transparent.
    for (const auto& strip : boardShadowStrips())
        areas.push_back (strip.area);
    return areas;
}

namespace
{
// ----------------------------------------------------------------- faces

enum class Texture
{
    // drawFace uses amount 0.06 with streak 0.96 for brushed, 0.05 with 0.5 for grain and 0.015
    // with 0.9 for smooth; wood uses its own grain.
    brushed,
    wood,
    grain,
    smooth
};

using Icon = void (*) (juce::Graphics&, Rectangle<float>, Colour);
// A decoration over a face's gradient, given the face's size.
using Pattern = void (*) (juce::Graphics&, float w, float h);

// Where a face shows its kind's name and icon.
enum class NameBar
{
    // A bar across the face above the lower screws: the icon with the name
    // beside it, or on a narrow face under it.
    across,
    // The same, lower and slimmer, so that the value labels of the lowest
    // knob row stand clear of it.
    slim,
    // Upright in the lower left corner, read from bottom to top, where the
    // controls fill the lowest row.
    upright,
    // A plate behind the output jacks where the bar would be, and the name
    // as a badge beside the amount knob.
    badge
};

// A kind's face: its picture's size, name, colours and decoration.
struct FaceRecord
{
    // A width under 100 makes the face narrow in drawFace; a width under 150 takes the smaller
    // name font.
    int width, height;
    const char* label;
    // The ends of the face's vertical gradient.
    Colour top, bottom;
    Texture texture;
    // bar fills the name bar or plate, ink colours the name, and accent colours the icon and the
    // short line under the bar.
    Colour bar, ink, accent;
    // Drawn into a small box in the name bar or badge, with accent as its colour. The palette and
    // meter icons use fixed colours instead.
    Icon icon;
    NameBar nameBar = NameBar::across;
    // Drawn after the face's gradient and before its texture, so the texture covers it too.
    Pattern pattern = nullptr;
    // The sheen at the top (a light face takes more).
    float sheen = 0.12f;
};

juce::PathStrokeType iconStroke (float w = 2.0f)
{
    // Rounded joints and caps keep the small curves of the icons free of spikes.
    return juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

void strokeFunction (juce::Graphics& g, Rectangle<float> r, std::function<float (float)> f, float width = 2.0f)
{
    juce::Path p;
    // 41 samples, with t from 0 to 1. f(t) = 0 lands on the box's bottom edge and 1 on its top:
    // with r = (10, 20, 40, 10), t = 0.5 and f = 0.5 give the point (30, 25).
    for (int i = 0; i <= 40; ++i)
    {
        const float t = (float) i / 40.0f;
        const juce::Point<float> pt (r.getX() + t * r.getWidth(), r.getBottom() - f (t) * r.getHeight());
        if (i == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    g.strokePath (p, iconStroke (width));
}

const Icon echoIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    for (int i = 0; i < 4; ++i)
    {
        // Four bars, each shorter and fainter than the one before: heights of 100, 80, 60 and 40%
        // of the box and alpha 1, 0.78, 0.56 and 0.34, spaced a quarter of the width apart.
        const float s = r.getHeight() * (1.0f - 0.2f * (float) i);
        g.setColour (c.withAlpha (1.0f - 0.22f * (float) i));
        g.fillRoundedRectangle (
            Rectangle<float> (3.0f, s).withCentre ({r.getX() + 3.0f + (float) i * r.getWidth() / 4.0f, r.getCentreY()}), 1.5f);
    }
};

const Icon filterIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    g.setColour (c);
    // Rises steeply from 0.45 at t = 0 to 0.95 at t = 0.55 (a fourth power), then falls away
    // exponentially to about 0.04 at t = 1.
    strokeFunction (g, r,
                    [] (float t)
                    { return t < 0.55f ? 0.45f + 0.5f * std::pow (t / 0.55f, 4.0f) : 0.95f * std::exp (-(t - 0.55f) * 7.0f); });
};

const Icon bandsIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    const float heights[] = {0.5f, 0.8f, 1.0f, 0.65f, 0.9f, 0.4f};
    for (int i = 0; i < 6; ++i)
    {
        const float h = r.getHeight() * heights[i];
        // Bars 1 and 4 are mixed 40% towards red. The heights come from the table above.
        g.setColour (i % 3 == 1 ? c.interpolatedWith (Colours::red, 0.4f) : c);
        g.fillRect (r.getX() + (float) i * r.getWidth() / 6.0f + 1.0f, r.getBottom() - h, r.getWidth() / 6.0f - 2.0f, h);
    }
};

const Icon ringsIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    const auto centre = r.getCentre();
    for (int i = 1; i <= 3; ++i)
    {
        g.setColour (c.withAlpha (1.0f - 0.25f * (float) (i - 1)));
        // Radii of 0.17, 0.34 and 0.51 of the height, each ring fainter than the one inside it.
        const float rad = r.getHeight() * 0.17f * (float) i;
        g.drawEllipse (Rectangle<float> (rad * 2.0f, rad * 2.0f).withCentre (centre), 1.8f);
    }
};

const Icon boltIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    juce::Path bolt;
    // Maps fractions of the box to points, so the bolt's six corners scale with the box.
    const auto p = [r] (float x, float y)
    { return juce::Point<float> (r.getX() + x * r.getWidth(), r.getY() + y * r.getHeight()); };
    bolt.startNewSubPath (p (0.62f, 0.0f));
    bolt.lineTo (p (0.22f, 0.56f));
    bolt.lineTo (p (0.48f, 0.56f));
    bolt.lineTo (p (0.36f, 1.0f));
    bolt.lineTo (p (0.80f, 0.40f));
    bolt.lineTo (p (0.54f, 0.40f));
    bolt.closeSubPath();
    g.setColour (c);
    g.fillPath (bolt);
};

const Icon kneeIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    g.setColour (c.withAlpha (0.35f));
    g.drawLine ({r.getBottomLeft(), r.getTopRight()}, 1.0f);
    g.setColour (c);
    // Follows the faint diagonal up to the middle, then rises at 0.3 of its slope, so f(1) = 0.65.
    strokeFunction (g, r, [] (float t) { return t < 0.5f ? t : 0.5f + (t - 0.5f) * 0.3f; });
};

const Icon paletteIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour)
{
    // The given colour is ignored: three fixed colours, with the middle dot raised to 35% of the
    // height and the others at 62%.
    const Colour colours[] = {Colour (0xff3d7bd9), Colour (0xff21b5a5), Colour (0xfff2c94c)};
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (colours[i]);
        g.fillEllipse (Rectangle<float> (r.getHeight() * 0.62f, r.getHeight() * 0.62f)
                           .withCentre ({r.getX() + r.getWidth() * (0.3f + 0.2f * (float) i),
                                         r.getY() + r.getHeight() * (i == 1 ? 0.35f : 0.62f)}));
    }
};

const Icon meterIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour)
{
    for (int i = 0; i < 6; ++i)
    {
        const float h = r.getHeight() * (0.25f + 0.13f * (float) i);
        // The given colour is ignored. Heights rise from 25% to 90% of the box in steps of 13%;
        // the first four bars take one colour and the last two another.
        g.setColour (i < 4 ? Colour (0xff4cd964) : Colour (0xfff2d13c));
        g.fillRect (r.getX() + (float) i * r.getWidth() / 6.0f + 1.0f, r.getBottom() - h, r.getWidth() / 6.0f - 2.0f, h);
    }
};

const Icon sineIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    g.setColour (c);
    // One full period, between 0.05 and 0.95 of the box.
    strokeFunction (g, r, [] (float t) { return 0.5f + 0.45f * std::sin (t * juce::MathConstants<float>::twoPi); });
};

const Icon envelopeIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    g.setColour (c);
    strokeFunction (g, r,
                    [] (float t)
                    {
                        // Attack to 1 by t = 0.2, decay to 0.6 by 0.4, flat until 0.75, then
                        // release to 0 at t = 1.
                        if (t < 0.2f)
                            return t / 0.2f;
                        if (t < 0.4f)
                            return 1.0f - 0.4f * (t - 0.2f) / 0.2f;
                        if (t < 0.75f)
                            return 0.6f;
                        return 0.6f * (1.0f - (t - 0.75f) / 0.25f);
                    });
};

const Icon followerIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    // A fixed seed, so the icon looks the same on each draw.
    juce::Random random (3);
    g.setColour (c.withAlpha (0.45f));
    for (int i = 0; i < 14; ++i)
    {
        const float x = r.getX() + (float) i * r.getWidth() / 14.0f;
        // The envelope is near zero at both ends and peaks in the middle. Each bar's lower end
        // follows it; its upper end follows a random fraction of it.
        const float env = std::sin ((float) i / 13.0f * 3.1f);
        g.drawVerticalLine ((int) x, r.getCentreY() - env * r.getHeight() * 0.5f * random.nextFloat(),
                            r.getCentreY() + env * r.getHeight() * 0.5f);
    }
    g.setColour (c);
    // A hump from 0.5 up to 0.98 and back down to about 0.52.
    strokeFunction (g, r, [] (float t) { return 0.5f + 0.48f * std::sin (t * 3.1f); });
};

const Icon regulatorIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    g.setColour (c);
    // Four steps, at 0.1, 0.3, 0.5 and 0.7. The last sample, t = 1, gives floor (4) / 4 and jumps
    // to 0.9.
    strokeFunction (g, r, [] (float t) { return std::floor (t * 4.0f) / 4.0f * 0.8f + 0.1f; });
};

const Icon splitIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    g.setColour (c);
    juce::Path p;
    const auto start = juce::Point<float> (r.getX(), r.getCentreY());
    const auto mid = juce::Point<float> (r.getCentreX() - 2.0f, r.getCentreY());
    p.startNewSubPath (start);
    p.lineTo (mid);
    // Three branches from just left of the centre to the right edge: 40% of the height above the
    // centre, level with it, and 40% below.
    for (float dy : {-0.4f, 0.0f, 0.4f})
    {
        p.startNewSubPath (mid);
        p.lineTo (r.getRight(), r.getCentreY() + dy * r.getHeight());
    }
    g.strokePath (p, iconStroke (2.0f));
};

const Icon penIcon = [] (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    g.setColour (c);
    // The wave takes the left 70% of the box, with a thinner 1.6 stroke and a swing that shrinks
    // towards its end.
    strokeFunction (
        g, r.withTrimmedRight (r.getWidth() * 0.3f),
        [] (float t) { return 0.3f + 0.25f * std::sin (t * 9.0f) * (1.0f - t * 0.5f); }, 1.6f);
    // A 6-pixel dot where the trimmed box ends, at half height.
    g.fillEllipse (
        Rectangle<float> (6.0f, 6.0f).withCentre ({r.getRight() - r.getWidth() * 0.3f, r.getBottom() - r.getHeight() * 0.5f}));
};

// Decorations of the faces that carry a pattern of their own.
void greenRedGreenBands (juce::Graphics& g, float w, float h)
{
    g.setColour (Colour (0xff8e2a2a));
    // A band from 36% to 62% of the height, with a dark 1-pixel line along each of its edges.
    g.fillRect (0.0f, h * 0.36f, w, h * 0.26f);
    g.setColour (Colours::black.withAlpha (0.3f));
    g.fillRect (0.0f, h * 0.36f, w, 1.0f);
    g.fillRect (0.0f, h * 0.62f - 1.0f, w, 1.0f);
}

void blueTealBlueWithChevrons (juce::Graphics& g, float w, float h)
{
    g.setColour (Colour (0xff1d8a86));
    // The middle column, from 34% to 66% of the width.
    g.fillRect (w * 0.34f, 0.0f, w * 0.32f, h);
    g.setColour (Colours::white.withAlpha (0.05f));
    // Starting at y = -w puts the first chevrons above the face, so their V's still reach into the
    // top. Each V dips 18 pixels at the centre, and one is drawn every 26 pixels.
    for (float y = -w; y < h; y += 26.0f)
    {
        juce::Path chevron;
        chevron.startNewSubPath (0.0f, y);
        chevron.lineTo (w * 0.5f, y + 18.0f);
        chevron.lineTo (w, y);
        g.strokePath (chevron, juce::PathStrokeType (5.0f));
    }
    g.setColour (Colours::white.withAlpha (0.35f));
    // Thin light lines at half height, across the two outer columns only.
    g.fillRect (0.0f, h * 0.5f, w * 0.34f, 1.0f);
    g.fillRect (w * 0.66f, h * 0.5f, w * 0.34f, 1.0f);
}

void darkCircularMark (juce::Graphics& g, float w, float h)
{
    // A circle half the face's width across, centred slightly above the middle (at 45% of the
    // height).
    const auto mark = Rectangle<float> (w * 0.5f, w * 0.5f).withCentre ({w * 0.5f, h * 0.45f});
    g.setColour (Colour (0xff3f3f3f).withAlpha (0.09f));
    g.drawEllipse (mark, 10.0f);
    // A second, thinner ring, 22% of the diameter in on each side: on a 347-wide face, the outer
    // ring is 173.5 across and the inner one 97.2.
    g.drawEllipse (mark.reduced (mark.getWidth() * 0.22f), 4.0f);
}

// One face per unit kind, keyed by the kind's class like its declarations
// (kindName, parameterTable). The table of faces is made from EveryUnitKind,
// so a kind without a face here stops the build. The size is the panel's
// body, on which the panel's layout relies.
template <typename Unit> FaceRecord faceOf() = delete;

// Values follow FaceRecord's field order: size, label, gradient top and bottom, texture, bar, ink,
// accent, icon, then name bar, pattern and sheen where they differ from the defaults.
template <> FaceRecord faceOf<TessalyNode>()
{
    return {202,
            365,
            "TESSALY",
            Colour (0xff2c5d9e),
            Colour (0xff173a6b),
            Texture::brushed,
            Colour (0xff0f2440),
            Colour (0xffe6eefa),
            Colour (0xff8cc4ff),
            echoIcon};
}

template <> FaceRecord faceOf<SweepNode>()
{
    return {202,
            365,
            "SWEEP",
            Colour (0xff7a4b2a),
            Colour (0xff4f2e18),
            Texture::wood,
            Colour (0xff1c1512),
            Colour (0xfff1e3cf),
            Colour (0xffe8a25a),
            filterIcon};
}

template <> FaceRecord faceOf<KalMuroNode>()
{
    return {410,
            365,
            "kalMuro",
            Colour (0xff2f7a48),
            Colour (0xff1d5232),
            Texture::grain,
            Colour (0xff10261a),
            Colour (0xffeaf5ec),
            Colour (0xff9be3a9),
            bandsIcon,
            NameBar::across,
            greenRedGreenBands};
}

// The only smooth texture, and the only face that sets its own sheen: 0.25 instead of the default
// 0.12.
template <> FaceRecord faceOf<NimbrelNode>()
{
    return {347,
            371,
            "NIMBREL",
            Colour (0xffe3e5e8),
            Colour (0xffb9bdc3),
            Texture::smooth,
            Colour (0xff2b2d31),
            Colour (0xfff2f2f2),
            Colour (0xffc8ccd2),
            ringsIcon,
            NameBar::across,
            darkCircularMark,
            0.25f};
}

template <> FaceRecord faceOf<ChargerNode>()
{
    return {202,
            365,
            "CHARGER",
            Colour (0xffd9922b),
            Colour (0xffa8661a),
            Texture::brushed,
            Colour (0xff5a3208),
            Colour (0xfffff2dc),
            Colour (0xffffd54a),
            boltIcon};
}

template <> FaceRecord faceOf<PressureNode>()
{
    return {202,
            365,
            "PRESSURE",
            Colour (0xff3c4650),
            Colour (0xff252c33),
            Texture::brushed,
            Colour (0xff14181c),
            Colour (0xffe4e9ee),
            Colour (0xffff7a45),
            kneeIcon};
}

template <> FaceRecord faceOf<PaletteNode>()
{
    return {347,
            371,
            "PALETTE",
            Colour (0xff22508f),
            Colour (0xff173868),
            Texture::grain,
            Colour (0xff0e1f38),
            Colour (0xffe8f0fb),
            Colour (0xff21b5a5),
            paletteIcon,
            NameBar::slim,
            blueTealBlueWithChevrons};
}

// 130 wide, which is under 150, so its name takes the smaller font (15).
template <> FaceRecord faceOf<GainNode>()
{
    return {130,
            371,
            "GAIN",
            Colour (0xff4f6f8f),
            Colour (0xff35506b),
            Texture::brushed,
            Colour (0xff1b2836),
            Colour (0xffe9f0f6),
            Colour (0xff4cd964),
            meterIcon};
}

template <> FaceRecord faceOf<LFONode>()
{
    return {135,
            365,
            "LFO",
            Colour (0xff4b3a78),
            Colour (0xff2d2250),
            Texture::brushed,
            Colour (0xff1a1430),
            Colour (0xffece6fb),
            Colour (0xffb89cff),
            sineIcon,
            NameBar::badge};
}

template <> FaceRecord faceOf<EnvFollowerNode>()
{
    return {135,
            365,
            "ENV FOLLOWER",
            Colour (0xff1f6f72),
            Colour (0xff124648),
            Texture::brushed,
            Colour (0xff0a2526),
            Colour (0xffe2f6f6),
            Colour (0xff6fe3e0),
            followerIcon,
            NameBar::upright};
}

template <> FaceRecord faceOf<AdsrNode>()
{
    return {135,
            365,
            "ADSR",
            Colour (0xff7c2c36),
            Colour (0xff511b23),
            Texture::brushed,
            Colour (0xff2a0e12),
            Colour (0xfffbe7ea),
            Colour (0xffff8c9a),
            envelopeIcon};
}

// Shorter than every other face: 356 tall where the rest are 365 or 371.
template <> FaceRecord faceOf<RegulatorNode>()
{
    return {135,
            356,
            "REGULATOR",
            Colour (0xff5f6a34),
            Colour (0xff3e4620),
            Texture::brushed,
            Colour (0xff20240f),
            Colour (0xfff0f3e1),
            Colour (0xffd8e86a),
            regulatorIcon};
}

template <> FaceRecord faceOf<DispatcherNode>()
{
    // 65 wide, which is under 100, so drawFace treats it as narrow: a 46-pixel bar with the icon
    // above the name.
    return {65,
            371,
            "DISPATCH",
            Colour (0xff4a4d52),
            Colour (0xff2e3034),
            Texture::brushed,
            Colour (0xff17181a),
            Colour (0xffe8e9eb),
            Colour (0xff00bfff),
            splitIcon};
}

template <> FaceRecord faceOf<CVWriterNode>()
{
    return {65,
            371,
            "CV WRITE",
            Colour (0xff33363a),
            Colour (0xff1f2124),
            Texture::brushed,
            Colour (0xff111213),
            Colour (0xffe8e9eb),
            Colour (0xffff5a3c),
            penIcon};
}

template <typename... Kinds> std::array<FaceRecord, numUnitKinds> facesOf (KindList<Kinds...>)
{
    // Expanded in the order of EveryUnitKind, so index i of the array holds the face of type index
    // i.
    return {{faceOf<typename Kinds::Class>()...}};
}

// The faces by type index.
const std::array<FaceRecord, numUnitKinds>& faces()
{
    // Built once, on the first call. The language makes this static's initialisation happen only
    // once, even with concurrent callers.
    static const auto table = facesOf (EveryUnitKind {});
    return table;
}

// A kind's face; the seed (its type index) gives each face its own texture.
void drawFace (const FaceRecord& style, int seed, juce::Image& image)
{
    const float w = (float) image.getWidth(), h = (float) image.getHeight();
    // Under 100 pixels wide, the name bar stacks the icon over the name and the accent line spans
    // the bar.
    const bool narrow = w < 100.0f;

    {
        // Gradient and pattern are drawn first, in a context of their own that ends before the
        // texture edits the pixels, so the texture falls over both.
        juce::Graphics g (image);
        verticalGradient (g, {0, 0, w, h}, style.top, style.bottom);
        if (style.pattern != nullptr)
            style.pattern (g, w, h);
    }

    // The seed varies the noise from face to face, while each face gets the same texture every
    // time it is drawn.
    switch (style.texture)
    {
        case Texture::wood:
            addWoodGrain (image, image.getBounds(), seed);
            break;
        case Texture::brushed:
            addTexture (image, image.getBounds(), 0.06f, 0.96f, seed);
            break;
        case Texture::grain:
            addTexture (image, image.getBounds(), 0.05f, 0.5f, seed);
            break;
        case Texture::smooth:
            addTexture (image, image.getBounds(), 0.015f, 0.9f, seed);
            break;
    }

    juce::Graphics g (image);

    // Light from the upper left: a sheen at the top, shade at the bottom.
    g.setGradientFill (juce::ColourGradient (Colours::white.withAlpha (style.sheen), 0, 0, Colours::white.withAlpha (0.0f),
                                             w * 0.6f, h * 0.35f, false));
    // The sheen fades from the top-left corner to clear at (0.6 w, 0.35 h), over the textured
    // face.
    g.fillRect (0.0f, 0.0f, w, h);
    // A stronger bevel than the board's: alpha 0.192 for the light edges and 0.42 for the dark
    // ones.
    bevel (g, {0, 0, w, h}, 1.2f);

    // Output jacks stand where the name bar would: a plate behind them, and
    // the name as a badge beside the amount knob.
    if (style.nameBar == NameBar::badge)
    {
        // The plate is 52 pixels tall and ends 20 pixels above the bottom, like the wide name
        // bars.
        const Rectangle<float> plate (3.0f, h - 72.0f, w - 6.0f, 52.0f);
        g.setColour (style.bar);
        g.fillRoundedRectangle (plate, 3.0f);
        groove (g, plate);
        // The badge sits at a fixed y of 234, 6 pixels in from the right edge. It is 28 x 36, with
        // the icon in its upper part and the name in the 14 pixels below.
        const Rectangle<float> badge (w - 34.0f, 234.0f, 28.0f, 36.0f);
        g.setColour (style.bar.withAlpha (0.8f));
        g.fillRoundedRectangle (badge, 3.0f);
        style.icon (g, Rectangle<float> (18.0f, 12.0f).withCentre ({badge.getCentreX(), badge.getY() + 11.0f}), style.accent);
        g.setColour (style.ink);
        g.setFont (pxFont (12.0f, true));
        g.drawText (style.label, badge.withTrimmedTop (19.0f).withTrimmedBottom (3.0f), juce::Justification::centred);
        g.setColour (style.accent.withAlpha (0.7f));
        // On a badge face, the accent line goes under the plate, 16 pixels above the bottom.
        g.fillRect (12.0f, h - 16.0f, 28.0f, 2.0f);
        // A badge face draws no name bar.
        return;
    }

    // The name bar above the lower screws.
    const bool slimBar = style.nameBar == NameBar::slim;
    const bool upright = style.nameBar == NameBar::upright;
    // narrow wins over slim: a narrow face marked slim would still get the 46-pixel bar.
    const float barHeight = narrow ? 46.0f : (slimBar ? 26.0f : 36.0f);
    // Across bars end 20 pixels above the face's bottom (18 for slim): a 202 x 365 face gives (3,
    // 309, 196, 36), and the slim 371-high face gives y 327 with height 26. The upright bar, 33 x
    // 96, starts 115 above the bottom and ends 19 above it.
    const auto bar = upright ? Rectangle<float> (3.0f, h - 115.0f, 33.0f, 96.0f)
                             : Rectangle<float> (3.0f, h - (slimBar ? 18.0f : 20.0f) - barHeight, w - 6.0f, barHeight);
    g.setColour (style.bar);
    g.fillRoundedRectangle (bar, 3.0f);
    groove (g, bar);

    if (upright)
    {
        style.icon (g, Rectangle<float> (20.0f, 15.0f).withCentre ({bar.getCentreX(), bar.getY() + 13.0f}), style.accent);
        g.setColour (style.ink);
        g.setFont (pxFont (12.0f, true).withExtraKerningFactor (0.08f));
        // Read from bottom to top.
        const auto text = bar.withTrimmedTop (26.0f).withTrimmedBottom (4.0f);
        const juce::Graphics::ScopedSaveState saved (g);
        // Turning -90 degrees about the text area's centre makes the text read upwards. The
        // rectangle passed below swaps width and height (33 x 66 becomes 66 x 33), so after the
        // turn it covers the same area.
        g.addTransform (
            juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, text.getCentreX(), text.getCentreY()));
        // One line, squeezed horizontally down to 60% before it is cut short.
        g.drawFittedText (style.label,
                          Rectangle<float> (text.getHeight(), text.getWidth()).withCentre (text.getCentre()).toNearestInt(),
                          juce::Justification::centred, 1, 0.6f);
    }
    else if (narrow)
    {
        // The icon sits 13 pixels below the bar's top. The name fills the 16 pixels between 24
        // from the top and 6 from the bottom.
        style.icon (g, Rectangle<float> (18.0f, 14.0f).withCentre ({bar.getCentreX(), bar.getY() + 13.0f}), style.accent);
        g.setColour (style.ink);
        g.setFont (pxFont (11.0f, true));
        g.drawFittedText (style.label, bar.withTrimmedTop (24.0f).withTrimmedBottom (6.0f).toNearestInt(),
                          juce::Justification::centred, 1, 0.6f);
    }
    else
    {
        // The icon is centred 20 pixels in from the bar's left. The name starts 38 pixels in,
        // clear of it.
        const auto iconArea = Rectangle<float> (24.0f, 18.0f).withCentre ({bar.getX() + 20.0f, bar.getCentreY()});
        style.icon (g, iconArea, style.accent);
        g.setColour (style.ink);
        // Faces under 150 wide (130 and 135) take 15 instead of 20.
        g.setFont (pxFont (w < 150.0f ? 15.0f : 20.0f, true).withExtraKerningFactor (0.08f));
        g.drawFittedText (style.label, bar.withTrimmedLeft (38.0f).withTrimmedRight (6.0f).toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.6f);
    }

    // A fine accent line along the bar's lower edge.
    g.setColour (style.accent.withAlpha (0.75f));
    // On narrow faces the line spans the bar less 4 pixels at each end. Otherwise it is 28 long,
    // which also fits the upright 33-wide bar.
    g.fillRect (bar.getX() + 4.0f, bar.getBottom() - 3.0f, narrow ? bar.getWidth() - 8.0f : 28.0f, 1.5f);
}
} // namespace

AssetGeometry faceGeometry (int typeIndex)
{
    // Out-of-range type indices give the default 0 x 0 geometry.
    if (!juce::isPositiveAndBelow (typeIndex, numUnitKinds))
        return {};
    const auto& face = faces()[(size_t) typeIndex];
    return {face.width, face.height, 1};
}

void drawBoardArtwork (AssetId id, juce::Image& image)
{
    // For the background, the shadow and every control id this index is negative, so only real
    // faces reach drawFace. Ids outside the three branches draw nothing.
    const int face = (int) id - (int) AssetId::firstFace;
    if (id == AssetId::boardBackground)
        drawBoardBackground (image);
    else if (id == AssetId::boardShadow)
        drawBoardShadow (image);
    else if (juce::isPositiveAndBelow (face, numUnitKinds))
        drawFace (faces()[(size_t) face], face, image);
}
