/*
 * Builds a unit's default node tree from tables of parameter and jack specs: a root typed by the
 * unit kind, a "params" child with one child per parameter, and an "io" child with one child per
 * jack. Jack ids are drawn once and shared, so a parameter's p_mod_id and its jack's i_id hold the
 * same text. Also makes fresh jack ids and checks their canonical form.
 */
#include "engine/NodeState.h"

#include "engine/UnitDeclaration.h"

juce::String createJackId()
{
    return juce::Uuid().toString(); // 32 lower-case hex digits, no separators
}

// Thirty-two characters drawn from 0-9 and a-f pass; the same text with an upper-case letter, with
// dashes or with a different length does not.
bool isCanonicalJackId (const juce::String& text) { return text.length() == 32 && text.containsOnly ("0123456789abcdef"); }

juce::ValueTree buildDefaultState (const juce::String& kind, std::initializer_list<ParameterSpec> params,
                                   std::initializer_list<JackSpec> jacks, bool withParams, bool withIo)
{
    // The pointers refer into the initializer list, which lives until the call below returns.
    std::vector<const ParameterSpec*> pointers;
    for (const auto& p : params)
        pointers.push_back (&p);
    return buildDefaultState (kind, pointers.data(), pointers.size(), jacks.begin(), jacks.size(), withParams, withIo);
}

juce::ValueTree buildDefaultState (const juce::String& kind, const ParameterSpec* const* params, size_t numParams,
                                   const JackSpec* jacks, size_t numJacks, bool withParams, bool withIo)
{
    using namespace StateKeys;

    juce::ValueTree root (kind);
    root.setProperty (nodeSlot, -1, nullptr);

    // Jack ids are drawn first: a modulated parameter names its input jack's
    // id (an output of the same name is no modulation input).
    juce::StringArray inputNames, jackIds;
    for (size_t j = 0; j < numJacks; ++j)
    {
        const auto& jack = jacks[j];
        // An output's slot holds empty text, so indexOf finds only inputs while the indices stay
        // aligned with jacks and jackIds.
        inputNames.add (jack.isInput ? jack.name : "");
        jackIds.add (createJackId());
    }

    if (withParams)
    {
        juce::ValueTree paramsTree (StateKeys::params);
        for (size_t i = 0; i < numParams; ++i)
        {
            const auto& p = *params[i];
            // With jacks {"rate" input, "out" output}, a parameter "rate" with no modulationJack
            // gets jackIndex 0 and so the first id. A parameter named "out" gets -1 and an empty
            // p_mod_id.
            const auto jackIndex = inputNames.indexOf (p.modulationJack != nullptr ? p.modulationJack : p.name);
            juce::ValueTree child {juce::Identifier (p.name)};
            child.setProperty (pId, -1, nullptr);
            child.setProperty (pModId, jackIndex >= 0 ? jackIds[jackIndex] : juce::String(), nullptr);
            child.setProperty (pMin, p.min, nullptr);
            child.setProperty (pMax, p.max, nullptr);
            child.setProperty (pDefault, p.defaultValue, nullptr);
            child.setProperty (pSkewFactor, p.skewFactor, nullptr);
            child.setProperty (pSkewMag, p.skewMagnitude, nullptr);
            child.setProperty (pMidiNum, -1, nullptr);
            child.setProperty (pMidiEvtType, -1, nullptr);
            child.setProperty (pValue, p.initialValue.isVoid() ? p.defaultValue : p.initialValue, nullptr);
            paramsTree.appendChild (child, nullptr);
        }
        root.appendChild (paramsTree, nullptr);
    }

    if (withIo)
    {
        juce::ValueTree ioTree (StateKeys::io);
        int index = 0;
        for (size_t j = 0; j < numJacks; ++j)
        {
            const auto& jack = jacks[j];
            juce::ValueTree child {juce::Identifier (jack.name)};
            // index advances with j, so the jack at position j gets jackIds[j], the same id that a
            // parameter modulated by it holds.
            child.setProperty (iId, jackIds[index++], nullptr);
            child.setProperty (iIsAudio, false, nullptr);
            child.setProperty (iIsInput, jack.isInput, nullptr);
            // New jacks start unpatched; the marker is stored as the number -1 here.
            child.setProperty (iConnectedTo, -1, nullptr);
            ioTree.appendChild (child, nullptr);
        }
        root.appendChild (ioTree, nullptr);
    }

    return root;
}
