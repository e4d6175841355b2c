// Everything the program may use of the stand-in, in one include.
#pragma once

#include "platform/connmgr.h"
#include "platform/resource.h"
#include "platform/system.h"
#include "platform/types.h"
#include "platform/window.h"
#include "platform/winsock.h"
