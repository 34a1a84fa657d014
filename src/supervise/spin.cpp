// Short waits by watching shared memory.
#include "supervise/spin.hpp"

#include <sched.h>

namespace orbatest::supervise {

bool spinning_pays() {
    cpu_set_t cpus;
    return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 2;
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace orbatest::supervise
