#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class NodeIO;

// The jack widget: shows one jack record and is one end of a cable.
class KRJack : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void jackDisconnected (KRJack* jack) = 0;
    };

    KRJack();
    ~KRJack() override;

    // Links the widget and the record both ways (null unlinks).
    void setNodeIO (NodeIO* record);
    NodeIO* getNodeIO() const { return nodeIO; }

    // The linked record's id text, or empty when none is linked.
    juce::String getId() const;

    void setListener (Listener* newListener) { listener = newListener; }
    Listener* getListener() const { return listener; }

    // Whether a cable from other may end here: one input and one output of the
    // same kind, and this jack unpatched.
    bool highlightIfCompatible (const KRJack& other, bool highlight);

    void paint (juce::Graphics& g) override;

private:
    NodeIO* nodeIO = nullptr;
    Listener* listener = nullptr;
    bool highlighted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRJack)
};
