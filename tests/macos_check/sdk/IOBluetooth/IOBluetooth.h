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
- (IOReturn)closeChannel;
- (IOReturn)setDelegate:(id)delegate;
@end

// Every method of the protocol is optional; these are the two the backend
// implements.
@protocol IOBluetoothRFCOMMChannelDelegate
@optional
- (void)rfcommChannelData:(IOBluetoothRFCOMMChannel *)rfcommChannel
                     data:(void *)dataPointer
                   length:(size_t)dataLength;
- (void)rfcommChannelClosed:(IOBluetoothRFCOMMChannel *)rfcommChannel;
@end

// Ownership: no method here is of the alloc, new, copy or mutableCopy
// family, so by Cocoa's naming rule every object they return (the device
// list and its devices, a device by address, names, the records in
// `services`, a record by UUID, a UUID from +uuid16:) is not the caller's
// (+0): ARC retains what the backend keeps. The one exception is the channel
// that -openRFCOMMChannelSync:withChannelID:delegate: hands back, below.
@interface IOBluetoothDevice : IOBluetoothObject
+ (NSArray *)pairedDevices;
+ (instancetype)deviceWithAddressString:(NSString *)address;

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
// which ARC reads as IOBluetoothRFCOMMChannel* __autoreleasing*. Yet the
// channel written there is already retained, and the caller must release
// it: ARC, taking it for autoreleased, never does, so the caller adopts
// that reference itself (an __autoreleasing local and a __bridge_transfer
// cast). A strong local passed here compiles and leaks the channel.
- (IOReturn)openRFCOMMChannelSync:(IOBluetoothRFCOMMChannel **)rfcommChannel
                    withChannelID:(BluetoothRFCOMMChannelID)channelID
                         delegate:(id)channelDelegate;
@end
