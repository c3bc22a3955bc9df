// The terminal: the output hooks of a process whose output goes to stdout
// (a GUI console would register its own), and the routines of the
// terminal stand-in the console engine reads its lines through.
//
// Printed values arrive as text and go out as UTF-8 through stdio's
// buffer; `flush` empties it, and runs before anything is written to
// stderr and at exit, so both streams keep their order in a shared pipe.
//
// The stand-in's routines (declared by the terminal module with the
// boot-only routine form):
// - read-line question hide?: writes the question, flushes, reads one line
//   of stdin (bytes up to LF, without it or a CR before it; invalid UTF-8
//   becomes U+FFFD) with tracing off; with hide? on a terminal, echo is off
//   for the read and comes back on every path, a SIGINT or SIGTERM that
//   ends the process included. Answers the question followed by the line,
//   positioned after the question, or none at end of input with nothing
//   read.
// - report text: flushes stdout, then writes the text and LF to stderr.
// - size: columns x rows of stdout's terminal, 80x24 when it is none or
//   reports 0; read again only after a SIGWINCH.
#pragma once

namespace kov::terminal {

void install_hooks();
void flush();

// Fills the stand-in's routine slots; before the library runs.
void install_routines();

}  // namespace kov::terminal
