/* Force-included into Glucose's solver source only.  Its search prints
 * progress lines on standard output whatever the verbosity (one at every
 * model found, more when it adapts its strategy); a library must not write
 * on the host's output, so those calls become no-ops. */
#ifndef BRANTLE_GLUCOSE41_QUIET_STDOUT_H
#define BRANTLE_GLUCOSE41_QUIET_STDOUT_H

// <cstdio> undefines printf, so it must be read before the macro.
#include <cstdio>
#include <stdio.h>

static inline int brantle_glucose41_no_printf(const char *, ...) { return 0; }
#define printf brantle_glucose41_no_printf

#endif
