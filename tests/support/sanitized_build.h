#pragma once

namespace testing_support {

// A sanitizer's runtime needs descriptors and threads of its own: a test
// that starves the process of them, or holds a thread for good, tests the
// runtime rather than the program there. GCC names the build by these.
inline constexpr bool kSanitizedBuild =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// The thread sanitizer's runtime keeps a thread of its own in every process,
// a forked child's included, and a process of more than one thread may not
// enter a new user namespace.
inline constexpr bool kThreadSanitizedBuild =
#if defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif
inline constexpr const char* kNeedsASingleThreadedChild =
    "the thread sanitizer keeps a thread of its own in every child";

// What a skip says when the undefined-behaviour checks, short of the pipe
// they test memory through, would take every object for a broken one.
inline constexpr const char* kNeedsDescriptorsOfItsOwn =
    "a sanitizer build needs descriptors of its own";

}  // namespace testing_support
