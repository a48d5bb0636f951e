#!/usr/bin/env bash
# Builds the tests under sanitizers, each in a build directory of its own
# (Debug with -O1: assertions stay on, the suite runs at a usable speed), and
# runs them. Part of CI (tools/test.sh); the first report fails the run.
#
#   tools/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer +
#                            LeakSanitizer over the whole ctest suite
#                            (build-asan).
#   tools/sanitize.sh tsan   ThreadSanitizer over the tests that run threads
#                            (build-tsan).
#
#   MIVOLTA_BUILD_JOBS  parallel compile jobs and tests (default: all cores)
#
# Suppressions live in tools/sanitizers/, each with the reason it is there;
# only reports inside Qt, Chromium or system libraries belong in them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-}"
jobs="${MIVOLTA_BUILD_JOBS:-$(nproc)}"
suppressions="$root/tools/sanitizers"
# Paths below the checkout are hashed relative to it, so a fresh clone (CI)
# reuses what another checkout compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

configure() { # dir flags
    local dir="$1" flags="$2"
    # Line tables are all a report needs (-g1): full debug information made
    # the ASan build directory alone 9.5 GB and its links slow.
    bash "$root/tools/configure.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
        -DMIVOLTA_BUILD_TESTS=ON -DMIVOLTA_BUILD_UI=ON \
        -DMIVOLTA_BUILD_BENCHMARKS=OFF -DMIVOLTA_BUILD_FUZZERS=OFF
    bash "$root/tools/refresh-moc.sh" "$dir"
}

# The test programs (their ctest names) that start threads of their own or
# drive code that does: every test file that names a thread, a pool or the
# background queue, and those whose threads come from the code under test.
threaded_tests() {
    local pattern='std::thread|std::jthread|QThread|ThreadPool|QtConcurrent|TaskQueue::background'
    {
        (cd "$root/tests" && grep -lE "$pattern" core/*_test.cpp ui/*_test.cpp)
        printf '%s\n' core/AudioLoader_test.cpp core/AudioLoaderRetry_test.cpp core/IdSet_test.cpp \
            core/NdgrClient_test.cpp core/NicoManager_test.cpp ui/MainViewSearch_test.cpp
    } | sed 's|/|_|; s|\.cpp$||' | LC_ALL=C sort -u | grep -v -x -F -f <(printf '%s\n' "${tsan_unfit_tests[@]}")
}

# Tests the race detector cannot run. The desktop's speech client library
# reads its socket on a thread of its own and ends it with pthread_cancel
# when the engine closes; the thread is then inside an interceptor called
# from a library the detector ignores, the unwinding skips the interceptor's
# clean-up, and the detector stops the program because that thread "finished
# with ignores enabled" (no option turns this off). AddressSanitizer still
# runs it.
tsan_unfit_tests=(core_TextToSpeechVoice_test)

case "$mode" in
asan)
    build="$root/build-asan"
    configure "$build" "-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake --build "$build" --parallel "$jobs"
    export QT_QPA_PLATFORM=offscreen
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
    ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$jobs" -E '_xvfb_'
    # The tests under a virtual X server run the sign-in web view, which is
    # Chromium inside QtWebEngine. Its allocator pairs sized and unsized
    # deletes in ways ASan reports as new/delete type mismatches, and its
    # in-process GPU thread loads graphics libraries that are unloaded before
    # exit (Mesa's software driver, dri/swrast_dri.so), so what they keep is
    # reported as leaked from an unknown module, which no suppression can
    # name. So both checks are off for these tests only (the rest of the
    # suite looks for our leaks); memory errors and undefined behaviour still
    # stop them. With leak checks on, these tests would also list a comment
    # stream stopped at their very end: nothing turns the event loop after
    # the last test, so the calls that release the stream's objects are still
    # queued when the application object goes, and Qt drops them unrun. The
    # core tests stop streams the same way and then turn the loop, and there
    # nothing is left.
    ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0:detect_leaks=0" \
        ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$jobs" -R '_xvfb_'
    ;;
tsan)
    build="$root/build-tsan"
    configure "$build" "-O1 -fsanitize=thread"
    mapfile -t tests < <(threaded_tests)
    [ ${#tests[@]} -gt 0 ] || { echo "sanitize: no threaded tests found" >&2; exit 1; }
    cmake --build "$build" --parallel "$jobs" --target "${tests[@]}"
    export QT_QPA_PLATFORM=offscreen
    # Qt is not built with the detector: what its own code reads and writes
    # (copies of implicitly shared data, its atomics) is ordered by locks the
    # detector cannot see, so accesses made inside Qt and other libraries
    # without instrumentation are not tracked (ignore_noninstrumented_modules);
    # their locking through the C library still is, and all of our code is.
    # Our hand-offs through Qt are made visible in ThreadHandOff.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
    TSAN_OPTIONS+=":suppressions=$suppressions/tsan.supp"
    ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$jobs" \
        -R "^($(IFS='|'; echo "${tests[*]}"))\$"
    ;;
*)
    echo "usage: $0 asan|tsan" >&2
    exit 2
    ;;
esac
