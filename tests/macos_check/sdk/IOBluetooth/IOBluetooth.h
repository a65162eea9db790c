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
- (IOReturn)openConnection;
- (IOReturn)closeConnection;
// Under ARC the channel slot is an autoreleasing out-parameter, as in the
// framework: the caller passes the address of a local strong variable.
- (IOReturn)openRFCOMMChannelSync:(IOBluetoothRFCOMMChannel **)rfcommChannel
                    withChannelID:(BluetoothRFCOMMChannelID)channelID
                         delegate:(id)channelDelegate;
@end
