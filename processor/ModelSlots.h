#pragma once

// The model slots live with the rest of the slot code.
#include "processor/slots/ModelSlots.h"
