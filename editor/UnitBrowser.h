#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kit/KRImageButton.h"

#include <map>
#include <memory>
#include <vector>

class Board;

// The unit browser: the title "Units" over a scrolling column with one picture
// per unit kind, in the order of unitNames, each captioned with its kind.
// Dragging a picture onto the board places that unit.
class UnitList : public juce::Component
{
public:
    // Also creates every kind's preset and screenshot folders when missing.
    explicit UnitList (Board& board);

    // The sum of the item heights at a list width, plus 32.
    int getTotalHeight (int listWidth) const;
    const std::vector<std::unique_ptr<KRImageButton>>& getButtons() const noexcept { return buttons; }

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    struct Item
    {
        float pictureWidth, pictureHeight;
        int height;
    };
    static Item itemFor (const KRImageButton& button, float listWidth);

    std::vector<std::unique_ptr<KRImageButton>> buttons;
    std::map<juce::String, juce::GlyphArrangement> captionLayouts;
};

class UnitListContainer : public juce::Viewport
{
public:
    explicit UnitListContainer (Board& board);
    ~UnitListContainer() override;

    UnitList& getList() noexcept { return list; }
    void resized() override;

private:
    UnitList list;
};

class UnitListWrapper : public juce::Component
{
public:
    explicit UnitListWrapper (Board& board);

    UnitListContainer& getViewport() noexcept { return viewport; }
    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    UnitListContainer viewport;
    juce::GlyphArrangement titleLayout;
};
