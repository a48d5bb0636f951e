#!/usr/bin/env bash
# Builds the tests under sanitizers in their own Debug build directories and
# runs them. Not part of CI: a by-hand check after changes to threaded or
# memory-handling code.
#
#   tools/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer +
#                            LeakSanitizer over the whole ctest suite
#                            (build-asan). Any report fails the run.
#   tools/sanitize.sh tsan   ThreadSanitizer over the tests that use threads
#                            (build-tsan, core only).
#
# Qt comes from the distribution, not built with ThreadSanitizer: work handed
# over through QThreadPool, queued calls or Qt's network thread looks like a
# race to it, since Qt's own locking is invisible. So the tsan mode first runs
# the tests whose threads are plain std::thread (every hand-off visible) and
# fails on any report there, then runs the rest and only counts their reports;
# read those logs for stacks where our code races with our code.
#
# The sign-in window test runs Chromium (QtWebEngine), whose own leaks and
# new/delete size mismatches are not ours, so it runs with those checks off.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-}"
jobs="${MIVOLTA_SANITIZE_JOBS:-4}"
export QT_QPA_PLATFORM=offscreen

configure() { # dir flags [extra cmake args]
    local dir="$1" flags="$2"
    shift 2
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
            -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
            -DMIVOLTA_BUILD_BENCHMARKS=OFF -DMIVOLTA_BUILD_FUZZERS=OFF "$@"
    fi
}

case "$mode" in
asan)
    build="$root/build-asan"
    configure "$build" "-fsanitize=address,undefined -fno-omit-frame-pointer"
    cmake --build "$build" --parallel "$jobs"
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    ctest --test-dir "$build" --output-on-failure --parallel "$jobs" -E AuthWindow
    ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0 \
        ctest --test-dir "$build" --output-on-failure -R AuthWindow
    ;;
tsan)
    build="$root/build-tsan"
    configure "$build" "-fsanitize=thread" -DMIVOLTA_BUILD_UI=OFF
    strict=(
        "core_MessageList_test:*"
        "core_UserIdSet_test:*"
        "core_HandleNameManager_test:*"
        "core_MessageContainer_test:MessageContainerThreadTest.RebuildsAndCountsRunBesideAppends"
    )
    counted=(core_MessageContainer_test core_SpeechManager_test core_SpeechManagerEngine_test
             core_AudioLoader_test core_AudioLoaderRetry_test core_CommentCopier_test core_AuthManager_test
             core_NdgrClient_test core_NicoManager_test)
    targets=("${counted[@]}")
    for entry in "${strict[@]}"; do targets+=("${entry%%:*}"); done
    cmake --build "$build" --parallel "$jobs" --target $(printf '%s\n' "${targets[@]}" | sort -u)
    logs="$build/tsan-logs"
    mkdir -p "$logs"
    export MIVOLTA_TEST_MODE=1
    failed=0
    for entry in "${strict[@]}"; do
        name="${entry%%:*}" filter="${entry#*:}"
        if ! TSAN_OPTIONS=halt_on_error=1 "$build/tests/$name" --gtest_filter="$filter" >"$logs/$name.strict.log" 2>&1; then
            echo "FAILED: $name ($filter), see $logs/$name.strict.log"
            failed=1
        fi
    done
    for name in "${counted[@]}"; do
        TSAN_OPTIONS=halt_on_error=0:exitcode=0 "$build/tests/$name" >"$logs/$name.log" 2>&1 || true
        tests_failed=$(grep -c '^\[  FAILED  \]' "$logs/$name.log" || true)
        echo "$name: $(grep -c 'WARNING: ThreadSanitizer' "$logs/$name.log" || true) reports, $tests_failed failed test lines"
        [ "$tests_failed" = 0 ] || failed=1
    done
    exit "$failed"
    ;;
*)
    echo "usage: $0 asan|tsan" >&2
    exit 2
    ;;
esac
