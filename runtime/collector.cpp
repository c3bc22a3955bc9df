#include "runtime/collector.h"

namespace kov::gc {

namespace {
bool g_enabled = false;
bool g_requested = false;
std::vector<Cell*> g_roots;
std::vector<Node> g_pins;
}  // namespace

bool enabled() { return g_enabled; }
void set_enabled(bool on) { g_enabled = on; }

void request() { g_requested = true; }
bool requested() { return g_requested; }

void safepoint() { g_requested = false; }

Roots::Roots() : mark_(g_roots.size()) {}
Roots::~Roots() { g_roots.resize(mark_); }
Cell* Roots::add(Cell* c) {
    g_roots.push_back(c);
    return c;
}

Pin::Pin(Node node) : mark_(g_pins.size()) { g_pins.push_back(node); }
Pin::~Pin() { g_pins.resize(mark_); }

const std::vector<Cell*>& root_cells() { return g_roots; }
const std::vector<Node>& pinned_nodes() { return g_pins; }

}  // namespace kov::gc
