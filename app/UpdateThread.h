#pragma once
// The update worker lives in the wizard's core.
#include "app/core/UpdateThread.h"
