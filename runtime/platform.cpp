#include "runtime/platform.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/interrupt.h"

namespace kov::platform {

namespace {
size_t g_page_size = 4096;
constexpr size_t kHugePage = 2u << 20;
}

void init() {
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0) g_page_size = size_t(page);
    setlocale(LC_MESSAGES, "");
}

size_t page_size() { return g_page_size; }

void wait(double seconds) {
    double micro = seconds * 1000000.0;
    timespec request;
    if (!(micro >= 1.0)) {  // also catches NaN
        request = {0, 1000};
    } else if (seconds >= 9.2e18) {
        request = {INT64_MAX, 0};
    } else {
        double whole = std::floor(seconds);
        request.tv_sec = time_t(whole);
        // Truncated to whole microseconds, as the duration was given.
        long micros = long((seconds - whole) * 1000000.0);
        request.tv_nsec = std::min(micros, 999999L) * 1000;
    }
    timespec remaining;
    // A signal wakes the sleep; only an interrupt asked twice ends it early.
    while (!interrupt::waits_should_end() && nanosleep(&request, &remaining) == -1 && errno == EINTR) {
        request = remaining;
    }
}

std::string get_current_dir() {
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer - 1)) return {};
    return buffer;
}

bool set_current_dir(const char* path) { return chdir(path) == 0; }

bool set_env(const char* name, const char* value) {
    int rc = value ? setenv(name, value, 1) : unsetenv(name);
    return rc != -1;
}

int get_env(const char* name, char* buffer, int size) {
    const char* value = getenv(name);
    if (!value) return 0;
    size_t len = std::strlen(value);
    if (len == 0) return -1;
    if (len + 1 > size_t(size)) return int(len + 1);
    std::memcpy(buffer, value, len);
    return int(len);
}

double get_time(bool fraction) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    time_t t = tv.tv_sec;
    tm parts;
    gmtime_r(&t, &parts);
    double seconds = parts.tm_hour * 3600.0 + parts.tm_min * 60.0 + parts.tm_sec;
    if (fraction) seconds += tv.tv_usec / 1000000.0;
    return seconds;
}

int zone_offset() {
    time_t now = ::time(nullptr);
    tm local;
    localtime_r(&now, &local);
    local.tm_isdst = 0;  // so the difference below includes the daylight-saving shift
    time_t local_t = mktime(&local);
    tm universal;
    gmtime_r(&now, &universal);
    time_t universal_t = mktime(&universal);
    return int(difftime(local_t, universal_t)) / 60;
}

uint32_t pack_zone(int minutes) {
    // The sign comes from the minutes: an offset between -0:59 and -0:01 has
    // no whole hours yet is negative.
    int magnitude = minutes < 0 ? -minutes : minutes;
    uint32_t hours = uint32_t(magnitude / 60) & 0xF;
    uint32_t quarters = uint32_t((magnitude % 60) / 15) & 3;
    uint32_t sign = minutes < 0 ? 0x10 : 0;
    return ((hours | sign) << 2) | quarters;
}

uint32_t get_date(bool utc) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    time_t t = tv.tv_sec;
    tm parts;
    if (utc) gmtime_r(&t, &parts); else localtime_r(&t, &parts);
    uint32_t year = uint32_t(parts.tm_year + 1900);
    uint32_t month = uint32_t(parts.tm_mon + 1);
    uint32_t day = uint32_t(parts.tm_mday);
    uint32_t zone = utc ? 0 : pack_zone(zone_offset());
    return year << 17 | month << 12 | day << 7 | zone;
}

void* map_memory(size_t size, bool huge_pages) {
#ifdef MADV_HUGEPAGE
    // A mapping of a huge page or more (a full series frame, a big series)
    // starts on a huge page's boundary and asks for huge pages, where the
    // system offers them on request: it then faults in 2 MB at a time, not
    // 4 KB. A mapping that merely holds 2 MB somewhere would hold no whole
    // huge page. The mapping is made larger by a huge page and cut back on
    // both sides; a refusal of the advice changes nothing. Near the end of
    // the process's address space the wider mapping may be refused where
    // the mapping itself is not: it is then made plainly.
    void* q = MAP_FAILED;
    size_t wide = size + kHugePage;
    if (huge_pages && size >= kHugePage) {
        q = mmap(nullptr, wide, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (q != MAP_FAILED) {
        auto* start = static_cast<uint8_t*>(q);
        auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) &
                                                   ~uintptr_t(kHugePage - 1));
        if (aligned > start) munmap(start, size_t(aligned - start));
        size_t after = size_t(start + wide - (aligned + size));
        if (after) munmap(aligned + size, after);
        madvise(aligned, size, MADV_HUGEPAGE);
        return aligned;
    }
#endif
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool unmap_memory(void* address, size_t size) { return munmap(address, size) == 0; }

void* remap_memory(void* address, size_t old_size, size_t new_size) {
    void* p = mremap(address, old_size, new_size, MREMAP_MAYMOVE);
    return p == MAP_FAILED ? nullptr : p;
}

void* reserve_memory(size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool commit_memory(void* address, size_t size) { return mprotect(address, size, PROT_READ | PROT_WRITE) == 0; }

bool decommit_memory(void* address, size_t size) {
    return madvise(address, size, MADV_DONTNEED) == 0 && mprotect(address, size, PROT_NONE) == 0;
}

uint64_t address_space_limit() {
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return uint64_t(limit.rlim_cur);
}

}  // namespace kov::platform
