#include "kit/PXFont.h"

#include "PXFontData.h"

namespace
{
// League Spartan, embedded: Light for every plain text, Bold for titles.
// Loaded once per process, on first use from any thread.
struct EmbeddedTypefaces
{
    juce::Typeface::Ptr light = juce::Typeface::createSystemTypefaceFor (PXFontData::LeagueSpartanLight_otf,
                                                                         (size_t) PXFontData::LeagueSpartanLight_otfSize);
    juce::Typeface::Ptr bold = juce::Typeface::createSystemTypefaceFor (PXFontData::LeagueSpartanBold_otf,
                                                                        (size_t) PXFontData::LeagueSpartanBold_otfSize);
};

const EmbeddedTypefaces& typefaces()
{
    static const EmbeddedTypefaces instance;
    return instance;
}
} // namespace

juce::Font pxFont (float layoutHeight, bool bold)
{
    const auto& faces = typefaces();
    return juce::Font (bold ? faces.bold : faces.light).withHeight (layoutHeight * textScale);
}
