/*
 * Holds one process-wide switch, which reads false until start-up sets it.
 */
#include "boot/startup.h"

namespace kov::startup {

namespace {
bool g_flag = false;
}

bool flag() { return g_flag; }
void set_flag(bool on) { g_flag = on; }

}  // namespace kov::startup
