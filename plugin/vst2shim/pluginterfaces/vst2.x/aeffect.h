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

// fst knows the pin flags only by name and gives them the value 0, so pins
// would reach hosts neither active nor paired as stereo. They get their
// well-known values here (also in JUCE 5's own free VST interface).
#define kVstPinIsActive plexionFstPinIsActiveUnknown_
#define kVstPinIsStereo plexionFstPinIsStereoUnknown_
#define kVstPinUseSpeaker plexionFstPinUseSpeakerUnknown_

// fst's pin record ends after shortLabel, where the VST2 interface reserves
// 48 more bytes; JUCE's wrapper writes a ninth byte into shortLabel ("Sidechain
// L"). A host built on this shim gets the full-size record (see below).
#define VstPinProperties plexionFstPinPropertiesUnpadded_

#define speakers \
  speakers[8];   \
  char plexionSpeakerTail_
#include <pluginterfaces/fst/fst.h>
#undef speakers

#undef VstPinProperties
typedef struct
{
  char label[64];
  int flags;
  int arrangementType;
  char shortLabel[8];
  char future[48];
} VstPinProperties;

#undef kVstPinIsActive
#undef kVstPinIsStereo
#undef kVstPinUseSpeaker
enum
{
  kVstPinIsActive = 1 << 0,
  kVstPinIsStereo = 1 << 1,
  kVstPinUseSpeaker = 1 << 2
};
