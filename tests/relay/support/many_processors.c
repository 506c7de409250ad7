/* Preloaded into a built program by the tests that run it as on a machine
 * of many processors: every processor mask the program asks for its own
 * threads (sched_getaffinity, as Qt's idealThreadCount and with it the size
 * of the global thread pool do) holds the first VOLDRA_PROCESSORS processors,
 * whatever the machine has.  Nothing else is changed: the threads still run
 * where the system puts them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdlib.h>

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set)
{
    int (*real)(pid_t, size_t, cpu_set_t*) = (int (*)(pid_t, size_t, cpu_set_t*))dlsym(RTLD_NEXT, "sched_getaffinity");
    const int rc = real ? real(pid, size, set) : -1;
    const char* text = getenv("VOLDRA_PROCESSORS");
    const long wanted = text ? strtol(text, NULL, 10) : 0;
    if (rc != 0 || wanted <= 0) return rc;
    CPU_ZERO_S(size, set);
    for (long p = 0; p < wanted && (size_t)p < size * 8; ++p) CPU_SET_S((size_t)p, size, set);
    return 0;
}
