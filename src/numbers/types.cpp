// type?, the type tests, and the to-xxx natives: conversions under a fixed target.
//
// The tests answer from the datatype id alone; the pseudo-types (series!, hash!, symbol! ...) are
// no datatypes of their own, so hash? is block? and symbol? is word?.
#include "core/native.h"
#include "core/symbol.h"
#include "core/callable.h"
#include "numbers/make.h"

namespace vanto::numbers {

namespace {

// A native reached with fewer cells than its argument block has positions (apply with a short block) reads
// the missing ones as none.

TypeId type_of(const Call& c) { return c.at(0).type; }

// Every to-xxx native ends here. The flags are cleared so that nothing marked on the source value
// carries over to the converted result.
void convert(Call& c, TypeId target) {
    Value v = convert_to(target, c.at(0));
    v.flags = 0;
    c.set(v);
}

// series? counts the string-like types, block, paren and image; paths, vector and bitset are left
// out.
bool is_series_or_image(TypeId t) {
    return t == TypeId::string || t == TypeId::binary || t == TypeId::block || t == TypeId::paren ||
           t == TypeId::file || t == TypeId::url || t == TypeId::email || t == TypeId::issue || t == TypeId::tag ||
           t == TypeId::image;
}

}  // namespace

// type? value /word: with /word the datatype comes back as a word ("integer!").
void n_type_q(Call& c) {
    // /word is refinement position 1; the type's name is interned as a plain word, so type?/word 5
    // gives integer!.
    TypeId t = type_of(c);
    if (c.given(1)) c.set(word_value(TypeId::word, intern(type_name(t))));
    else c.set(datatype_value(t));
}

// Each test compares only the datatype id of its argument and never its contents; a value of any
// other type gives false rather than an error.
void n_none_q(Call& c) { c.set_logic(type_of(c) == TypeId::none); }
void n_unset_q(Call& c) { c.set_logic(type_of(c) == TypeId::unset); }
void n_logic_q(Call& c) { c.set_logic(type_of(c) == TypeId::logic); }
void n_integer_q(Call& c) { c.set_logic(type_of(c) == TypeId::integer); }
void n_decimal_q(Call& c) { c.set_logic(type_of(c) == TypeId::decimal); }
// Money is not counted as a number here, although the math natives read it as one.
void n_number_q(Call& c) { c.set_logic(type_of(c) == TypeId::integer || type_of(c) == TypeId::decimal); }
void n_char_q(Call& c) { c.set_logic(type_of(c) == TypeId::char_); }
void n_tuple_q(Call& c) { c.set_logic(type_of(c) == TypeId::tuple); }
void n_pair_q(Call& c) { c.set_logic(type_of(c) == TypeId::pair); }
void n_string_q(Call& c) { c.set_logic(type_of(c) == TypeId::string); }
void n_binary_q(Call& c) { c.set_logic(type_of(c) == TypeId::binary); }
void n_block_q(Call& c) { c.set_logic(type_of(c) == TypeId::block); }
// hash? and list? both test for block, since values of those pseudo-types are made as blocks.
void n_hash_q(Call& c) { c.set_logic(type_of(c) == TypeId::block); }
void n_list_q(Call& c) { c.set_logic(type_of(c) == TypeId::block); }
void n_word_q(Call& c) { c.set_logic(type_of(c) == TypeId::word); }
void n_symbol_q(Call& c) { c.set_logic(type_of(c) == TypeId::word); }
void n_set_word_q(Call& c) { c.set_logic(type_of(c) == TypeId::set_word); }
void n_get_word_q(Call& c) { c.set_logic(type_of(c) == TypeId::get_word); }
void n_lit_word_q(Call& c) { c.set_logic(type_of(c) == TypeId::lit_word); }
void n_refinement_q(Call& c) { c.set_logic(type_of(c) == TypeId::refinement); }
void n_any_word_q(Call& c) { c.set_logic(is_any_word(type_of(c))); }
void n_path_q(Call& c) { c.set_logic(type_of(c) == TypeId::path); }
void n_set_path_q(Call& c) { c.set_logic(type_of(c) == TypeId::set_path); }
void n_get_path_q(Call& c) { c.set_logic(type_of(c) == TypeId::get_path); }
void n_lit_path_q(Call& c) { c.set_logic(type_of(c) == TypeId::lit_path); }
void n_any_path_q(Call& c) { c.set_logic(is_any_path(type_of(c))); }
// Only block and paren count, so a path gives false here even though it holds values.
void n_any_block_q(Call& c) { c.set_logic(type_of(c) == TypeId::block || type_of(c) == TypeId::paren); }
// The test takes image as well as the series types.
void n_series_q(Call& c) { c.set_logic(is_series_or_image(type_of(c))); }
void n_any_string_q(Call& c) { c.set_logic(is_any_string(type_of(c))); }
void n_file_q(Call& c) { c.set_logic(type_of(c) == TypeId::file); }
void n_url_q(Call& c) { c.set_logic(type_of(c) == TypeId::url); }
void n_email_q(Call& c) { c.set_logic(type_of(c) == TypeId::email); }
void n_issue_q(Call& c) { c.set_logic(type_of(c) == TypeId::issue); }
void n_tag_q(Call& c) { c.set_logic(type_of(c) == TypeId::tag); }
void n_object_q(Call& c) { c.set_logic(type_of(c) == TypeId::object); }
// Natives pass too, so function? is true for both user functions and natives.
void n_function_q(Call& c) { c.set_logic(type_of(c) == TypeId::function || type_of(c) == TypeId::native); }
void n_native_q(Call& c) { c.set_logic(type_of(c) == TypeId::native); }
void n_any_function_q(Call& c) { c.set_logic(is_any_function(type_of(c))); }
// Infix operators are natives whose record carries the infix flag; op! has no values of its own.
void n_op_q(Call& c) {
    Value v = c.at(0);
    // The callable is checked for null before its infix flag is read, so a native without a record
    // gives false.
    c.set_logic(v.type == TypeId::native && v.callable && v.callable->infix);
}
void n_datatype_q(Call& c) { c.set_logic(type_of(c) == TypeId::datatype); }
void n_error_q(Call& c) { c.set_logic(type_of(c) == TypeId::error); }
void n_time_q(Call& c) { c.set_logic(type_of(c) == TypeId::time); }
void n_date_q(Call& c) { c.set_logic(type_of(c) == TypeId::date); }
void n_money_q(Call& c) { c.set_logic(type_of(c) == TypeId::money); }
void n_image_q(Call& c) { c.set_logic(type_of(c) == TypeId::image); }
void n_vector_q(Call& c) { c.set_logic(type_of(c) == TypeId::vector); }
void n_bitset_q(Call& c) { c.set_logic(type_of(c) == TypeId::bitset); }
// No value is ever an event or a port.
void n_event_q(Call& c) { c.set_logic(false); }
// Gives false for every argument, whatever its type.
void n_port_q(Call& c) { c.set_logic(false); }

// Each to-xxx is to with a fixed target, and the rules, defaults and errors are those of
// convert_to.
void n_to_logic(Call& c) { convert(c, TypeId::logic); }
void n_to_integer(Call& c) { convert(c, TypeId::integer); }
void n_to_decimal(Call& c) { convert(c, TypeId::decimal); }
void n_to_char(Call& c) { convert(c, TypeId::char_); }
void n_to_tuple(Call& c) { convert(c, TypeId::tuple); }
void n_to_pair(Call& c) { convert(c, TypeId::pair); }
void n_to_string(Call& c) { convert(c, TypeId::string); }
void n_to_binary(Call& c) { convert(c, TypeId::binary); }
void n_to_block(Call& c) { convert(c, TypeId::block); }
void n_to_word(Call& c) { convert(c, TypeId::word); }
void n_to_set_word(Call& c) { convert(c, TypeId::set_word); }
void n_to_get_word(Call& c) { convert(c, TypeId::get_word); }
void n_to_lit_word(Call& c) { convert(c, TypeId::lit_word); }
void n_to_refinement(Call& c) { convert(c, TypeId::refinement); }
void n_to_file(Call& c) { convert(c, TypeId::file); }
void n_to_bitset(Call& c) { convert(c, TypeId::bitset); }
void n_to_paren(Call& c) { convert(c, TypeId::paren); }
void n_to_object(Call& c) { convert(c, TypeId::object); }
void n_to_issue(Call& c) { convert(c, TypeId::issue); }
void n_to_tag(Call& c) { convert(c, TypeId::tag); }
void n_to_url(Call& c) { convert(c, TypeId::url); }
void n_to_email(Call& c) { convert(c, TypeId::email); }
void n_to_money(Call& c) { convert(c, TypeId::money); }
void n_to_time(Call& c) { convert(c, TypeId::time); }
void n_to_date(Call& c) { convert(c, TypeId::date); }
void n_to_datatype(Call& c) { convert(c, TypeId::datatype); }
void n_to_path(Call& c) { convert(c, TypeId::path); }
void n_to_set_path(Call& c) { convert(c, TypeId::set_path); }
void n_to_get_path(Call& c) { convert(c, TypeId::get_path); }
void n_to_lit_path(Call& c) { convert(c, TypeId::lit_path); }
// The pseudo-types hash!, list!, map! and typeset! are blocks.
void n_to_hash(Call& c) { convert(c, TypeId::block); }
void n_to_list(Call& c) { convert(c, TypeId::block); }
void n_to_map(Call& c) { convert(c, TypeId::block); }
// As a result, to-hash, to-list, to-map and to-typeset all give the same value as to-block.
void n_to_typeset(Call& c) { convert(c, TypeId::block); }

}  // namespace vanto::numbers
