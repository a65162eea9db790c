// Stand-in declarations for the part of IOBluetooth that the macOS backend
// calls, written from the published method signatures (types included) so
// that a wrong argument or result type fails here as it would on a Mac.
// Only what the backend uses is declared.
#pragma once

#import <Foundation/Foundation.h>

// IOKit's status type. Its status names are macros there, as here, so a
// C++ name spelled the same is rewritten once the framework is imported.
typedef int kern_return_t;
typedef kern_return_t IOReturn;
#define kIOReturnSuccess 0
#define kIOReturnBadArgument ((IOReturn)0xe00002c2)

typedef UInt8 BluetoothRFCOMMChannelID;
typedef UInt16 BluetoothRFCOMMMTU;
typedef UInt16 BluetoothSDPUUID16;
typedef UInt32 BluetoothClassOfDevice;
typedef UInt32 BluetoothDeviceClassMajor;
typedef UInt32 BluetoothDeviceClassMinor;

typedef UInt8 BluetoothDeviceAddressByte;
// The six bytes in the order the address is written: data[0] first.
typedef struct BluetoothDeviceAddress {
  BluetoothDeviceAddressByte data[6];
} BluetoothDeviceAddress;

typedef enum BluetoothHCIPowerState {
  kBluetoothHCIPowerStateON = 0x01,
  kBluetoothHCIPowerStateOFF = 0x00,
  kBluetoothHCIPowerStateUnintialized = 0xFF,
} BluetoothHCIPowerState;

@interface IOBluetoothObject : NSObject
@end

@interface IOBluetoothSDPUUID : NSData
+ (instancetype)uuid16:(BluetoothSDPUUID16)uuid16;
- (instancetype)initWithUUID16:(BluetoothSDPUUID16)uuid16;
@end

@class IOBluetoothDevice;

@interface IOBluetoothSDPServiceRecord : NSObject
- (IOReturn)getRFCOMMChannelID:(BluetoothRFCOMMChannelID *)rfcommChannelID;
@end

@interface IOBluetoothRFCOMMChannel : IOBluetoothObject
- (BOOL)isOpen;
- (BluetoothRFCOMMMTU)getMTU;
- (IOReturn)writeSync:(void *)data length:(UInt16)length;
// Returns at once; the delegate is sent
// -rfcommChannelWriteComplete:refcon:status: with the same refcon once the
// data has been handed to the hardware. On an error none of it was sent.
- (IOReturn)writeAsync:(void *)data length:(UInt16)length refcon:(void *)refcon;
- (IOReturn)closeChannel;
- (IOReturn)setDelegate:(id)delegate;
@end

// Every method of the protocol is optional; these are the three the backend
// implements.
@protocol IOBluetoothRFCOMMChannelDelegate
@optional
- (void)rfcommChannelData:(IOBluetoothRFCOMMChannel *)rfcommChannel
                     data:(void *)dataPointer
                   length:(size_t)dataLength;
- (void)rfcommChannelClosed:(IOBluetoothRFCOMMChannel *)rfcommChannel;
- (void)rfcommChannelWriteComplete:(IOBluetoothRFCOMMChannel *)rfcommChannel
                            refcon:(void *)refcon
                            status:(IOReturn)error;
@end

// Ownership: no method here is of the alloc, new, copy or mutableCopy
// family, so by Cocoa's naming rule every object they return (the device
// list and its devices, a device by address, names, the records in
// `services`, a record by UUID, a UUID from +uuid16:) is not the caller's
// (+0): ARC retains what the backend keeps. The channel that
// -openRFCOMMChannelSync:withChannelID:delegate: hands back is the one
// doubtful case, below.
@interface IOBluetoothHostController : NSObject
// nil when the Mac has no Bluetooth controller.
+ (instancetype)defaultController;
// 1 for on, 0 for off.
@property(readonly) BluetoothHCIPowerState powerState;
@end

@interface IOBluetoothDevice : IOBluetoothObject
+ (NSArray *)pairedDevices;
+ (instancetype)deviceWithAddress:(const BluetoothDeviceAddress *)address;

@property(readonly) NSString *name;
@property(readonly) NSString *addressString;
@property(readonly) BluetoothDeviceClassMajor deviceClassMajor;
@property(readonly) BluetoothDeviceClassMinor deviceClassMinor;
@property(readonly) NSArray *services;

- (BOOL)isPaired;
- (BOOL)isConnected;
- (IOBluetoothSDPServiceRecord *)getServiceRecordForUUID:(IOBluetoothSDPUUID *)sdpUUID;
// The target is sent -sdpQueryComplete:status: when the query has ended.
- (IOReturn)performSDPQuery:(id)target;
// Since OS X 10.7 a link that is already up is not masked as success: the
// status is non-zero while -isConnected is YES.
- (IOReturn)openConnection;
- (IOReturn)closeConnection;
// Declared as the framework declares it: a plain IOBluetoothRFCOMMChannel**,
// which ARC reads as IOBluetoothRFCOMMChannel* __autoreleasing*, so a strong
// local passed here is retained on the way back. Apple's page says the
// channel comes back already retained (+1); the import, Apple's own sample
// and widely used code treat it as +0. The caller keeps a plain strong
// reference: if it is +1 one object leaks in a process that ends a moment
// later, whereas adopting a "+1" that is really +0 (__bridge_transfer)
// over-releases the channel and can crash the run before its line.
- (IOReturn)openRFCOMMChannelSync:(IOBluetoothRFCOMMChannel **)rfcommChannel
                    withChannelID:(BluetoothRFCOMMChannelID)channelID
                         delegate:(id)channelDelegate;
@end
