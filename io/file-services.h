// The file services: what `read`, `write`, `query`, `delete` and `rename`
// of a file! do, the routines `exists?`, `create-dir` and `write-stdout`,
// and the text loaders that HTTP bodies and captured output share.
//
// The file! actions (datatypes/file.cpp) make their own checks and reach
// these through `file::services()`, which `install` fills at start-up. A
// name reaches the system only as `file::to_os_path` text; the services
// refuse U+0000 themselves too, for callers that did not check.
//
// Reading: the count is the size less the seek, limited by the part, and
// is range-checked before anything is allocated. A file that reports size
// 0 (a pipe, a FIFO, a /proc file, a device) is read to its end into a
// growing buffer, and seek and part apply to the bytes held. Binary reads
// go straight into the new binary!; text is decoded once, CR LF and a
// lone CR becoming LF.
//
// Writing: every byte is written or the operation fails with access
// `cannot-open` naming the file. New files get 0664 and folders 0777,
// less the umask.
//
// Every function here raises language errors; none leaves a descriptor
// open or a buffer behind when it does.
//
// The architecture chapter: docs/architecture/io.md
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/cell.h"

namespace kov::fileio {

// The name rule: true when the text names a folder by its form ("/" or
// "\" at the end, ".", "..", or a last part "." or "..").
bool dir_path_q(const Cell* value);

// `read` of a file!: a folder listing, the text, the bytes or the lines,
// pushed. part and seek are the refinements' argument cells or null.
Cell* read(Cell* file, Cell* part, Cell* seek, bool binary, bool lines);
// The folder's entries as file! values (folders end in "/"), pushed.
Cell* read_dir(Cell* file);
// Whether a listed entry is a folder: by its d_type, or, where the file
// system leaves that DT_UNKNOWN, by a look-up in the open folder that does
// not follow a symbolic link (a link is listed as a file).
bool entry_is_folder(int dir_fd, const char* name, unsigned char type);

// `write` to a file!, or to standard output when file is null. Answers the
// bytes written, or -1 for a negative part (nothing written, no error).
int64_t write(Cell* file, Cell* value, Cell* part, Cell* seek, bool binary, bool append, bool lines);

// The modification date! in UTC, pushed; none when the file cannot be
// opened.
Cell* query_file(Cell* file);
bool delete_file(Cell* file);
bool rename_file(Cell* from, Cell* to);

// UTF-8 bytes as a new string! (line ends made LF), pushed; malformed
// input raises access `invalid-utf8`, an incomplete sequence at the very
// end ends the text before it.
Cell* load_text(const uint8_t* bytes, uint64_t n);
// The bytes cut at each LF into a new block! of string!, pushed; a CR
// before the LF goes with it, a final LF adds no empty line.
Cell* split_lines(const uint8_t* bytes, uint64_t n);

// The whole file's bytes for loaders below the evaluator (image files),
// never raising: false for a name holding U+0000, a file that cannot be
// opened or read, a folder, or more than `limit` bytes. A leading "~" or
// "~/" is the HOME folder, as in a URL path.
bool load_bytes(const Cell* file, uint64_t limit, std::vector<uint8_t>* out);

// The routines' services.
bool exists_q(const Cell* file);
// Makes one folder (no parents); access `no-create` with the path when it
// cannot.
void create_dir(const Cell* file);
// Sends the output hooks' pending text on, then the value's UTF-8 to
// descriptor 1 (a string as it is, anything else molded).
void write_stdout(Cell* data);

// Puts these services behind the file! actions.
void install();

}  // namespace kov::fileio
