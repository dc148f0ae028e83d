// Watching another thread of the test program: whether it is blocked (waiting for a lock,
// sleeping), read from /proc, so a test can wait until a thread is held up instead of sleeping
// and hoping it got there.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace tavrin::testing {

// The calling thread's kernel id.
pid_t current_thread_id();

// Waits until thread `tid` of this process is blocked (state S: waiting on a lock, a sleep or
// input), or `limit` passes (false; a hang guard only).
bool wait_until_blocked(pid_t tid, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace tavrin::testing
