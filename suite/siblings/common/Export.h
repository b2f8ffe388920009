// The one export of a stand-in that serves a single interface.
#pragma once

#include "Interfaces/Component.h"
#include "Objects/Objects.h"

#define FENWOCK_SERVE_CREATOR(Interface, Class)                                      \
  extern "C" ::fenwock::Result QXCreateObject(uint32_t nVersion, uint32_t nClassId,  \
                                              ::fenwock::IQxCreator** ppCreator) {   \
    return ::fenwock::ServeCreator<Interface, Class>(nVersion, nClassId, ppCreator); \
  }
