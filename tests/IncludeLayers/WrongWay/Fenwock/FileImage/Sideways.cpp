// Breaks two rules: it includes another merger and a stand-in of the suite.
#include "Fenwock/Database/DBFenwock.h"
#include "suite/host/Host.h"
