#pragma once

#include "units/UnitFactory.h"

#include "units/audio/ChargerNode.h"
#include "units/audio/GainNode.h"
#include "units/audio/KalMuroNode.h"
#include "units/audio/NimbrelNode.h"
#include "units/audio/PaletteNode.h"
#include "units/audio/PressureNode.h"
#include "units/audio/SweepNode.h"
#include "units/audio/TessalyNode.h"
#include "units/modulation/AdsrNode.h"
#include "units/modulation/CVWriterNode.h"
#include "units/modulation/DispatcherNode.h"
#include "units/modulation/EnvFollowerNode.h"
#include "units/modulation/LFONode.h"
#include "units/modulation/RegulatorNode.h"

// A kind's unit class with the two fields of its record that the class does
// not declare itself: the width in board cells and the role.
template <typename Unit, int cells, UnitRole unitRole> struct KindOf
{
    using Class = Unit;
    static constexpr int width = cells;
    static constexpr UnitRole role = unitRole;
};

template <typename... Kinds> struct KindList
{
    static constexpr int size = (int) sizeof...(Kinds);
};

// Every unit kind, in type-index order (add new kinds at the end, so that the
// existing ones keep their index). The kind records (UnitFactory.cpp) are made
// from this list, and so is every table outside the units that is keyed by a
// kind's class (the faces in kit/artwork/BoardArt.cpp): a kind that lacks an
// entry there stops the build.
using EveryUnitKind = KindList<KindOf<TessalyNode, 3, UnitRole::audio>, KindOf<SweepNode, 3, UnitRole::audio>,
                               KindOf<KalMuroNode, 6, UnitRole::audio>, KindOf<NimbrelNode, 5, UnitRole::audio>,
                               KindOf<ChargerNode, 3, UnitRole::audio>, KindOf<PressureNode, 3, UnitRole::audio>,
                               KindOf<PaletteNode, 5, UnitRole::audio>, KindOf<GainNode, 2, UnitRole::audio>,
                               KindOf<LFONode, 2, UnitRole::modulation>, KindOf<EnvFollowerNode, 2, UnitRole::modulation>,
                               KindOf<AdsrNode, 2, UnitRole::modulation>, KindOf<RegulatorNode, 2, UnitRole::modulation>,
                               KindOf<DispatcherNode, 1, UnitRole::modulation>, KindOf<CVWriterNode, 1, UnitRole::modulation>>;

static_assert (EveryUnitKind::size == numUnitKinds, "numUnitKinds counts the kinds of EveryUnitKind");
