#pragma once
// Clang's thread-safety attributes. Members say which lock guards them and functions say
// which locks they need, so that a clang build with -Wthread-safety proves the locking;
// other compilers see nothing.

#if defined(__clang__)
#define OMBRIX_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define OMBRIX_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) OMBRIX_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY OMBRIX_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) OMBRIX_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) OMBRIX_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) OMBRIX_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) OMBRIX_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define REQUIRES(...) OMBRIX_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) OMBRIX_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) OMBRIX_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) OMBRIX_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) OMBRIX_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) OMBRIX_THREAD_ATTRIBUTE(assert_capability(x))
#define RETURN_CAPABILITY(x) OMBRIX_THREAD_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS OMBRIX_THREAD_ATTRIBUTE(no_thread_safety_analysis)
