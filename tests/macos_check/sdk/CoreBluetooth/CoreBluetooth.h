// Stand-in declaration for the one part of CoreBluetooth that the macOS
// backend reads: the class-level authorisation state. Written from the
// published declaration.
#pragma once

#import <Foundation/Foundation.h>

typedef enum CBManagerAuthorization : NSInteger {
  CBManagerAuthorizationNotDetermined = 0,
  CBManagerAuthorizationRestricted = 1,
  CBManagerAuthorizationDenied = 2,
  CBManagerAuthorizationAllowedAlways = 3,
} CBManagerAuthorization;

@interface CBManager : NSObject
@property(class, readonly) CBManagerAuthorization authorization
    __attribute__((availability(macos, introduced = 10.15)));
@end
