/*
 * Replaces pthread_create for the whole test binary. Each call counts toward the calling thread's
 * total. While that thread holds a NoThreadsFromHere, the call fails with EAGAIN instead of
 * reaching the next pthread_create found by dlsym.
 */
#include "thread_start_failure.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

namespace {

thread_local bool t_refuse = false;
thread_local int t_started = 0;

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
    // Refused attempts are counted too.
    ++t_started;
    if (t_refuse) return EAGAIN;
    // Looked up only once, on the first call that is not refused.
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attr, start, arg);
}

namespace pindle::testing {

NoThreadsFromHere::NoThreadsFromHere() { t_refuse = true; }
NoThreadsFromHere::~NoThreadsFromHere() { t_refuse = false; }

int threads_started_here() { return t_started; }

}  // namespace pindle::testing
