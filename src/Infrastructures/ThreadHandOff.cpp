#include "ThreadHandOff.h"

#if defined(__SANITIZE_THREAD__)
#define MIVOLTA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIVOLTA_THREAD_SANITIZER 1
#endif
#endif

#ifdef MIVOLTA_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace ThreadHandOff {

#ifdef MIVOLTA_THREAD_SANITIZER
namespace {

// One address for every hand-off: the receiving side must not read the
// wrapper (where a per-queue address would be kept) before it has acquired.
char order;

} // namespace

std::function<void()> wrap(std::function<void()> work)
{
    std::function<void()> handedOver = [work = std::move(work)] {
        __tsan_acquire(&order);
        work();
    };
    __tsan_release(&order);
    return handedOver;
}
#else
std::function<void()> wrap(std::function<void()> work)
{
    return work;
}
#endif

} // namespace ThreadHandOff
