// The keyboard mailbox on POSIX shared memory.
//
// One region per operator account holds a robust process-shared mutex, the
// status, the port request, the error code and two ring queues (command
// words for the main program, texts for the keyboard).  A full queue drops
// its oldest entry: a key press minutes old is worth less than the new one.

#include "keyboard/kelvo/kelvo.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define KELVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::uint32_t kMagic = 0x4b454c56;  // "KELV"
constexpr std::uint32_t kVersion = 1;
constexpr int kCmdSlots = 256;
constexpr int kTextSlots = 64;

struct Text {
    std::int32_t length;
    char bytes[KELVO_MAX_TEXT];
};

struct Region {
    std::uint32_t magic;
    std::uint32_t version;
    pthread_mutex_t mutex;
    std::int32_t status;
    std::int32_t port;
    std::int32_t error;
    std::int32_t cmdHead;
    std::int32_t cmdCount;
    std::int32_t cmds[kCmdSlots];
    std::int32_t textHead;
    std::int32_t textCount;
    Text texts[kTextSlots];
};

std::string regionName()
{
    if (const char* env = std::getenv("KELVO_MAILBOX"); env && *env) {
        std::string name = env[0] == '/' ? env : std::string("/") + env;
        return name;
    }
    return "/kelvo-" + std::to_string(static_cast<unsigned long>(getuid()));
}

// The liveness lock: a file next to the region in /dev/shm, locked with
// flock by the relay while its status is above 0.
std::string lockPath() { return "/dev/shm" + regionName() + ".lock"; }

std::mutex g_openMutex;
Region* g_region = nullptr;
std::string g_regionName;  // the name g_region was opened under
int g_liveFd = -1;         // held by this process while it reports a running relay

Region* region()
{
    std::lock_guard guard(g_openMutex);
    const std::string name = regionName();
    if (g_region && name == g_regionName) return g_region;
    if (g_region) {
        // The mailbox name changed (tests do this): map the new one.
        munmap(g_region, sizeof(Region));
        g_region = nullptr;
    }
    const mode_t oldMask = umask(077);
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    umask(oldMask);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != getuid()) {
        // Someone else's region under our name: refuse it.
        close(fd);
        return nullptr;
    }
    // Serialise first-time initialisation between processes.
    flock(fd, LOCK_EX);
    if (fstat(fd, &st) != 0 || (st.st_size != 0 && st.st_size != static_cast<off_t>(sizeof(Region)))) {
        if (ftruncate(fd, 0) != 0) {
            flock(fd, LOCK_UN);
            close(fd);
            return nullptr;
        }
        st.st_size = 0;
    }
    const bool fresh = st.st_size == 0;
    if (fresh && ftruncate(fd, sizeof(Region)) != 0) {
        flock(fd, LOCK_UN);
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, sizeof(Region), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        flock(fd, LOCK_UN);
        close(fd);
        return nullptr;
    }
    auto* r = static_cast<Region*>(p);
    if (fresh || r->magic != kMagic || r->version != kVersion) {
        std::memset(r, 0, sizeof(Region));
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&r->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        r->version = kVersion;
        __atomic_store_n(&r->magic, kMagic, __ATOMIC_RELEASE);
    }
    flock(fd, LOCK_UN);
    close(fd);
    g_region = r;
    g_regionName = name;
    return g_region;
}

class Locked {
public:
    Locked() : r_(region())
    {
        if (!r_) return;
        const int rc = pthread_mutex_lock(&r_->mutex);
        if (rc == EOWNERDEAD) {
            // A process died inside the mailbox: the queues may be half
            // written, so they are emptied; scalar values stay.
            r_->cmdHead = r_->cmdCount = 0;
            r_->textHead = r_->textCount = 0;
            pthread_mutex_consistent(&r_->mutex);
        } else if (rc != 0) {
            r_ = nullptr;
        }
    }
    ~Locked()
    {
        if (r_) pthread_mutex_unlock(&r_->mutex);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Region* operator->() const { return r_; }
    explicit operator bool() const { return r_ != nullptr; }

private:
    Region* r_;
};

// True when some process holds the liveness lock.
bool relayAlive()
{
    const int fd = open(lockPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool alive = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // also drops our shared lock if we got it
    return alive;
}

void holdLiveness(bool hold)
{
    std::lock_guard guard(g_openMutex);
    if (hold && g_liveFd < 0) {
        const mode_t oldMask = umask(077);
        g_liveFd = open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        umask(oldMask);
        // A reader may hold the lock for an instant while it checks.
        bool locked = false;
        for (int i = 0; g_liveFd >= 0 && i < 200 && !locked; ++i) {
            locked = flock(g_liveFd, LOCK_EX | LOCK_NB) == 0;
            if (!locked) usleep(1000);
        }
        if (g_liveFd >= 0 && !locked) {
            close(g_liveFd);
            g_liveFd = -1;
        }
    } else if (!hold && g_liveFd >= 0) {
        close(g_liveFd);
        g_liveFd = -1;
    }
}

}  // namespace

KELVO_EXPORT int KELVOGetStat(void)
{
    int status = 0;
    {
        Locked r;
        if (!r) return 0;
        status = r->status;
    }
    if (status > 0) {
        bool mine;
        {
            std::lock_guard guard(g_openMutex);
            mine = g_liveFd >= 0;
        }
        if (!mine && !relayAlive()) {
            Locked r;
            if (r) r->status = 0;
            return 0;
        }
    }
    return status;
}

KELVO_EXPORT int KELVOPutStat(int status)
{
    holdLiveness(status > 0);
    Locked r;
    if (!r) return 0;
    r->status = status;
    return 1;
}

KELVO_EXPORT int KELVOPutSPort(int port)
{
    Locked r;
    if (!r) return 0;
    r->port = port;
    return 1;
}

KELVO_EXPORT int KELVOGetSPort(void)
{
    Locked r;
    if (!r) return 0;
    const int port = r->port;
    r->port = 0;
    return port > 0 ? port : 0;
}

KELVO_EXPORT int KELVOPutCmd(int word)
{
    Locked r;
    if (!r) return 0;
    if (r->cmdCount == kCmdSlots) {
        r->cmdHead = (r->cmdHead + 1) % kCmdSlots;
        --r->cmdCount;
    }
    r->cmds[(r->cmdHead + r->cmdCount) % kCmdSlots] = word;
    ++r->cmdCount;
    return 1;
}

KELVO_EXPORT int KELVOGetCmd(void)
{
    Locked r;
    if (!r || r->cmdCount <= 0) return 0;
    const int word = r->cmds[r->cmdHead];
    r->cmdHead = (r->cmdHead + 1) % kCmdSlots;
    --r->cmdCount;
    return word;
}

KELVO_EXPORT int KELVOPutString(const char* text)
{
    if (!text) return 0;
    Locked r;
    if (!r) return 0;
    if (r->textCount == kTextSlots) {
        r->textHead = (r->textHead + 1) % kTextSlots;
        --r->textCount;
    }
    Text& slot = r->texts[(r->textHead + r->textCount) % kTextSlots];
    const std::size_t len = strnlen(text, KELVO_MAX_TEXT);
    std::memcpy(slot.bytes, text, len);
    slot.length = static_cast<std::int32_t>(len);
    ++r->textCount;
    return 1;
}

KELVO_EXPORT int KELVOGetString(char* buffer, int bufferSize)
{
    if (!buffer || bufferSize <= 0) return 0;
    Locked r;
    if (!r || r->textCount <= 0) return 0;
    const Text& slot = r->texts[r->textHead];
    const int len = slot.length < bufferSize ? slot.length : bufferSize;
    std::memcpy(buffer, slot.bytes, static_cast<std::size_t>(len));
    if (len < bufferSize) buffer[len] = '\0';
    r->textHead = (r->textHead + 1) % kTextSlots;
    --r->textCount;
    return len;
}

KELVO_EXPORT int KELVOPutError(int code)
{
    Locked r;
    if (!r) return 0;
    r->error = code;
    return 1;
}

KELVO_EXPORT int KELVOGetError(void)
{
    Locked r;
    return r ? r->error : 0;
}

KELVO_EXPORT int _KELVOGetStat(void) { return KELVOGetStat(); }
KELVO_EXPORT int _KELVOPutStat(int status) { return KELVOPutStat(status); }
KELVO_EXPORT int _KELVOPutSPort(int port) { return KELVOPutSPort(port); }
KELVO_EXPORT int _KELVOGetSPort(void) { return KELVOGetSPort(); }
KELVO_EXPORT int _KELVOPutCmd(int word) { return KELVOPutCmd(word); }
KELVO_EXPORT int _KELVOGetCmd(void) { return KELVOGetCmd(); }
KELVO_EXPORT int _KELVOPutString(const char* text) { return KELVOPutString(text); }
KELVO_EXPORT int _KELVOGetString(char* buffer, int bufferSize) { return KELVOGetString(buffer, bufferSize); }
KELVO_EXPORT int _KELVOPutError(int code) { return KELVOPutError(code); }
KELVO_EXPORT int _KELVOGetError(void) { return KELVOGetError(); }
