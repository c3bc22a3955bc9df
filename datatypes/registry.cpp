// The 53 datatypes of start-up, registered in their fixed order: a parent
// always registers before its children, so they inherit its slots. Then
// the name of the 54th, event!, whose actions come with the GUI.
#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::datatype {

void register_all() {
    datatype::init();
    unset::init();
    none::init();
    logic::init();
    series::init();
    block::init();
    string::init();
    binary::init();
    integer::init();
    symbol::init();
    context::init();
    word::init();
    lit_word::init();
    set_word::init();
    get_word::init();
    refinement::init();
    char_::init();
    native::init();
    action::init();
    op::init();
    path::init();
    lit_path::init();
    set_path::init();
    get_path::init();
    function::init();
    routine::init();
    paren::init();
    issue::init();
    url::init();
    file::init();
    object::init();
    bitset::init();
    triple::init();
    float_::init();
    typeset::init();
    error::init();
    vector::init();
    map::init();
    hash::init();
    pair::init();
    percent::init();
    tuple::init();
    time::init();
    tag::init();
    email::init();
    handle::init();
    date::init();
    port::init();
    money::init();
    ref::init();
    point2d::init();
    point3d::init();
    image::init();
    // event! holds its id and name from the start, so its datatype word,
    // `#(event!)` and the typesets that name it (external!, default!,
    // any-type!) exist before the GUI does. Its row stays empty until the
    // GUI registers the type again with its actions: until then every
    // action on it raises `expect-arg`, and no event! value can be made.
    register_type(TYPE_EVENT, 0, "event!", ActionRow::empty());
}

}  // namespace kov::datatype
