// Stand-in declarations for the part of Foundation that the macOS backend
// calls, so that the backend can be compiled for syntax and types on a
// machine without the macOS SDK. Written from the published method
// signatures; only what the backend uses is here. Nothing is linked
// against it.
#pragma once

#if !defined(__OBJC__)
#error "These declarations are for Objective-C++ only."
#endif

#include <cstddef>
#include <cstdint>

// The narrower of the two BOOL types Apple uses (x86_64), so that a
// conversion the backend forgets shows up here too.
typedef signed char BOOL;
#define YES static_cast<BOOL>(1)
#define NO static_cast<BOOL>(0)

#ifndef nil
#define nil nullptr
#endif

typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;

typedef std::uint8_t UInt8;
typedef std::uint16_t UInt16;
typedef std::uint32_t UInt32;

__attribute__((objc_root_class))
@interface NSObject
+ (instancetype)alloc;
+ (instancetype)new;
+ (Class)class;
- (instancetype)init;
- (BOOL)isKindOfClass:(Class)aClass;
@end

typedef NSUInteger NSStringEncoding;
enum : NSStringEncoding { NSUTF8StringEncoding = 4 };

@interface NSString : NSObject
- (instancetype)initWithBytes:(const void *)bytes
                       length:(NSUInteger)len
                     encoding:(NSStringEncoding)encoding;
- (const char *)UTF8String;
@end

@interface NSData : NSObject
@end

@interface NSArray : NSObject
- (NSUInteger)count;
- (id)objectAtIndex:(NSUInteger)index;
@end

@interface NSDate : NSObject
+ (instancetype)dateWithTimeIntervalSinceNow:(NSTimeInterval)secs;
@end

typedef NSString *NSRunLoopMode;
extern "C" NSRunLoopMode const NSDefaultRunLoopMode;

@interface NSRunLoop : NSObject
+ (NSRunLoop *)currentRunLoop;
- (BOOL)runMode:(NSRunLoopMode)mode beforeDate:(NSDate *)limitDate;
@end
