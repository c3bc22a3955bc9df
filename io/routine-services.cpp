#include "io/routine-services.h"

#include "datatypes/logic.h"
#include "evaluator/native-table.h"
#include "evaluator/routines.h"
#include "io/clipboard.h"
#include "io/codec-routines.h"
#include "io/file-services.h"
#include "io/platform-info.h"
#include "runtime/cell.h"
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

}  // namespace

void install() {
    using namespace routines;
    set(SLOT_CREATE_DIR, create_dir, {TYPE_FILE}, -1);
    set(SLOT_EXISTS_Q, exists_q, {TYPE_FILE}, TYPE_LOGIC);
    set(SLOT_OS_INFO, os_info, {}, -1);
    set(SLOT_READ_CLIPBOARD, read_clipboard, {}, -1);
    set(SLOT_WRITE_CLIPBOARD, write_clipboard, {0}, TYPE_LOGIC);
    set(SLOT_WRITE_STDOUT, write_stdout, {0}, -1);
    codec_routines::install();
}

}  // namespace kov::routine_services
