/* Preloaded into a process under test: the first rename whose source or
 * target is a folder named by KILL_AFTER_RENAME_OF (the path's last part) is
 * made, and then the process is killed, as a power cut between two steps
 * would stop it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int names_folder(const char* path)
{
    const char* want = getenv("KILL_AFTER_RENAME_OF");
    if (!want || !*want || !path) return 0;
    const char* last = strrchr(path, '/');
    last = last ? last + 1 : path;
    return strcmp(last, want) == 0;
}

static void after(const char* a, const char* b, int rc)
{
    if (rc == 0 && (names_folder(a) || names_folder(b))) {
        static const char text[] = "kill_after_rename: killed after the rename\n";
        (void)!write(2, text, sizeof text - 1);
        kill(getpid(), SIGKILL);
    }
}

int rename(const char* a, const char* b)
{
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const int rc = real(a, b);
    after(a, b, rc);
    return rc;
}

int renameat(int fa, const char* a, int fb, const char* b)
{
    int (*real)(int, const char*, int, const char*) =
        (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    const int rc = real(fa, a, fb, b);
    after(a, b, rc);
    return rc;
}

int renameat2(int fa, const char* a, int fb, const char* b, unsigned int flags)
{
    int (*real)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    const int rc = real(fa, a, fb, b, flags);
    after(a, b, rc);
    return rc;
}
