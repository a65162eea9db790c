// The one place the backend imports the Apple frameworks.
//
// IOKit spells its status names (kIOReturnSuccess, kIOReturnBadArgument) as
// macros, and platform.h declares C++ constants of the same names. The
// platform interface is therefore read first, before the macros exist;
// once it has been read, its include guard keeps it from being read again.
// Every backend file imports the frameworks through this header only.
// Included by .mm files only.
#pragma once

#include "bluetooth/platform.h"

#import <CoreBluetooth/CoreBluetooth.h>
#import <Foundation/Foundation.h>
#import <IOBluetooth/IOBluetooth.h>
