// VST2 interface for JUCE's VST2 wrapper, taken from Debian's free "fst"
// headers. fst declares VstSpeakerArrangement::speakers as a flexible array;
// JUCE sizes it as eight entries, so the struct gets eight here (the field
// offsets are unchanged).
#pragma once

#ifndef FST_DONT_DEPRECATE_UNKNOWN
#define FST_DONT_DEPRECATE_UNKNOWN 1
#endif
#ifndef FST2VST
#define FST2VST 1
#endif

#define speakers \
  speakers[8];   \
  char plexionSpeakerTail_
#include <pluginterfaces/fst/fst.h>
#undef speakers
