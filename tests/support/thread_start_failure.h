#pragma once

// Thread starts that fail as when the system has no thread left (pthread_create gives
// EAGAIN), for the thread that asks only. Link thread_start_failure.cpp into the test: its
// pthread_create stands in front of the C library's.

namespace pindle::testing {

// While it lives, every thread this thread starts fails to start.
class NoThreadsFromHere {
public:
    NoThreadsFromHere();
    ~NoThreadsFromHere();
    NoThreadsFromHere(const NoThreadsFromHere&) = delete;
    NoThreadsFromHere& operator=(const NoThreadsFromHere&) = delete;
};

// How many threads this thread has started (or tried to) so far.
int threads_started_here();

}  // namespace pindle::testing
