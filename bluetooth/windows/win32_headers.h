// The Windows headers the backend needs, in the one order that compiles:
// Winsock 2 before windows.h (which would otherwise pull in the old
// winsock.h), the Bluetooth definitions after both.
#pragma once

// clang-format off
#include <winsock2.h>
#include <ws2bth.h>
#include <windows.h>
#include <bthdef.h>
#include <bluetoothapis.h>
// clang-format on
