// What the platform library (libVEKplatform.so) exports: what its headers declare, nothing else.
// Every header opens its namespace with the mark, so that one copy of the platform serves every
// library and program of a process.
#pragma once

#define VEK_PLATFORM_API __attribute__((visibility("default")))
