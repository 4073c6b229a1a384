#pragma once

// Layout numbers the unit panels share: the heights of their caption texts
// (layout heights, from which pxFont takes its sizes) and the bypass
// switch's size.
namespace layout
{
// A knob's name under the knob on the audio panels.
inline constexpr float knobCaptionHeight = 17.786667f;
// A knob's name on the scope panels.
inline constexpr float scopeKnobCaptionHeight = 17.173334f;
// A jack's name under the jack.
inline constexpr float jackCaptionHeight = 14.72f;
// Small captions: jacks on the scope panels, lever states.
inline constexpr float smallCaptionHeight = 14.106667f;
// Lever and switch captions.
inline constexpr float leverCaptionHeight = 15.333333f;
// The bypass switch, one frame of its artwork.
inline constexpr int bypassWidth = 55, bypassHeight = 40;

// A knob's caption on the face and its knob style (KRKnob::setStyle).
struct KnobLook
{
    const char* caption;
    int style;
};
} // namespace layout
