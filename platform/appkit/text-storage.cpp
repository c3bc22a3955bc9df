// A text view's text storage: runs of attributes over its text. Runs are
// kept in text order with their lengths adding up to the text's, so an
// edit is one splice: the runs before it, the inserted text in the typing
// attributes, the runs after it.
#include <algorithm>
#include <cstdint>

#include "platform/appkit/controls.h"
#include "platform/appkit/text-units.h"

namespace kov::appkit {

namespace {

// The part of [a, b) that lies in [c, d), as a length.
int64_t overlap(int64_t a, int64_t b, int64_t c, int64_t d) {
    return std::max<int64_t>(0, std::min(b, d) - std::max(a, c));
}

void push(std::vector<AttributeRun>* runs, int64_t length, const TextAttributes& a) {
    if (length <= 0) return;
    if (!runs->empty() && runs->back().attributes == a) runs->back().length += length;
    else runs->push_back(AttributeRun{length, a});
}

}  // namespace

TextView::~TextView() {
    for (Id f : held_fonts_) objc::release(objc::resolve(f));
}

void TextView::hold_fonts() {
    std::vector<Id> now;
    auto note = [&](Id f) {
        if (f && std::find(now.begin(), now.end(), f) == now.end()) now.push_back(f);
    };
    note(typing_.font);
    for (const AttributeRun& r : runs_) note(r.attributes.font);
    for (Id f : now)
        if (std::find(held_fonts_.begin(), held_fonts_.end(), f) == held_fonts_.end()) objc::retain(objc::resolve(f));
    for (Id f : held_fonts_)
        if (std::find(now.begin(), now.end(), f) == now.end()) objc::release(objc::resolve(f));
    held_fonts_ = std::move(now);
}

void TextView::check_runs() {
    int64_t total = 0;
    for (const AttributeRun& r : runs_) total += r.length;
    if (total != int64_t(text.size())) reset_runs();
}

void TextView::reset_runs() {
    runs_.clear();
    push(&runs_, int64_t(text.size()), typing_);
    hold_fonts();
}

void TextView::splice_runs(int64_t from, int64_t removed, int64_t inserted, const TextAttributes& a) {
    std::vector<AttributeRun> out;
    int64_t pos = 0;
    for (const AttributeRun& r : runs_) {
        push(&out, overlap(pos, pos + r.length, 0, from), r.attributes);
        pos += r.length;
    }
    push(&out, inserted, a);
    pos = 0;
    for (const AttributeRun& r : runs_) {
        push(&out, overlap(pos, pos + r.length, from + removed, INT64_MAX), r.attributes);
        pos += r.length;
    }
    runs_ = std::move(out);
    hold_fonts();
}

void TextView::set_string(const std::string& utf8) {
    presenter()->called("setString:", id);
    text = utf16_of(utf8);
    if (selection.location > int64_t(text.size())) selection = Range{int64_t(text.size()), 0};
    else selection.length = std::min<int64_t>(selection.length, int64_t(text.size()) - selection.location);
    reset_runs();
    needs_display = true;
}

void TextView::set_attributes(Range range, const TextAttributes& a) {
    check_runs();
    int64_t n = int64_t(text.size());
    int64_t from = std::clamp<int64_t>(range.location, 0, n);
    int64_t length = std::clamp<int64_t>(range.length, 0, n - from);
    splice_runs(from, length, length, a);
    needs_display = true;
}

void TextView::set_typing_attributes(const TextAttributes& a) {
    typing_ = a;
    hold_fonts();
}

const std::vector<AttributeRun>& TextView::attribute_runs() {
    check_runs();
    return runs_;
}

}  // namespace kov::appkit
