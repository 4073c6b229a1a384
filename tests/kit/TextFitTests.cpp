#include <gtest/gtest.h>

#include "engine/Constants.h"
#include "kit/PXFont.h"

#include <set>
#include <string>
#include <vector>

// Labels cut a text that does not fit without an ellipsis, so a text wider
// than its box shows a wrong word or, worse, a wrong number ("20000hz" read as
// "20000h"). Every fixed text of the panels, the unit browser and the about
// box, and the widest value texts their knobs show, measured in the embedded
// typeface at the height the layout gives it, must fit its box.
namespace
{
struct Box
{
    float height; // the layout's font height
    int width, boxHeight;
};

struct FittedText
{
    const char* where;
    const char* text;
    Box box;
    bool bold = false;
};

// Heights used by the panel layouts.
constexpr float knobCaption = 17.786667f, smallKnobCaption = 17.173334f, h16 = 16.56f, h15 = 15.333333f, h14 = 14.72f,
                h14s = 14.106667f;
// A knob label shows value texts at 0.9 times its caption's height.
constexpr float valueScale = 0.9f;

Box caption (float height, int width, int boxHeight) { return {height, width, boxHeight}; }
Box knobLabel (float height, int width) { return {height, width, (int) (height + 2.0f)}; }
Box knobValue (float height, int width) { return {height * valueScale, width, (int) (height + 2.0f)}; }

std::vector<FittedText> fittedTexts()
{
    std::vector<FittedText> t;
    const auto add = [&t] (const char* where, Box box, std::initializer_list<const char*> texts)
    {
        for (const auto* text : texts)
            t.push_back ({where, text, box});
    };

    // LFO
    add ("LFO", knobLabel (knobCaption, 120), {"waveform", "rate"});
    add ("LFO", knobLabel (knobCaption, 64), {"amp"});
    add ("LFO", caption (h14s, 32, 12), {"0.5x", "1x", "2x"});
    add ("LFO", knobValue (knobCaption, 120), {"0hz", "10hz", "9.99hz"});
    add ("LFO", knobValue (knobCaption, 64), {"0%", "100%"});

    // CVWriter (captions span the 69-wide panel)
    add ("CVWriter", caption (h15, 69, 15), {"cv1", "cv2", "cv3", "cv4"});

    // Tessaly
    add ("Tessaly", knobLabel (knobCaption, 120), {"delay", "1500ms", "1ms"});
    add ("Tessaly", knobLabel (knobCaption, 64), {"feedback", "focus", "mix", "gain"});
    add ("Tessaly", knobValue (knobCaption, 64), {"0%", "99%", "100%", "40%"});
    add ("Tessaly", caption (h14, 60, 17), {"delay", "mix"});
    add ("Tessaly", caption (h14, 61, 17), {"feedback"});

    // Charger
    add ("Charger", knobLabel (knobCaption, 64), {"drive", "warmth", "sag", "volume", "mix"});
    add ("Charger", knobValue (knobCaption, 64), {"0%", "100%", "120%", "20%"});
    add ("Charger", caption (h14, 60, 17), {"drive", "sag"});
    add ("Charger", caption (h14, 61, 17), {"warmth"});

    // Sweep
    add ("Sweep", knobLabel (knobCaption, 64), {"cutoff", "drive", "gain"});
    add ("Sweep", knobLabel (knobCaption, 80), {"resonance"});
    add ("Sweep", caption (h15, 32, 17), {"hp", "lp"});
    add ("Sweep", caption (h15, 64, 17), {"bp", "24db", "12db"});
    add ("Sweep", caption (h14, 60, 17), {"cutoff", "drive"});
    add ("Sweep", caption (h14, 71, 17), {"resonance"});
    add ("Sweep", knobValue (knobCaption, 64), {"60hz", "20000hz", "0%", "100%", "20%", "180%"});
    add ("Sweep", knobValue (knobCaption, 80), {"0%", "100%"});

    // Charger
    add ("Charger", knobLabel (knobCaption, 64), {"drive", "warmth", "sag", "volume", "mix"});
    add ("Charger", caption (h14, 60, 17), {"drive", "sag"});
    add ("Charger", caption (h14, 61, 17), {"warmth"});
    add ("Charger", knobValue (knobCaption, 64), {"0%", "100%", "20%", "120%"});

    // Tessaly
    add ("Tessaly", knobLabel (knobCaption, 120), {"delay"});
    add ("Tessaly", knobLabel (knobCaption, 64), {"feedback", "focus", "mix", "gain"});
    add ("Tessaly", caption (h14, 60, 17), {"delay", "mix"});
    add ("Tessaly", caption (h14, 61, 17), {"feedback"});
    add ("Tessaly", knobValue (knobCaption, 120), {"0ms", "1500ms"});
    add ("Tessaly", knobValue (knobCaption, 64), {"0%", "99%", "100%", "40%"});

    // Gain
    add ("Gain", knobLabel (knobCaption, 64), {"pan", "gain"});
    add ("Gain", caption (h15, 41, 17), {"pan", "gain"});
    add ("Gain", caption (h15, 53, 15), {"invert"});
    add ("Gain", knobValue (knobCaption, 64), {"-100%", "100%", "0%", "200%", "-50%"});

    // kalMuro
    add ("kalMuro", knobLabel (knobCaption, 120), {"num_bands"});
    add ("kalMuro", knobLabel (knobCaption, 64),
         {"clarity", "nasal", "formant", "mix", "attack", "release", "gain", "low", "mid", "high"});
    add ("kalMuro", caption (h16, 64, 14), {"modern", "retro", "noise", "sc"});
    add ("kalMuro", caption (h14s, 46, 14), {"nasal", "formant"});
    add ("kalMuro", knobValue (knobCaption, 120), {"8 bands", "12 bands", "16 bands", "24 bands", "32 bands"});
    add ("kalMuro", knobValue (knobCaption, 64), {"-100%", "100%", "0%", "20%", "200%", "1000%"});

    // Nimbrel
    add ("Nimbrel", knobLabel (knobCaption, 120), {"pre_delay", "decay", "vibe"});
    add ("Nimbrel", knobLabel (knobCaption, 64), {"reverse", "damping", "low_cut", "mix", "high_cut"});
    add ("Nimbrel", knobValue (knobCaption, 120), {"0ms", "500ms", "0.1s", "18s", "17.99s", "0%", "100%"});
    add ("Nimbrel", knobValue (knobCaption, 64), {"0%", "100%", "20hz", "1500hz", "200hz", "20000hz"});

    // Palette (the four captions the layout never places have no box)
    add ("Palette", knobLabel (knobCaption, 64), {"hz", "khz", "makeup"});
    add ("Palette", knobValue (knobCaption, 64),
         {"12hz", "360hz", "20hz", "1200hz", "30hz", "5200hz", "0.12khz", "12khz", "0.8khz", "20khz", "3khz", "22khz", "-16db",
          "16db", "-15.9db", "1.23khz", "11.99khz", "19.9khz", "21.9khz"});

    // Pressure
    add ("Pressure", knobLabel (knobCaption, 64), {"threshold", "ratio", "attack", "release", "makeup", "mix"});
    add ("Pressure", caption (knobCaption, 40, 15), {"sc"});
    add ("Pressure", caption (h14s, 40, 15), {"lpf"});
    add ("Pressure", caption (h15, 46, 15), {"GR"});
    add ("Pressure", knobValue (knobCaption, 64),
         {"-60db", "0db", "-59.9db", "1:1", "64:1", "63.9:1", "1ms", "120ms", "119.9ms", "5ms", "1100ms", "1099.9ms", "-30db",
          "30db", "-29.9db", "0%", "100%"});

    // Regulator
    add ("Regulator", knobLabel (smallKnobCaption, 64), {"quantize", "gain"});
    add ("Regulator", caption (h14s, 46, 15), {"dim", "invert", "bipolar", "rectify"});
    add ("Regulator", caption (h14s, 32, 15), {"in", "out"});
    add ("Regulator", knobValue (smallKnobCaption, 64), {"0%", "100%", "200%"});

    // Adsr
    add ("Adsr", knobLabel (smallKnobCaption, 64), {"threshold", "attack", "decay", "sustain", "release", "curve"});
    add ("Adsr", caption (h14s, 32, 15), {"in", "out"});
    add ("Adsr", knobValue (smallKnobCaption, 64),
         {"0", "1", "0.99", "2.5ms", "5000ms", "4999.9ms", "0%", "100%", "1.001", "10", "9.9"});

    // EnvFollower
    add ("EnvFollower", knobLabel (smallKnobCaption, 64), {"attack", "release", "low_cut", "high_cut", "amp"});
    add ("EnvFollower", caption (h15, 32, 15), {"sc"});
    add ("EnvFollower", caption (h14s, 32, 15), {"out"});
    add ("EnvFollower", knobValue (smallKnobCaption, 64), {"0%", "100%", "20hz", "20000hz", "-100%"});

    // Dispatcher (captions span the 69-wide panel)
    add ("Dispatcher", caption (h15, 69, 15), {"in", "out1", "out2", "out3", "out4"});

    // Unit browser at the editor's usual scale: captions in a 129-wide list,
    // the title from x 12 in the 135-wide browser.
    for (const char* kind : unitNames)
        t.push_back ({"browser", kind, caption (17.0f, 129, 18)});
    add ("browser", caption (20.0f, 123, 24), {"Units"});

    // About box
    t.push_back ({"about", "PLEXION", caption (32.0f, 198, 32), true});
    add ("about", caption (24.0f, 198, 24), {"v2.1.0"});
    add ("about", caption (12.0f, 294, 16),
         {"\xc2\xa9 2026 Korvane, GPL-3.0-or-later", "\xc2\xa9 9999 Korvane, GPL-3.0-or-later"});
    return t;
}
} // namespace

TEST (TextFit, EveryPanelTextFitsItsBox)
{
    const auto texts = fittedTexts();

    // The table covers every kind of the kind list: a kind added without its
    // entries fails here instead of passing unmeasured. Every entry names a
    // kind, the browser or the about box, so a misspelt name is no kind's.
    std::set<std::string> kindsWithEntries;
    for (const auto& t : texts)
        kindsWithEntries.insert (t.where);
    std::set<std::string> known {"browser", "about"};
    for (const char* kind : unitNames)
    {
        known.insert (kind);
        EXPECT_EQ (kindsWithEntries.count (kind), 1u) << "no text of the " << kind << " panel in the table";
    }
    for (const auto& where : kindsWithEntries)
        EXPECT_EQ (known.count (where), 1u) << "\"" << where << "\" is neither a kind, the browser nor the about box";

    for (const auto& t : texts)
    {
        const auto font = pxFont (t.box.height, t.bold);
        const auto text = juce::String (juce::CharPointer_UTF8 (t.text));
        // Across, a label cuts at the advance of the glyphs; up and down,
        // what counts is the ink (the line's leading may spill over).
        EXPECT_LE (font.getStringWidthFloat (text), (float) t.box.width)
            << t.where << ": \"" << t.text << "\" at " << t.box.height;
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        juce::Path ink;
        glyphs.createPath (ink);
        EXPECT_LE (ink.getBounds().getHeight(), (float) t.box.boxHeight) << t.where << ": \"" << t.text << "\"";
    }
}
