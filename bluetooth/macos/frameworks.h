// The one place the backend imports the Apple frameworks.
//
// IOKit spells its status names (kIOReturnSuccess, ...) as macros, so the
// core's own constants are named differently (kStatusSuccess, ...); the
// platform interface is still read first, so that no framework macro can
// ever reach it. Every backend file imports the frameworks through this
// header only. Included by .mm files only.
#pragma once

#include "bluetooth/platform.h"

#import <CoreBluetooth/CoreBluetooth.h>
#import <Foundation/Foundation.h>
#import <IOBluetooth/IOBluetooth.h>
