// A runtime brought up as a script finds it: start-up done, the collector
// on and the library's modules run. Benchmarks of language code derive their
// fixture from it and load their code with `load`.
#pragma once

#include <string>

#include "boot/runtime-init.h"
#include "boot/library-boot.h"
#include "boot/startup.h"
#include "evaluator/lexer.h"
#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/root.h"

namespace kov::bench {

struct StartedRuntime {
    StartedRuntime() {
        boot::init_runtime(boot_data::embedded());
        startup::set_flag(false);
        gc::set_enabled(true);
        boot::run_library();
    }
    ~StartedRuntime() { boot::shutdown_runtime(); }
    StartedRuntime(const StartedRuntime&) = delete;
    StartedRuntime& operator=(const StartedRuntime&) = delete;

    // The text loaded as a block, held in the root block for the run.
    static Cell* load(const std::string& text) {
        Cell out;
        cell::make(&out, TYPE_NONE);
        lexer::scan(&out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false, true, true,
                    false, nullptr, nullptr, nullptr, nullptr);
        return root::append(&out);
    }
};

}  // namespace kov::bench
