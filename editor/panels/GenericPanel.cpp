/*
 * A bare panel named by unitNames[typeIndex]; typeIndex must index unitNames.
 */
#include "editor/panels/GenericPanel.h"

#include "engine/Constants.h"

GenericPanel::GenericPanel (Board& owner, int typeIndex) : PXPanel (owner, unitNames[(size_t) typeIndex]) {}
