// See aeffect.h: fst keeps both VST2 headers in one.
#pragma once
#include "aeffect.h"
