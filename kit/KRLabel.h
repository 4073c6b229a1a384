#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The text label of the unit panels: a juce::Label in the product's font that
// can hang under another component (a knob's name and value), painted from a
// small cache of glyph layouts.
class KRLabel : public juce::Label
{
public:
    KRLabel();
    ~KRLabel() override;

    // Font (pxFont at the height, limited to 0.1..10000), justification, text
    // colour, text (without notification) and gap, in this order.
    void setup (const juce::String& text, float fontHeight, juce::Colour textColour, float newGap,
                juce::Justification justificationType);

    // The font at a layout height (the height the panel geometry is sized
    // for; pxFont draws the glyphs a little smaller), and that height.
    void setFontHeight (float layoutHeight);
    float getFontHeight() const noexcept { return fontHeight; }

    // The component the label hangs under (not owned).
    void setAttachedComponent (juce::Component* component) { attachedComponent = component; }
    juce::Component* getAttachedComponent() const noexcept { return attachedComponent.getComponent(); }

    // Places the label under the attached component: its top edge gap pixels
    // up into the component's bottom edge, extraWidth wider (shared by both
    // sides), the font height plus 2 high.
    void updatePosition();

    // Lays the current text out again: one line cut (without an ellipsis)
    // where it would pass the label's width, justified in the label.
    void layoutText();

    void paint (juce::Graphics& g) override;
    void resized() override;

    float gap = 6.0f;
    float extraWidth = 0.0f;

    // The number of cached layouts, for tests; at most maxCachedLayouts.
    static constexpr size_t maxCachedLayouts = 64;
    size_t getNumCachedLayouts() const noexcept { return layouts.size(); }

private:
    struct CachedLayout
    {
        juce::String text;
        float height = 0.0f;
        juce::GlyphArrangement glyphs;
    };

    const CachedLayout* findLayout() const;
    void forgetLayouts();

    juce::Component::SafePointer<juce::Component> attachedComponent;
    float fontHeight = 0.0f;
    // Oldest first; a font change empties it, as does a resize.
    std::vector<CachedLayout> layouts;
    juce::Font layoutFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRLabel)
};
