/*
 * Paints the control artwork (knobs, jack, toggle levers and a screw head) into images, and sends
 * each AssetId to its drawer through drawControlArtwork. Most drawers hand forEachFrame a frame
 * count and a lambda that gets one frame's bounds and index, so a single image holds a strip of
 * states. Knobs differ only by an entry in the style table, while the other assets are reached
 * through a table of function pointers kept in AssetId order. Every drawer paints back to front:
 * shadow, body, bevel, then details on top.
 */
#include "kit/artwork/ControlArt.h"

#include "kit/artwork/ArtHelpers.h"

#include <array>

namespace art
{
namespace
{
// colour is the ARGB base tone; flat gives softer shading, with no ribs and no dome highlight.
struct KnobStyle
{
    juce::uint32 colour;
    bool flat;
};

// Dark grey, light grey, yellow, blue, pink, orange-red, dark grey flat,
// violet.
constexpr std::array<KnobStyle, 8> knobStyles {{{0xff3b3e43, false},
                                                {0xffc4c8ce, false},
                                                {0xffe9c02a, false},
                                                {0xff2f7fd6, false},
                                                {0xffe0478f, false},
                                                {0xffe8552b, false},
                                                {0xff36393e, true},
                                                {0xff7a4fd0, false}}};

// Frames: 0 normal, 1 mouse over (a touch brighter), 2 pressed (the cap
// sinks: darker, a shorter shadow).
void drawKnobFrame (juce::Graphics& g, juce::Point<float> c, KnobStyle style, int frame)
{
    // The ribs run from 17.2 (cap radius plus 1.2) to 20.2 (body radius minus 0.8) from the
    // centre, so they stay on the skirt and clear the cap.
    constexpr float bodyRadius = 21.0f, capRadius = 16.0f;
    // Only the mouse-over frame is brightened, by 12%; the pressed frame keeps the base tone for
    // the skirt and darkens only the cap.
    const auto base = juce::Colour (style.colour).withMultipliedBrightness (frame == 1 ? 1.12f : 1.0f);
    const bool pressed = frame == 2;
    const auto body = juce::Rectangle<float> (2 * bodyRadius, 2 * bodyRadius).withCentre (c);

    juce::Path bodyPath;
    bodyPath.addEllipse (body);
    // When pressed, the shadow gets 1.5 and a straight-down offset of (0, 1) instead of 2.0 and
    // (1, 1).
    castShadow (g, bodyPath, pressed ? 1.5f : 2.0f, 0.65f, pressed ? juce::Point<int> (0, 1) : juce::Point<int> (1, 1));

    // Skirt.
    if (style.flat)
        fillLit (g, bodyPath, body, base.brighter (0.15f), base.darker (0.25f));
    else
        fillLit (g, bodyPath, body, base.brighter (0.45f), base.darker (0.75f));

    // Grip: fine ribs around the skirt, each a shadow line beside a lit one.
    if (!style.flat)
    {
        // 40 ribs, one every 9 degrees.
        constexpr int ribs = 40;
        for (int i = 0; i < ribs; ++i)
        {
            // Worked values, with screen y growing downward: at a = 225° dir is (-0.707, -0.707)
            // and facing ≈ 1.0; at a = 0 facing ≈ 0.15; at 45° facing ≈ 0. The shadow alpha thus
            // runs from 0.22 to 0.40 and the lit alpha from 0.05 to 0.21.
            const float a = juce::MathConstants<float>::twoPi * (float) i / (float) ribs;
            const auto dir = juce::Point<float> (std::cos (a), std::sin (a));
            // Ribs facing the light are lighter.
            const float facing = 0.5f + 0.5f * (-dir.x - dir.y) * 0.7071f;
            const auto from = c + dir * (capRadius + 1.2f), to = c + dir * (bodyRadius - 0.8f);
            g.setColour (juce::Colours::black.withAlpha (0.22f + 0.18f * (1.0f - facing)));
            g.drawLine ({from, to}, 0.9f);
            // The lit line is the rib's line moved 0.9 px a quarter turn sideways, so the two
            // lines sit next to each other rather than overlapping.
            const auto side = juce::Point<float> (-dir.y, dir.x) * 0.9f;
            g.setColour (juce::Colours::white.withAlpha (0.05f + 0.16f * facing));
            g.drawLine ({from + side, to + side}, 0.6f);
        }
    }
    // Drawn after the ribs so the bevel covers their outer ends.
    bevelRing (g, body, 1.0f, true, 0.35f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawEllipse (body.reduced (0.2f), 0.7f);

    // Cap: a shallow dome lit from the top left, raised from the skirt.
    const auto cap = juce::Rectangle<float> (2 * capRadius, 2 * capRadius).withCentre (c);
    juce::Path capPath;
    capPath.addEllipse (cap);
    // The cap's shadow must land on the finished skirt, so it goes after the skirt and before the
    // cap fill.
    castShadow (g, capPath, 1.5f, 0.45f, {0, 1});
    const auto capTone = pressed ? base.darker (0.18f) : base;
    // This is a radial gradient (last argument true) centred up and to the left of the middle, so
    // the top-left of the dome is brightest; flat knobs use a narrower contrast.
    juce::ColourGradient dome (capTone.brighter (style.flat ? 0.08f : 0.3f), c.translated (-6.0f, -7.0f),
                               capTone.darker (style.flat ? 0.15f : 0.45f), c.translated (capRadius, capRadius), true);
    g.setGradientFill (dome);
    g.fillEllipse (cap);
    // !pressed flips the bevel, so the pressed cap gets a sunken rim like the jack's hole, which
    // passes false.
    bevelRing (g, cap, 1.2f, !pressed, style.flat ? 0.25f : 0.45f);

    // A soft highlight on the dome.
    if (!style.flat)
    {
        // The highlight is a 15 by 10 ellipse up and to the left, fading to transparent at its
        // top-left corner.
        const auto spot = juce::Rectangle<float> (15.0f, 10.0f).withCentre (c.translated (-4.5f, -6.0f));
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (pressed ? 0.12f : 0.22f), spot.getCentre(),
                                                 juce::Colours::white.withAlpha (0.0f), spot.getTopLeft(), true));
        g.fillEllipse (spot);
    }
}
} // namespace

void drawKnob (juce::Image& image, int style)
{
    // Three frames: normal, mouse over, pressed. style indexes the eight-entry table directly, so
    // it must be 0 to 7.
    forEachFrame (image, 3,
                  [style] (juce::Graphics& g, juce::Rectangle<float> bounds, int frame)
                  { drawKnobFrame (g, bounds.getCentre(), knobStyles[(size_t) style], frame); });
}

void drawJack (juce::Image& image)
{
    // Frame 0 has a grey washer and frame 1 a red, glowing one.
    forEachFrame (image, 2,
                  [] (juce::Graphics& g, juce::Rectangle<float> bounds, int frame)
                  {
                      const auto c = bounds.getCentre();
                      hexNut (g, c, 14.5f);

                      // Washer ring: grey, or lit red while the jack is highlighted.
                      const auto ring = juce::Rectangle<float> (21.0f, 21.0f).withCentre (c);
                      juce::Path ringPath;
                      ringPath.addEllipse (ring);
                      if (frame == 1)
                      {
                          // The glow is drawn before the fill, so the fill covers the glow's
                          // inside and only the halo outside the ring stays visible.
                          juce::DropShadow (juce::Colour (0xffff2a2a).withAlpha (0.9f), 4, {}).drawForPath (g, ringPath);
                          fillLit (g, ringPath, ring, juce::Colour (0xffff6a5a), juce::Colour (0xffa00c0c));
                      }
                      else
                      {
                          fillLit (g, ringPath, ring, juce::Colour (0xff9da1a7), juce::Colour (0xff3e4146));
                      }
                      bevelRing (g, ring, 1.0f, true, 0.5f);

                      // The socket: a dark hole with a sunken rim.
                      const auto hole = juce::Rectangle<float> (12.0f, 12.0f).withCentre (c);
                      // The gradient goes from black just above-left of the centre to dark grey at
                      // the bottom-right corner, making the hole look deep.
                      g.setGradientFill (juce::ColourGradient (juce::Colour (0xff000000),
                                                               hole.getCentre().translated (-1.0f, -1.0f),
                                                               juce::Colour (0xff2a2b2e), hole.getBottomRight(), true));
                      g.fillEllipse (hole);
                      // Expanding by 1 makes the sunken rim frame the hole's edge and not cover
                      // its inside.
                      bevelRing (g, hole.expanded (1.0f), 1.4f, false, 0.6f);
                  });
}

// A toggle switch seen from the front: a nut with a metal bat pointing up,
// down or (three positions) straight at the viewer. Frames per position:
// plain, then mouse over with a pink ring.
void drawLever (juce::Image& image, int positions)
{
    // Two positions give 4 frames and three give 6.
    forEachFrame (image, positions * 2,
                  [positions] (juce::Graphics& g, juce::Rectangle<float> bounds, int frame)
                  {
                      const auto c = bounds.getCentre();
                      // Frames 2k and 2k+1 show position k. With two positions, position 0 is down
                      // (-1) and 1 is up; with three, position - 1 gives 0 → down, 1 → centre, 2 →
                      // up.
                      const int position = frame / 2;
                      const bool hover = frame % 2 == 1;
                      // -1 down, 0 centre, +1 up.
                      const int direction = positions == 2 ? (position == 0 ? -1 : 1) : position - 1;

                      // The hover ring, 25 px across, is drawn first so the nut covers its inside.
                      if (hover)
                      {
                          g.setColour (juce::Colour (0xffcc2f88).withAlpha (0.95f));
                          g.drawEllipse (juce::Rectangle<float> (25.0f, 25.0f).withCentre (c), 1.6f);
                      }
                      hexNut (g, c, 10.5f);
                      metalDisc (g, c, 6.5f, 0.8f);

                      // For the centre position the 9 px tip path is used only to cast a shadow;
                      // the disc is the visible tip, and the early return skips the bat.
                      if (direction == 0)
                      {
                          // End-on: the round tip of the bat, lit from the top left.
                          juce::Path tip;
                          tip.addEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (c));
                          castShadow (g, tip, 2.0f, 0.7f, {2, 2});
                          metalDisc (g, c, 4.5f, 1.1f);
                          return;
                      }

                      // Screen y grows downward, so direction +1 puts the tip 13.5 px above the
                      // centre.
                      const float tipY = c.y - (float) direction * 13.5f;
                      juce::Path bat;
                      // This outline, a trapezoid 6.4 px wide at the base and 4.4 px at the tip
                      // plus an 8 px ball, is used only for the shadow; the shaft is rebuilt
                      // without the ball for the fill.
                      bat.startNewSubPath (c.x - 3.2f, c.y);
                      bat.lineTo (c.x - 2.2f, tipY);
                      bat.lineTo (c.x + 2.2f, tipY);
                      bat.lineTo (c.x + 3.2f, c.y);
                      bat.closeSubPath();
                      bat.addEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre ({c.x, tipY}));
                      castShadow (g, bat, 2.0f, 0.7f, {2, 2});

                      // Cylinder shading across the bat, a ball tip lit from the top left.
                      juce::ColourGradient cylinder (juce::Colour (0xff6d7076), {c.x - 3.2f, 0.0f}, juce::Colour (0xff3d4045),
                                                     {c.x + 3.2f, 0.0f}, false);
                      // Stops along x: dark at the left edge, a bright band at 0.3, mid grey at
                      // 0.6, dark at the right edge. The y of 0 is fine because the gradient is
                      // horizontal.
                      cylinder.addColour (0.3, juce::Colour (0xffeff1f4));
                      cylinder.addColour (0.6, juce::Colour (0xff9a9ea4));
                      g.setGradientFill (cylinder);
                      juce::Path shaft;
                      shaft.startNewSubPath (c.x - 3.2f, c.y);
                      shaft.lineTo (c.x - 2.2f, tipY);
                      shaft.lineTo (c.x + 2.2f, tipY);
                      shaft.lineTo (c.x + 3.2f, c.y);
                      shaft.closeSubPath();
                      g.fillPath (shaft);
                      g.setColour (juce::Colours::black.withAlpha (0.5f));
                      g.strokePath (shaft, juce::PathStrokeType (0.5f));
                      // The ball is drawn last so it covers the shaft's top end.
                      metalDisc (g, {c.x, tipY}, 4.0f, 1.1f);
                  });
}

void drawScrew (juce::Image& image)
{
    // A single image, not a strip: it is painted once, centred in the whole image.
    juce::Graphics g (image);
    const auto c = image.getBounds().toFloat().getCentre();
    juce::Path head;
    head.addEllipse (juce::Rectangle<float> (13.0f, 13.0f).withCentre (c));
    castShadow (g, head, 2.0f, 0.6f);
    metalDisc (g, c, 6.5f, 0.95f);

    // A cross slot, turned a little, cut into the head.
    juce::Path slot;
    // Both bars are centred on the origin, so the 0.35 rad rotation turns the cross about its own
    // middle before it is moved to c.
    slot.addRectangle (-4.6f, -0.8f, 9.2f, 1.6f);
    slot.addRectangle (-0.8f, -4.6f, 1.6f, 9.2f);
    slot.applyTransform (juce::AffineTransform::rotation (0.35f).translated (c));
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    // A faint white copy 0.6 px down and to the right, under the dark slot, leaves a light edge
    // that makes the slot look cut in.
    g.fillPath (slot, juce::AffineTransform::translation (0.6f, 0.6f));
    g.setColour (juce::Colour (0xff1b1c1f));
    g.fillPath (slot);
}
} // namespace art

void drawControlArtwork (AssetId id, juce::Image& image)
{
    // This needs knob0 to knob7 to be the lowest AssetId values; the knob style is the offset from
    // knob0.
    if (id <= AssetId::knob7)
        return art::drawKnob (image, (int) id - (int) AssetId::knob0);

    // In the order of AssetId, from the jack to the emblem.
    using Draw = void (*) (juce::Image&);
    // The order of this table must match AssetId from jack to monitorEmblem. The lambdas capture
    // nothing, so they convert to function pointers.
    static constexpr Draw draws[] = {art::drawJack,
                                     [] (juce::Image& i) { art::drawLever (i, 2); },
                                     [] (juce::Image& i) { art::drawLever (i, 3); },
                                     art::drawBypass,
                                     art::drawPower,
                                     art::drawInvert,
                                     art::drawWrite,
                                     art::drawScrew,
                                     art::drawLogo,
                                     art::drawMonitorEmblem};
    // This checks only the count: swapped entries would still compile.
    static_assert (std::size (draws) == (size_t) AssetId::monitorEmblem - (size_t) AssetId::jack + 1);
    const auto index = (size_t) id - (size_t) AssetId::jack;
    // Ids after monitorEmblem fall outside the table, and an id below jack would wrap to a huge
    // unsigned value; in both cases nothing is drawn.
    if (index < std::size (draws))
        draws[index](image);
}
