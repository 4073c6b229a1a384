/*
 * Patches output to input through a throwaway jack widget bound to output.
 */
#include "TestSupport.h"

#include "kit/KRJack.h"

void patchCable (NodeIO& output, NodeIO& input)
{
    KRJack outputWidget;
    outputWidget.setNodeIO (&output);
    input.connect (outputWidget);
}
