#ifndef BRANTLE_FRAMEWORK_UTILS_THREADWARM_HPP
#define BRANTLE_FRAMEWORK_UTILS_THREADWARM_HPP

#include <exception>

// The C++ runtime keeps what it needs to throw in thread-local storage of
// its own library, which the dynamic loader allocates at a thread's first
// throw, and a failure there ends the process ("cannot allocate memory for
// thread-local data").  Touching it on the way in makes the allocation at
// a thread's first call instead, long before that thread can run out of
// memory in one.
// (The runtime declares the call pure: only a volatile use keeps it.)
inline void warm_thread_exceptions() {
    volatile int pending = std::uncaught_exceptions();
    (void)pending;
}

#endif
