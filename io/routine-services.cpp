#include "io/routine-services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/file.h"
#include "datatypes/logic.h"
#include "datatypes/url.h"
#include "evaluator/native-table.h"
#include "evaluator/routines.h"
#include "io/clipboard.h"
#include "io/codec-routines.h"
#include "io/file-services.h"
#include "io/http-client.h"
#include "io/platform-info.h"
#include "runtime/cell.h"
#include "runtime/error.h"
#include "runtime/stack.h"

namespace kov::routine_services {

namespace {

using stack::arg;

Status keep_result() {
    stack::keep();
    return STATUS_OK;
}

Status logic_result(bool flag) {
    logic::set_result(flag);
    return keep_result();
}

// One folder, no parents; access `no-create` with the path when it cannot
// be made (it exists, its parent is missing, the name holds U+0000).
Status create_dir(bool, const int32_t*) {
    fileio::create_dir(arg(0));
    return keep_result();
}

Status exists_q(bool, const int32_t*) { return logic_result(fileio::exists_q(arg(0))); }

Status os_info(bool, const int32_t*) {
    Cell info = *platform_info::os_info();
    stack::set_result(&info);
    return STATUS_OK;
}

Status read_clipboard(bool, const int32_t*) {
    Cell text = *clipboard::read();
    stack::set_result(&text);
    return STATUS_OK;
}

Status write_clipboard(bool, const int32_t*) { return logic_result(clipboard::write(arg(0))); }

// Past the output hooks: what they hold goes out first, then the value,
// straight to descriptor 1. The value is the result.
Status write_stdout(bool, const int32_t*) {
    fileio::write_stdout(arg(0));
    return keep_result();
}

// ---- Remote code and the download cache ----------------------------------------
// These three are reached only through objects of do-file's and the
// cache's own; no global word names them.

// The URL's body fetched as code: the client refuses any scheme but https
// before connecting, and fails the transfer on a redirect to anything
// else. Text (LF line ends) or, with the flag, the bytes. An unreachable
// URL or a refused redirect raises access `no-connect` with the URL and
// the reason.
Status read_code(bool, const int32_t*) {
    http::Options options;
    options.code = true;
    options.binary = logic::get(arg(1));
    Cell* answer = http::request(url::METHOD_GET, nullptr, arg(0), nullptr, nullptr, options);
    if (!answer) url::fire_no_connect(arg(0), "no-answer");
    stack::set_result(answer);
    return STATUS_OK;
}

// A folder only this user can change: one owned by the effective user
// that neither group nor others may write. stat follows a symbolic link,
// so a link the user made to a private folder elsewhere is accepted and a
// link to anyone else's folder is not.
bool private_folder_q(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder that cannot be made, or an existing one that is not private,
// raises access `cannot-open` with the folder: nothing is read from or
// written into it then.
Status cache_folder(bool, const int32_t*) {
    const Cell* folder = arg(0);
    std::string path;
    if (!file::to_os_path(folder, &path) || !make_private_folder(path)) {
        error::fire(err::access::cannot_open, folder);
    }
    return keep_result();
}

// The entry is the old one or the whole new one; a failure answers false
// and raises nothing.
Status cache_write(bool, const int32_t*) {
    std::string path;
    if (!file::to_os_path(arg(0), &path) || path.empty()) return logic_result(false);
    return logic_result(write_whole_file(path, binary::rs_head(arg(1)), binary::rs_length(arg(1))));
}

}  // namespace

bool make_private_folder(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        std::string prefix = path.substr(0, at);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return private_folder_q(path);
}

bool write_whole_file(const std::string& path, const uint8_t* bytes, size_t left) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    while (ok && left > 0) {
        ssize_t n = ::write(fd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes += n;
        left -= size_t(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

SavedRead read_saved_file(const std::string& path, size_t limit, std::string* bytes) {
    bytes->clear();
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? SavedRead::ABSENT : SavedRead::UNREADABLE;
    }
    if (!S_ISREG(info.st_mode) || uint64_t(info.st_size) > limit) return SavedRead::UNREADABLE;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? SavedRead::ABSENT : SavedRead::UNREADABLE;
    // Put there since the look: what was opened is what is read.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char chunk[65536];
    while (ok) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || bytes->size() + size_t(n) > limit) {
            ok = false;
            break;
        }
        if (n == 0) break;
        bytes->append(chunk, size_t(n));
    }
    close(fd);
    if (!ok) bytes->clear();
    return ok ? SavedRead::READ : SavedRead::UNREADABLE;
}

void install() {
    using namespace routines;
    set(SLOT_CREATE_DIR, create_dir, {TYPE_FILE}, -1);
    set(SLOT_EXISTS_Q, exists_q, {TYPE_FILE}, TYPE_LOGIC);
    set(SLOT_OS_INFO, os_info, {}, -1);
    set(SLOT_READ_CLIPBOARD, read_clipboard, {}, -1);
    set(SLOT_WRITE_CLIPBOARD, write_clipboard, {0}, TYPE_LOGIC);
    set(SLOT_WRITE_STDOUT, write_stdout, {0}, -1);
    codec_routines::install();
    set(SLOT_READ_CODE, read_code, {TYPE_URL, TYPE_LOGIC}, -1);
    set(SLOT_CACHE_FOLDER, cache_folder, {TYPE_FILE}, -1);
    set(SLOT_CACHE_WRITE, cache_write, {TYPE_FILE, TYPE_BINARY}, TYPE_LOGIC);
}

}  // namespace kov::routine_services
