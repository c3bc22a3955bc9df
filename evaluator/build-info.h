// The build record `system/build` shows, written at configure time by
// scripts/build-info.cmake into a generated source (not library source, so
// the boot blob stays the same from one configure to the next).
#pragma once

#include <cstdint>

namespace kov::build_info {

struct Record {
    int64_t configured;   // seconds since 1970 (UTC) when the build was configured
    bool git;             // the source tree was a git work tree and git ran
    const char* branch;   // the rest is meaningful only with `git`; texts UTF-8
    const char* tag;      // the nearest tag, "" when there is none
    int64_t ahead;        // commits after the tag (all commits without one)
    int64_t commit_time;  // seconds since 1970 (UTC) of the commit
    const char* commit;   // the 40 hexadecimal digits
    const char* message;  // the commit's subject line
};

extern const Record record;

}  // namespace kov::build_info
