// kov-bootgen: the build's host tool that turns the language library into
// the boot blob the executable embeds.
//
//   kov-bootgen OUT.cpp OUT.kovbin MODULE.kov...
//
// It brings the runtime up without a library, reads each module (UTF-8,
// its header first) with the runtime's own lexer and writes one compact,
// compressed Kovbin file with the runtime's own writer: set records for the
// boot data, then one block per module in the order given, so literal N is
// module N. Boot data are the top-level statements
//     word!: #(word!)                      a datatype word
//     word!: make typeset! [types]         a typeset
//     word: make action! [[spec] slot]     an action or native declaration
//     word: make native! [[spec] slot]     (not make itself)
// which the boot load sets before any module runs, in their order (a
// declaration's spec names the types set before it); everything else stays
// code in the module's block. `make` stays the bare make until its module
// declares it.
//
// The output is deterministic (symbols in first-met order, no time, no
// paths) and is written to temporary files, then renamed. A module that
// does not load or holds a value the writer refuses stops the build with
// the file, the line and the error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boot/boot-data.h"
#include "boot/runtime-init.h"
#include "boot/source.h"
#include "datatypes/block.h"
#include "datatypes/error.h"
#include "datatypes/native.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "evaluator/lexer.h"
#include "evaluator/native-stack.h"
#include "evaluator/native-table.h"
#include "io/kovbin.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

using namespace kov;

namespace {

struct Failure {
    std::string text;
};

[[noreturn]] void fail(const std::string& text) { throw Failure{text}; }

std::string error_text(const Throw& t) {
    return cell::type(&t.value) == TYPE_ERROR ? error::text(&t.value) : std::string("an error was raised");
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) fail(path + ": cannot be read");
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) fail(path + ": cannot be read");
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) fail(temporary + ": cannot be written");
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        fail(path + ": cannot be written");
    }
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint32_t line_at(const std::vector<uint8_t>& text, size_t offset) {
    uint32_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); i++) line += text[i] == '\n';
    return line;
}

bool is_word(const Cell* c, uint32_t type, const char* name) {
    return cell::type(c) == type && symbol::canonical(c->data2) == symbol::canonical(word::load(name)->data2);
}

// Appends the module's records to `records`: its boot data as set-word and
// value pairs, then its code as one block.
void add_module(const std::string& path, const std::vector<uint8_t>& text, Cell* records) {
    if (source::find_header(text.data(), text.size()) != 0) fail(path + ":1: no Kov header at the start");
    Cell loaded, code;
    cell::make(&loaded, TYPE_NONE);
    gc::Roots roots;
    roots.add(&loaded);
    try {
        lexer::scan(&loaded, text.data(), uint32_t(text.size()), false, true, true, false, nullptr, nullptr, nullptr,
                    nullptr);
    } catch (const Throw& t) {
        fail(path + ": " + error_text(t));
    }
    int64_t index = source::body_index(&loaded);
    if (index < 0) fail(path + ":1: no Kov header at the start");
    uint32_t n = uint32_t(block::cell_count(&loaded) + int32_t(loaded.data1));
    block::make_at(cell::make(&code, TYPE_UNSET), n);
    roots.add(&code);
    for (uint32_t i = uint32_t(index); i < n;) {
        const Cell* c = block::cell_at(&loaded, i);
        bool declaration = cell::type(c) == TYPE_SET_WORD && !is_word(c, TYPE_SET_WORD, "make");
        // The records are set here too, as the boot load sets them, so the
        // type words of the specs that follow have their values.
        if (declaration && i + 1 < n && cell::type(block::cell_at(&loaded, i + 1)) == TYPE_DATATYPE) {
            Cell w = *c;
            word::set_value(&w, block::cell_at(&loaded, i + 1));
            block::append_copy(records, c);
            block::append_copy(records, block::cell_at(&loaded, i + 1));
            i += 2;
            continue;
        }
        if (declaration && i + 3 < n && is_word(block::cell_at(&loaded, i + 1), TYPE_WORD, "make") &&
            is_word(block::cell_at(&loaded, i + 2), TYPE_WORD, "typeset!") &&
            cell::type(block::cell_at(&loaded, i + 3)) == TYPE_BLOCK) {
            Cell types = *block::cell_at(&loaded, i + 3);
            Cell value;
            cell::make(&value, TYPE_DATATYPE, TYPE_TYPESET);
            try {
                typeset::make(&value, &types, TYPE_TYPESET);
            } catch (const Throw& t) {
                fail(path + ": the typeset " + std::string(symbol::utf8_name(c->data2)) + ": " + error_text(t));
            }
            Cell w = *c;
            word::set_value(&w, &value);
            block::append_copy(records, c);
            block::append_copy(records, &value);
            i += 4;
            continue;
        }
        if (declaration && i + 3 < n && is_word(block::cell_at(&loaded, i + 1), TYPE_WORD, "make")) {
            const Cell* kind = block::cell_at(&loaded, i + 2);
            bool action = is_word(kind, TYPE_WORD, "action!");
            if (action || is_word(kind, TYPE_WORD, "native!")) {
                Cell spec = *block::cell_at(&loaded, i + 3);
                Cell proto;
                cell::make(&proto, TYPE_DATATYPE, action ? TYPE_ACTION : TYPE_NATIVE);
                Cell* top = stack::g_args.top;
                try {
                    Cell value = *native::make(&proto, &spec, action ? TYPE_ACTION : TYPE_NATIVE);
                    block::append_copy(records, c);
                    block::append_copy(records, &value);
                } catch (const Throw& t) {
                    fail(path + ": the declaration of " + std::string(symbol::utf8_name(c->data2)) + ": " +
                         error_text(t));
                }
                stack::g_args.top = top;
                i += 4;
                continue;
            }
        }
        block::append_copy(&code, c);
        i++;
    }
    // Each top-level value alone must be writable: the first that is not
    // names its line.
    uint32_t offset = 0;
    Cell one, bytes;
    cell::make(&one, TYPE_NONE);
    cell::make(&bytes, TYPE_NONE);
    roots.add(&one);
    roots.add(&bytes);
    while (offset < text.size()) {
        uint32_t consumed = 0;
        cell::make(&one, TYPE_NONE);
        lexer::scan(&one, text.data() + offset, uint32_t(text.size() - offset), true, true, true, false, &consumed,
                    nullptr, nullptr, nullptr);
        if (!consumed) break;
        try {
            kovbin::encode_compact(&one, &bytes);
        } catch (const Throw& t) {
            size_t at = offset;
            while (at < text.size() && text[at] && std::strchr(" \t\r\n", text[at])) at++;
            fail(path + ":" + std::to_string(line_at(text, at)) + ": " + error_text(t));
        }
        offset += consumed;
    }
    block::append_copy(records, &code);
}

std::string cpp_source(const std::vector<std::string>& paths, const std::vector<uint8_t>& blob) {
    std::string out = "// Generated by kov-bootgen from the library's modules; do not edit.\n";
    out += "#include \"boot/boot-data.h\"\n\nnamespace kov::boot_data {\n\nnamespace {\n\n";
    out += "const unsigned char blob[] = {";
    char hex[8];
    for (size_t i = 0; i < blob.size(); i++) {
        if (i % 16 == 0) out += "\n   ";
        std::snprintf(hex, sizeof hex, " 0x%02x,", blob[i]);
        out += hex;
    }
    out += "\n};\n\nconst Module modules[] = {\n";
    for (const std::string& path : paths) {
        std::string name = base_name(path);
        uint32_t step = uint32_t(std::strtoul(name.c_str(), nullptr, 10));
        out += "    {\"" + name + "\", " + std::to_string(step) + ", nullptr, 0, Console(" +
               std::to_string(boot_data::console_of(path.c_str(), step)) + ")},\n";
    }
    out += "};\n\nconst Library library = {modules, " + std::to_string(paths.size()) + ", blob, sizeof blob};\n\n";
    out += "struct Registration {\n    Registration() { set_embedded(&library); }\n} registration;\n\n";
    out += "}  // namespace\n\n}  // namespace kov::boot_data\n";
    return out;
}

int generate(int argc, char** argv) {
    std::string cpp_path = argv[1], blob_path = argv[2];
    std::vector<std::string> names;
    Cell records;
    block::make_at(cell::make(&records, TYPE_UNSET), 1024);
    gc::Roots roots;
    roots.add(&records);
    for (int i = 3; i < argc; i++) {
        std::string name = base_name(argv[i]);
        if (name.size() < 4 || name[0] < '0' || name[0] > '9' || name[1] < '0' || name[1] > '9' || name[2] != '-') {
            fail(std::string(argv[i]) + ": a module's name starts with its two-digit step and \"-\"");
        }
        names.push_back(argv[i]);
        add_module(argv[i], read_file(argv[i]), &records);
    }
    std::vector<uint8_t> blob;
    try {
        blob = kovbin::encode_boot(&records);
    } catch (const Throw& t) {
        fail(blob_path + ": " + error_text(t));
    }
    write_file(blob_path, std::string(blob.begin(), blob.end()));
    write_file(cpp_path, cpp_source(names, blob));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kov-bootgen OUT.cpp OUT.kovbin MODULE.kov...\n");
        return 2;
    }
    native_stack::init_for_current_thread();
    int status = 0;
    try {
        boot::init_runtime(nullptr);
        status = generate(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "kov-bootgen: %s\n", f.text.c_str());
        status = 1;
    } catch (const Throw& t) {
        std::fprintf(stderr, "kov-bootgen: %s\n", error_text(t).c_str());
        status = 1;
    }
    boot::shutdown_runtime();
    return status;
}
