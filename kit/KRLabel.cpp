/*
 * Draws the label's text from cached glyph layouts, each keyed by text and font height, and builds
 * a new layout whenever paint finds no match. setup and setFontHeight change the font and
 * justification, and updatePosition places the label under its attached component. A font change,
 * a justification change or a resize throws away every cached layout.
 */
#include "kit/KRLabel.h"

#include "kit/PXFont.h"

// Taking the base font's height keeps findLayout's height key meaningful before setFontHeight is
// first called.
KRLabel::KRLabel() : juce::Label ({}, {}) { fontHeight = getFont().getHeight(); }

KRLabel::~KRLabel() = default;

void KRLabel::setup (const juce::String& text, float height, juce::Colour textColour, float newGap,
                     juce::Justification justificationType)
{
    setFontHeight (height);
    if (justificationType != getJustificationType())
    {
        setJustificationType (justificationType);
        // The cached layouts were justified with the old justification.
        forgetLayouts();
    }
    setColour (juce::Label::textColourId, textColour);
    setText (text, juce::dontSendNotification);
    gap = newGap;
}

void KRLabel::setFontHeight (float layoutHeight)
{
    fontHeight = juce::jlimit (0.1f, 10000.0f, layoutHeight);
    const auto newFont = pxFont (fontHeight);
    if (newFont != getFont())
        setFont (newFont); // repaints
}

void KRLabel::updatePosition()
{
    if (attachedComponent == nullptr)
        return;

    const auto b = attachedComponent->getBounds();
    // Worked example: bounds x 10, bottom 50, width 40, with extraWidth 8, gap 6 and fontHeight
    // 12, give (6, 44, 48, 14).
    setBounds ((int) ((float) b.getX() - extraWidth * 0.5f), (int) ((float) b.getBottom() - gap),
               (int) ((float) b.getWidth() + extraWidth), (int) (fontHeight + 2.0f));
}

const KRLabel::CachedLayout* KRLabel::findLayout() const
{
    const auto text = getText();
    for (const auto& entry : layouts)
        if (entry.height == fontHeight && entry.text == text)
            return &entry;
    return nullptr;
}

void KRLabel::forgetLayouts() { layouts.clear(); }

void KRLabel::layoutText()
{
    // A font set by any route (the base class's setFont included) makes every
    // cached layout stale.
    if (getFont() != layoutFont)
    {
        forgetLayouts();
        layoutFont = getFont();
    }

    const auto text = getText();
    // Removing any older entry for the same text and height keeps the cache free of duplicates,
    // and the eviction below holds it at maxCachedLayouts.
    layouts.erase (std::remove_if (layouts.begin(), layouts.end(),
                                   [&] (const CachedLayout& e) { return e.height == fontHeight && e.text == text; }),
                   layouts.end());
    if (layouts.size() >= maxCachedLayouts)
        layouts.erase (layouts.begin());

    CachedLayout entry {text, fontHeight, {}};
    const auto width = (float) getWidth();
    entry.glyphs.addCurtailedLineOfText (getFont(), text, 0.0f, 0.0f, width, false);
    entry.glyphs.justifyGlyphs (0, entry.glyphs.getNumGlyphs(), 0.0f, 0.0f, width, (float) getHeight(), getJustificationType());
    layouts.push_back (std::move (entry));
}

void KRLabel::paint (juce::Graphics& g)
{
    // While editing, the text editor shows the text, so nothing is painted here.
    if (isBeingEdited())
        return;

    // A font changed since the last layout makes the cache stale; layoutText then clears it.
    const auto* layout = getFont() == layoutFont ? findLayout() : nullptr;
    if (layout == nullptr)
    {
        layoutText();
        // layoutText always appends its new entry last.
        layout = &layouts.back();
    }

    g.setColour (findColour (juce::Label::textColourId));
    layout->glyphs.draw (g);
}

void KRLabel::resized()
{
    if (auto* textEditor = getCurrentTextEditor())
    {
        textEditor->setBounds (getLocalBounds());
        return;
    }

    // Every cached layout was justified in the old size.
    forgetLayouts();
    // A zero-sized label is not laid out; paint does it later.
    if (getWidth() > 0 && getHeight() > 0)
        layoutText();
}
