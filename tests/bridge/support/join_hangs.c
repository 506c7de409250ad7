/* Preloaded into the built skarn3 by the switch-off scene: once the program
 * has asked its event loop to end (QCoreApplication::exit), every join of a
 * thread waits for ever, as a join of a thread stuck on a peer, a device or
 * a name lookup does.  What the program does before its end is untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

static volatile sig_atomic_t ending = 0;

/* void QCoreApplication::exit(int) */
void _ZN16QCoreApplication4exitEi(int code)
{
    void (*real)(int) = (void (*)(int))dlsym(RTLD_NEXT, "_ZN16QCoreApplication4exitEi");
    ending = 1;
    if (real) real(code);
}

int pthread_join(pthread_t thread, void** result)
{
    int (*real)(pthread_t, void**) = (int (*)(pthread_t, void**))dlsym(RTLD_NEXT, "pthread_join");
    if (ending)
        for (;;) pause();
    return real ? real(thread, result) : -1;
}
