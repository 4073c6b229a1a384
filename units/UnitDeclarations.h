#pragma once

#include "engine/UnitDeclaration.h"

// A kind's parameter declarations (its class's parameterTable), by type index
// in the kind records: empty for an index outside them.
struct DeclaredParameters
{
    const ParameterDeclaration* first = nullptr;
    int count = 0;
};

DeclaredParameters declaredParameters (int typeIndex);
