// Breaks three rules: it includes a folder below its own, a system header and a backend of the
// platform layer.
#pragma once

#include <unistd.h>

#include "Fenwock/Fenwock/CFenwock.h"
#include "Platform/Posix/Machine.h"
