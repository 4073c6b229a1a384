#pragma once

#include "engine/NodeState.h"
#include "engine/ValueText.h"

#include <array>
#include <vector>

// How a unit kind declares its parameters and jacks, once, next to its unit
// class: one declaration per value of its parameter enum, in enum order, and
// its jacks in "io" order. The default tree, the host parameters' ranges (read
// from that tree), the panel's controls and their texts derive from them.

// One parameter: its "params" child (name, range, skew, default) and what a
// panel shows of it (value text, typed-text reading, step labels).
struct ParameterDeclaration : ParameterSpec
{
    // Null: the knob's own text (the value to 0.1) and reading (the number).
    ValueText::Format text = nullptr;
    ValueText::Parse parse = nullptr;
    // The texts along a knob's scale; empty: plain dots.
    std::vector<juce::String> stepLabels {};
    // The position in the kind's parameter enum.
    int index = -1;

    // Builders, so that a declaration reads as one statement.
    ParameterDeclaration& skew (double factor, double magnitude)
    {
        skewFactor = factor;
        skewMagnitude = magnitude;
        return *this;
    }
    ParameterDeclaration& initially (juce::var value)
    {
        initialValue = std::move (value);
        return *this;
    }
    ParameterDeclaration& modulatedBy (const char* jackName)
    {
        modulationJack = jackName;
        return *this;
    }
    ParameterDeclaration& shows (ValueText::Format format, ValueText::Parse reading = nullptr)
    {
        text = format;
        parse = reading;
        return *this;
    }
    ParameterDeclaration& steps (std::vector<juce::String> labels)
    {
        stepLabels = std::move (labels);
        return *this;
    }
};

// The declaration of parameter index of a kind (a value of its class's
// parameter enum); the builders above add to it. The numbers are stored as
// given: 0 as an integer, 0.0 as a double.
inline ParameterDeclaration declare (int index, const char* name, juce::var min, juce::var max, juce::var defaultValue)
{
    ParameterDeclaration d;
    d.name = name;
    d.min = std::move (min);
    d.max = std::move (max);
    d.defaultValue = std::move (defaultValue);
    d.index = index;
    return d;
}

template <size_t N> using ParameterTable = std::array<ParameterDeclaration, N>;
template <size_t N> using JackTable = std::array<JackSpec, N>;

// The parameter table of a kind with N parameters: one declaration per enum
// value, in enum order. The count is checked here; the order by every
// declaration's index, which tests/units/KindDeclarationTests.cpp checks.
template <size_t N, typename... Declarations> ParameterTable<N> declareParameters (Declarations&&... declarations)
{
    static_assert (sizeof...(Declarations) == N, "one declaration per value of the parameter enum");
    return {{std::forward<Declarations> (declarations)...}};
}

// Builds a unit's default node tree from parameters and jacks given by
// pointer (see buildDefaultState in NodeState.h).
juce::ValueTree buildDefaultState (const juce::String& kind, const ParameterSpec* const* params, size_t numParams,
                                   const JackSpec* jacks, size_t numJacks, bool withParams, bool withIo);

// A kind's default tree from its tables.
template <size_t P, size_t J>
juce::ValueTree buildDefaultState (const juce::String& kind, const ParameterTable<P>& params, const JackTable<J>& jacks,
                                   bool withParams = true, bool withIo = true)
{
    std::array<const ParameterSpec*, P> pointers {};
    for (size_t i = 0; i < P; ++i)
    {
        jassert (params[i].index == (int) i); // declared in enum order
        pointers[i] = &params[i];
    }
    return buildDefaultState (kind, pointers.data(), P, jacks.data(), J, withParams, withIo);
}
