// What the platform library (libVEKplatform.so) exports: what its headers declare, nothing else.
// Every header puts its namespace between the two marks, so that one copy of the platform serves
// every library and program of a process. (A pragma, as the compilers agree on it; clang does not
// take a visibility attribute on a namespace.)
#pragma once

#define VEK_PLATFORM_API_BEGIN _Pragma("GCC visibility push(default)")
#define VEK_PLATFORM_API_END _Pragma("GCC visibility pop")
