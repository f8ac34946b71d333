// The native table: every native of the language in its fixed order, with its argument-block text and
// its entry point. `Callable` records refer to entries by index, so the order is part of the
// system: never reorder, insert or remove an entry.
//
// Entry points are declared weak. A native is implemented by defining its function (named by the
// rule in native.h) in its subsystem; until then the address is null and calling the native
// raises "native-not-implemented". Every object file is linked into the program (an object
// library, not an archive), so a defined native can never be dropped by the linker.
#include "core/native_table.h"

#include <cstring>
#include <unordered_map>

namespace vanto {

namespace shell {
[[gnu::weak]] void n_alias(Call&);
[[gnu::weak]] void n_bind(Call&);
[[gnu::weak]] void n_body_of(Call&);
[[gnu::weak]] void n_bound_q(Call&);
[[gnu::weak]] void n_get(Call&);
[[gnu::weak]] void n_halt(Call&);
[[gnu::weak]] void n_help(Call&);
[[gnu::weak]] void n_in(Call&);
[[gnu::weak]] void n_prin(Call&);
[[gnu::weak]] void n_print(Call&);
[[gnu::weak]] void n_probe(Call&);
[[gnu::weak]] void n_quit(Call&);
[[gnu::weak]] void n_recycle(Call&);
[[gnu::weak]] void n_set(Call&);
[[gnu::weak]] void n_spec_of(Call&);
[[gnu::weak]] void n_stats(Call&);
[[gnu::weak]] void n_unbind(Call&);
[[gnu::weak]] void n_unset(Call&);
[[gnu::weak]] void n_use(Call&);
[[gnu::weak]] void n_value_q(Call&);
[[gnu::weak]] void n_values_of(Call&);
[[gnu::weak]] void n_words_of(Call&);
}  // namespace shell

namespace text {
[[gnu::weak]] void n_form(Call&);
[[gnu::weak]] void n_mold(Call&);
}  // namespace text

namespace eval {
[[gnu::weak]] void n_all(Call&);
[[gnu::weak]] void n_any(Call&);
[[gnu::weak]] void n_apply(Call&);
[[gnu::weak]] void n_attempt(Call&);
[[gnu::weak]] void n_break(Call&);
[[gnu::weak]] void n_case(Call&);
[[gnu::weak]] void n_catch(Call&);
[[gnu::weak]] void n_collect(Call&);
[[gnu::weak]] void n_comment(Call&);
[[gnu::weak]] void n_compose(Call&);
[[gnu::weak]] void n_disarm(Call&);
[[gnu::weak]] void n_do(Call&);
[[gnu::weak]] void n_does(Call&);
[[gnu::weak]] void n_either(Call&);
[[gnu::weak]] void n_else(Call&);
[[gnu::weak]] void n_error(Call&);
[[gnu::weak]] void n_exit(Call&);
[[gnu::weak]] void n_for(Call&);
[[gnu::weak]] void n_forall(Call&);
[[gnu::weak]] void n_foreach(Call&);
[[gnu::weak]] void n_forever(Call&);
[[gnu::weak]] void n_forskip(Call&);
[[gnu::weak]] void n_func(Call&);
[[gnu::weak]] void n_if(Call&);
[[gnu::weak]] void n_infix(Call&);
[[gnu::weak]] void n_keep(Call&);
[[gnu::weak]] void n_loop(Call&);
[[gnu::weak]] void n_native(Call&);
[[gnu::weak]] void n_reduce(Call&);
[[gnu::weak]] void n_remove_each(Call&);
[[gnu::weak]] void n_repeat(Call&);
[[gnu::weak]] void n_return(Call&);
[[gnu::weak]] void n_switch(Call&);
[[gnu::weak]] void n_throw(Call&);
[[gnu::weak]] void n_try(Call&);
[[gnu::weak]] void n_unless(Call&);
[[gnu::weak]] void n_until(Call&);
[[gnu::weak]] void n_while(Call&);
}  // namespace eval

namespace series {
[[gnu::weak]] void n_append(Call&);
[[gnu::weak]] void n_at(Call&);
[[gnu::weak]] void n_back(Call&);
[[gnu::weak]] void n_change(Call&);
[[gnu::weak]] void n_charset(Call&);
[[gnu::weak]] void n_clear(Call&);
[[gnu::weak]] void n_complement(Call&);
[[gnu::weak]] void n_copy(Call&);
[[gnu::weak]] void n_difference(Call&);
[[gnu::weak]] void n_eighth(Call&);
[[gnu::weak]] void n_empty_q(Call&);
[[gnu::weak]] void n_equal_q(Call&);
[[gnu::weak]] void n_exclude(Call&);
[[gnu::weak]] void n_fifth(Call&);
[[gnu::weak]] void n_find(Call&);
[[gnu::weak]] void n_first(Call&);
[[gnu::weak]] void n_fourth(Call&);
[[gnu::weak]] void n_greater_or_equal_q(Call&);
[[gnu::weak]] void n_greater_q(Call&);
[[gnu::weak]] void n_head(Call&);
[[gnu::weak]] void n_head_q(Call&);
[[gnu::weak]] void n_index_q(Call&);
[[gnu::weak]] void n_insert(Call&);
[[gnu::weak]] void n_intersect(Call&);
[[gnu::weak]] void n_join(Call&);
[[gnu::weak]] void n_last(Call&);
[[gnu::weak]] void n_length_q(Call&);
[[gnu::weak]] void n_lesser_or_equal_q(Call&);
[[gnu::weak]] void n_lesser_q(Call&);
[[gnu::weak]] void n_lowercase(Call&);
[[gnu::weak]] void n_maximum_of(Call&);
[[gnu::weak]] void n_minimum_of(Call&);
[[gnu::weak]] void n_new_line(Call&);
[[gnu::weak]] void n_new_line_q(Call&);
[[gnu::weak]] void n_next(Call&);
[[gnu::weak]] void n_ninth(Call&);
[[gnu::weak]] void n_not_equal_q(Call&);
[[gnu::weak]] void n_parse(Call&);
[[gnu::weak]] void n_pick(Call&);
[[gnu::weak]] void n_poke(Call&);
[[gnu::weak]] void n_reform(Call&);
[[gnu::weak]] void n_rejoin(Call&);
[[gnu::weak]] void n_remove(Call&);
[[gnu::weak]] void n_replace(Call&);
[[gnu::weak]] void n_reverse(Call&);
[[gnu::weak]] void n_same_q(Call&);
[[gnu::weak]] void n_second(Call&);
[[gnu::weak]] void n_select(Call&);
[[gnu::weak]] void n_seventh(Call&);
[[gnu::weak]] void n_sixth(Call&);
[[gnu::weak]] void n_skip(Call&);
[[gnu::weak]] void n_sort(Call&);
[[gnu::weak]] void n_split(Call&);
[[gnu::weak]] void n_strict_equal_q(Call&);
[[gnu::weak]] void n_strict_not_equal_q(Call&);
[[gnu::weak]] void n_tail(Call&);
[[gnu::weak]] void n_tail_q(Call&);
[[gnu::weak]] void n_tenth(Call&);
[[gnu::weak]] void n_third(Call&);
[[gnu::weak]] void n_trim(Call&);
[[gnu::weak]] void n_union(Call&);
[[gnu::weak]] void n_unique(Call&);
[[gnu::weak]] void n_uppercase(Call&);
}  // namespace series

namespace numbers {
[[gnu::weak]] void n_absolute(Call&);
[[gnu::weak]] void n_add(Call&);
[[gnu::weak]] void n_and_tilde(Call&);
[[gnu::weak]] void n_any_block_q(Call&);
[[gnu::weak]] void n_any_function_q(Call&);
[[gnu::weak]] void n_any_path_q(Call&);
[[gnu::weak]] void n_any_string_q(Call&);
[[gnu::weak]] void n_any_word_q(Call&);
[[gnu::weak]] void n_arccosine(Call&);
[[gnu::weak]] void n_arcsine(Call&);
[[gnu::weak]] void n_arctangent(Call&);
[[gnu::weak]] void n_as_binary(Call&);
[[gnu::weak]] void n_as_string(Call&);
[[gnu::weak]] void n_binary_q(Call&);
[[gnu::weak]] void n_bitset_q(Call&);
[[gnu::weak]] void n_block_q(Call&);
[[gnu::weak]] void n_char_q(Call&);
[[gnu::weak]] void n_checksum(Call&);
[[gnu::weak]] void n_compress(Call&);
[[gnu::weak]] void n_construct(Call&);
[[gnu::weak]] void n_cosine(Call&);
[[gnu::weak]] void n_datatype_q(Call&);
[[gnu::weak]] void n_date_q(Call&);
[[gnu::weak]] void n_debase(Call&);
[[gnu::weak]] void n_decimal_q(Call&);
[[gnu::weak]] void n_decompress(Call&);
[[gnu::weak]] void n_dehex(Call&);
[[gnu::weak]] void n_divide(Call&);
[[gnu::weak]] void n_email_q(Call&);
[[gnu::weak]] void n_enbase(Call&);
[[gnu::weak]] void n_error_q(Call&);
[[gnu::weak]] void n_even_q(Call&);
[[gnu::weak]] void n_event_q(Call&);
[[gnu::weak]] void n_exp(Call&);
[[gnu::weak]] void n_file_q(Call&);
[[gnu::weak]] void n_function_q(Call&);
[[gnu::weak]] void n_get_path_q(Call&);
[[gnu::weak]] void n_get_word_q(Call&);
[[gnu::weak]] void n_hash_q(Call&);
[[gnu::weak]] void n_image_q(Call&);
[[gnu::weak]] void n_integer_q(Call&);
[[gnu::weak]] void n_issue_q(Call&);
[[gnu::weak]] void n_list_q(Call&);
[[gnu::weak]] void n_lit_path_q(Call&);
[[gnu::weak]] void n_lit_word_q(Call&);
[[gnu::weak]] void n_log_10(Call&);
[[gnu::weak]] void n_log_2(Call&);
[[gnu::weak]] void n_log_e(Call&);
[[gnu::weak]] void n_logic_q(Call&);
[[gnu::weak]] void n_make(Call&);
[[gnu::weak]] void n_maximum(Call&);
[[gnu::weak]] void n_minimum(Call&);
[[gnu::weak]] void n_money_q(Call&);
[[gnu::weak]] void n_multiply(Call&);
[[gnu::weak]] void n_native_q(Call&);
[[gnu::weak]] void n_negate(Call&);
[[gnu::weak]] void n_negative_q(Call&);
[[gnu::weak]] void n_none_q(Call&);
[[gnu::weak]] void n_not(Call&);
[[gnu::weak]] void n_number_q(Call&);
[[gnu::weak]] void n_object_q(Call&);
[[gnu::weak]] void n_odd_q(Call&);
[[gnu::weak]] void n_op_q(Call&);
[[gnu::weak]] void n_or_tilde(Call&);
[[gnu::weak]] void n_pair_q(Call&);
[[gnu::weak]] void n_path_q(Call&);
[[gnu::weak]] void n_port_q(Call&);
[[gnu::weak]] void n_positive_q(Call&);
[[gnu::weak]] void n_power(Call&);
[[gnu::weak]] void n_random(Call&);
[[gnu::weak]] void n_random_seed(Call&);
[[gnu::weak]] void n_refinement_q(Call&);
[[gnu::weak]] void n_remainder(Call&);
[[gnu::weak]] void n_round(Call&);
[[gnu::weak]] void n_series_q(Call&);
[[gnu::weak]] void n_set_path_q(Call&);
[[gnu::weak]] void n_set_word_q(Call&);
[[gnu::weak]] void n_shift(Call&);
[[gnu::weak]] void n_sine(Call&);
[[gnu::weak]] void n_square_root(Call&);
[[gnu::weak]] void n_string_q(Call&);
[[gnu::weak]] void n_subtract(Call&);
[[gnu::weak]] void n_symbol_q(Call&);
[[gnu::weak]] void n_tag_q(Call&);
[[gnu::weak]] void n_tangent(Call&);
[[gnu::weak]] void n_time_q(Call&);
[[gnu::weak]] void n_to(Call&);
[[gnu::weak]] void n_to_binary(Call&);
[[gnu::weak]] void n_to_bitset(Call&);
[[gnu::weak]] void n_to_block(Call&);
[[gnu::weak]] void n_to_char(Call&);
[[gnu::weak]] void n_to_datatype(Call&);
[[gnu::weak]] void n_to_date(Call&);
[[gnu::weak]] void n_to_decimal(Call&);
[[gnu::weak]] void n_to_email(Call&);
[[gnu::weak]] void n_to_file(Call&);
[[gnu::weak]] void n_to_get_path(Call&);
[[gnu::weak]] void n_to_get_word(Call&);
[[gnu::weak]] void n_to_hash(Call&);
[[gnu::weak]] void n_to_hex(Call&);
[[gnu::weak]] void n_to_integer(Call&);
[[gnu::weak]] void n_to_issue(Call&);
[[gnu::weak]] void n_to_list(Call&);
[[gnu::weak]] void n_to_lit_path(Call&);
[[gnu::weak]] void n_to_lit_word(Call&);
[[gnu::weak]] void n_to_logic(Call&);
[[gnu::weak]] void n_to_map(Call&);
[[gnu::weak]] void n_to_money(Call&);
[[gnu::weak]] void n_to_object(Call&);
[[gnu::weak]] void n_to_pair(Call&);
[[gnu::weak]] void n_to_paren(Call&);
[[gnu::weak]] void n_to_path(Call&);
[[gnu::weak]] void n_to_refinement(Call&);
[[gnu::weak]] void n_to_set_path(Call&);
[[gnu::weak]] void n_to_set_word(Call&);
[[gnu::weak]] void n_to_string(Call&);
[[gnu::weak]] void n_to_tag(Call&);
[[gnu::weak]] void n_to_time(Call&);
[[gnu::weak]] void n_to_tuple(Call&);
[[gnu::weak]] void n_to_typeset(Call&);
[[gnu::weak]] void n_to_url(Call&);
[[gnu::weak]] void n_to_word(Call&);
[[gnu::weak]] void n_tuple_q(Call&);
[[gnu::weak]] void n_type_q(Call&);
[[gnu::weak]] void n_unset_q(Call&);
[[gnu::weak]] void n_url_q(Call&);
[[gnu::weak]] void n_vector_q(Call&);
[[gnu::weak]] void n_with(Call&);
[[gnu::weak]] void n_word_q(Call&);
[[gnu::weak]] void n_xor_tilde(Call&);
[[gnu::weak]] void n_zero_q(Call&);
}  // namespace numbers

namespace host {
[[gnu::weak]] void n_detab(Call&);
[[gnu::weak]] void n_entab(Call&);
[[gnu::weak]] void n_path(Call&);
[[gnu::weak]] void n_clean_path(Call&);
[[gnu::weak]] void n_close(Call&);
[[gnu::weak]] void n_connected_q(Call&);
[[gnu::weak]] void n_delete(Call&);
[[gnu::weak]] void n_dir_q(Call&);
[[gnu::weak]] void n_dirize(Call&);
[[gnu::weak]] void n_exists_q(Call&);
[[gnu::weak]] void n_free(Call&);
[[gnu::weak]] void n_get_env(Call&);
[[gnu::weak]] void n_input_q(Call&);
[[gnu::weak]] void n_launch(Call&);
[[gnu::weak]] void n_list_env(Call&);
[[gnu::weak]] void n_load(Call&);
[[gnu::weak]] void n_make_dir(Call&);
[[gnu::weak]] void n_now(Call&);
[[gnu::weak]] void n_open(Call&);
[[gnu::weak]] void n_protect(Call&);
[[gnu::weak]] void n_read(Call&);
[[gnu::weak]] void n_rename(Call&);
[[gnu::weak]] void n_run(Call&);
[[gnu::weak]] void n_save(Call&);
[[gnu::weak]] void n_script_q(Call&);
[[gnu::weak]] void n_secure(Call&);
[[gnu::weak]] void n_set_env(Call&);
[[gnu::weak]] void n_size_q(Call&);
[[gnu::weak]] void n_split_path(Call&);
[[gnu::weak]] void n_suffix_q(Call&);
[[gnu::weak]] void n_to_local_file(Call&);
[[gnu::weak]] void n_to_vanto_file(Call&);
[[gnu::weak]] void n_trace(Call&);
[[gnu::weak]] void n_write(Call&);
}  // namespace host

namespace graphics {
[[gnu::weak]] void n_caret_to_offset(Call&);
[[gnu::weak]] void n_draw(Call&);
[[gnu::weak]] void n_hsv_to_rgb(Call&);
[[gnu::weak]] void n_offset_to_caret(Call&);
[[gnu::weak]] void n_rgb_to_hsv(Call&);
[[gnu::weak]] void n_size_text(Call&);
[[gnu::weak]] void n_textinfo(Call&);
}  // namespace graphics

namespace view {
[[gnu::weak]] void n_alert(Call&);
[[gnu::weak]] void n_do_events(Call&);
[[gnu::weak]] void n_get_face(Call&);
[[gnu::weak]] void n_hide(Call&);
[[gnu::weak]] void n_init_view_system(Call&);
[[gnu::weak]] void n_layout(Call&);
[[gnu::weak]] void n_local_request_file(Call&);
[[gnu::weak]] void n_request_file(Call&);
[[gnu::weak]] void n_set_face(Call&);
[[gnu::weak]] void n_show(Call&);
[[gnu::weak]] void n_stylize(Call&);
[[gnu::weak]] void n_unview(Call&);
[[gnu::weak]] void n_view(Call&);
[[gnu::weak]] void n_wait(Call&);
}  // namespace view

const NativeEntry kNativeTable[] = {
    {"print", "value", shell::n_print},
    {"prin", "value", shell::n_prin},
    {"probe", "value", shell::n_probe},
    {"add", "value1 value2", numbers::n_add},
    {"subtract", "value1 value2", numbers::n_subtract},
    {"multiply", "value1 value2", numbers::n_multiply},
    {"divide", "value1 value2", numbers::n_divide},
    {"remainder", "value1 value2", numbers::n_remainder},
    {"power", "number exponent", numbers::n_power},
    {"negate", "number", numbers::n_negate},
    {"absolute", "value", numbers::n_absolute},
    {"minimum", "value1 value2", numbers::n_minimum},
    {"maximum", "value1 value2", numbers::n_maximum},
    {"round", "n /even /down /half-down /floor /ceiling /half-ceiling /to scale", numbers::n_round},
    {"square-root", "value", numbers::n_square_root},
    {"exp", "value", numbers::n_exp},
    {"log-e", "value", numbers::n_log_e},
    {"log-10", "value", numbers::n_log_10},
    {"log-2", "value", numbers::n_log_2},
    {"sine", "value", numbers::n_sine},
    {"cosine", "value", numbers::n_cosine},
    {"tangent", "value", numbers::n_tangent},
    {"random", "value", numbers::n_random},
    {"random/seed", "value", numbers::n_random_seed},
    {"even?", "number", numbers::n_even_q},
    {"odd?", "number", numbers::n_odd_q},
    {"zero?", "number", numbers::n_zero_q},
    {"positive?", "number", numbers::n_positive_q},
    {"negative?", "number", numbers::n_negative_q},
    {"equal?", "value1 value2", series::n_equal_q},
    {"not-equal?", "value1 value2", series::n_not_equal_q},
    {"lesser?", "value1 value2", series::n_lesser_q},
    {"greater?", "value1 value2", series::n_greater_q},
    {"lesser-or-equal?", "value1 value2", series::n_lesser_or_equal_q},
    {"greater-or-equal?", "value1 value2", series::n_greater_or_equal_q},
    {"same?", "value1 value2", series::n_same_q},
    {"strict-equal?", "value1 value2", series::n_strict_equal_q},
    {"strict-not-equal?", "value1 value2", series::n_strict_not_equal_q},
    {"not", "value", numbers::n_not},
    {"and~", "value1 value2", numbers::n_and_tilde},
    {"or~", "value1 value2", numbers::n_or_tilde},
    {"xor~", "value1 value2", numbers::n_xor_tilde},
    {"first", "value", series::n_first},
    {"second", "value", series::n_second},
    {"third", "value", series::n_third},
    {"fourth", "value", series::n_fourth},
    {"fifth", "value", series::n_fifth},
    {"last", "value", series::n_last},
    {"length?", "value", series::n_length_q},
    {"pick", "value index", series::n_pick},
    {"poke", "value index new-value", series::n_poke},
    {"head", "series", series::n_head},
    {"tail", "series", series::n_tail},
    {"next", "series", series::n_next},
    {"back", "series", series::n_back},
    {"skip", "series offset", series::n_skip},
    {"at", "series index", series::n_at},
    {"index?", "series", series::n_index_q},
    {"head?", "series", series::n_head_q},
    {"tail?", "series", series::n_tail_q},
    {"append", "series value", series::n_append},
    {"insert", "series value", series::n_insert},
    {"remove", "series", series::n_remove},
    {"clear", "series", series::n_clear},
    {"copy", "value", series::n_copy},
    {"reverse", "value", series::n_reverse},
    {"find", "series value", series::n_find},
    {"select", "series value", series::n_select},
    {"sort", "series", series::n_sort},
    {"unique", "series", series::n_unique},
    {"uppercase", "value", series::n_uppercase},
    {"lowercase", "value", series::n_lowercase},
    {"empty?", "series", series::n_empty_q},
    {"trim", "value", series::n_trim},
    {"split", "series delimiter", series::n_split},
    {"join", "block", series::n_join},
    {"replace", "series search replace", series::n_replace},
    {"enbase", "value /base base", numbers::n_enbase},
    {"debase", "value /base base", numbers::n_debase},
    {"to-integer", "value", numbers::n_to_integer},
    {"to-decimal", "value", numbers::n_to_decimal},
    {"to-string", "value", numbers::n_to_string},
    {"to-block", "value", numbers::n_to_block},
    {"to-binary", "value", numbers::n_to_binary},
    {"to-char", "value", numbers::n_to_char},
    {"to-logic", "value", numbers::n_to_logic},
    {"to-word", "value", numbers::n_to_word},
    {"to-lit-word", "value", numbers::n_to_lit_word},
    {"to-set-word", "value", numbers::n_to_set_word},
    {"to-get-word", "value", numbers::n_to_get_word},
    {"to-refinement", "value", numbers::n_to_refinement},
    {"to-file", "value", numbers::n_to_file},
    {"to-tuple", "value", numbers::n_to_tuple},
    {"to-pair", "value", numbers::n_to_pair},
    {"to-hex", "value", numbers::n_to_hex},
    {"size-text", "face", graphics::n_size_text},
    {"draw", "spec commands", graphics::n_draw},
    {"local-request-file", "parms", view::n_local_request_file},
    {"request-file", "/title title-line /file name /filter filt /keep /only /path /save", view::n_request_file},
    {"to-hash", "value", numbers::n_to_hash},
    {"to-list", "value", numbers::n_to_list},
    {"to-map", "value", numbers::n_to_map},
    {"to-typeset", "value", numbers::n_to_typeset},
    {"to-path", "value", numbers::n_to_path},
    {"to-set-path", "value", numbers::n_to_set_path},
    {"to-get-path", "value", numbers::n_to_get_path},
    {"to-lit-path", "value", numbers::n_to_lit_path},
    {"to-datatype", "value", numbers::n_to_datatype},
    {"to-date", "value", numbers::n_to_date},
    {"to-time", "value", numbers::n_to_time},
    {"to-money", "value", numbers::n_to_money},
    {"to-email", "value", numbers::n_to_email},
    {"to-url", "value", numbers::n_to_url},
    {"to-tag", "value", numbers::n_to_tag},
    {"to-issue", "value", numbers::n_to_issue},
    {"to-object", "value", numbers::n_to_object},
    {"to-paren", "value", numbers::n_to_paren},
    {"to-bitset", "value", numbers::n_to_bitset},
    {"type?", "value", numbers::n_type_q},
    {"integer?", "value", numbers::n_integer_q},
    {"decimal?", "value", numbers::n_decimal_q},
    {"number?", "value", numbers::n_number_q},
    {"string?", "value", numbers::n_string_q},
    {"block?", "value", numbers::n_block_q},
    {"word?", "value", numbers::n_word_q},
    {"object?", "value", numbers::n_object_q},
    {"function?", "value", numbers::n_function_q},
    {"none?", "value", numbers::n_none_q},
    {"logic?", "value", numbers::n_logic_q},
    {"char?", "value", numbers::n_char_q},
    {"pair?", "value", numbers::n_pair_q},
    {"tuple?", "value", numbers::n_tuple_q},
    {"binary?", "value", numbers::n_binary_q},
    {"file?", "value", numbers::n_file_q},
    {"error?", "value", numbers::n_error_q},
    {"datatype?", "value", numbers::n_datatype_q},
    {"native?", "value", numbers::n_native_q},
    {"op?", "value", numbers::n_op_q},
    {"any-string?", "value", numbers::n_any_string_q},
    {"any-block?", "value", numbers::n_any_block_q},
    {"any-function?", "value", numbers::n_any_function_q},
    {"series?", "value", numbers::n_series_q},
    {"image?", "value", numbers::n_image_q},
    {"set-word?", "value", numbers::n_set_word_q},
    {"get-word?", "value", numbers::n_get_word_q},
    {"lit-word?", "value", numbers::n_lit_word_q},
    {"refinement?", "value", numbers::n_refinement_q},
    {"url?", "value", numbers::n_url_q},
    {"email?", "value", numbers::n_email_q},
    {"path?", "value", numbers::n_path_q},
    {"set-path?", "value", numbers::n_set_path_q},
    {"get-path?", "value", numbers::n_get_path_q},
    {"lit-path?", "value", numbers::n_lit_path_q},
    {"issue?", "value", numbers::n_issue_q},
    {"tag?", "value", numbers::n_tag_q},
    {"time?", "value", numbers::n_time_q},
    {"date?", "value", numbers::n_date_q},
    {"money?", "value", numbers::n_money_q},
    {"vector?", "value", numbers::n_vector_q},
    {"bitset?", "value", numbers::n_bitset_q},
    {"unset?", "value", numbers::n_unset_q},
    {"hash?", "value", numbers::n_hash_q},
    {"list?", "value", numbers::n_list_q},
    {"symbol?", "value", numbers::n_symbol_q},
    {"any-word?", "value", numbers::n_any_word_q},
    {"any-path?", "value", numbers::n_any_path_q},
    {"event?", "value", numbers::n_event_q},
    {"port?", "value", numbers::n_port_q},
    {"value?", "'word", shell::n_value_q},
    {"any", "block", eval::n_any},
    {"all", "block", eval::n_all},
    {"do", "value", eval::n_do},
    {"if", "condition block", eval::n_if},
    {"either", "condition true-block false-block", eval::n_either},
    {"unless", "condition block", eval::n_unless},
    {"while", "cond-block body-block", eval::n_while},
    {"until", "block", eval::n_until},
    {"loop", "count block", eval::n_loop},
    {"repeat", "'word value block", eval::n_repeat},
    {"foreach", "'word data body", eval::n_foreach},
    {"forall", "'word body", eval::n_forall},
    {"forskip", "'word skip-num body", eval::n_forskip},
    {"for", "'word start end bump body", eval::n_for},
    {"forever", "block", eval::n_forever},
    {"reduce", "block", eval::n_reduce},
    {"compose", "block", eval::n_compose},
    {"attempt", "block", eval::n_attempt},
    {"try", "block", eval::n_try},
    {"disarm", "error", eval::n_disarm},
    {"comment", "block", eval::n_comment},
    {"quit", "value", shell::n_quit},
    {"halt", "", shell::n_halt},
    {"func", "spec body", eval::n_func},
    {"native", "spec", eval::n_native},
    {"action", "spec", eval::n_native},
    {"op", "spec", eval::n_native},
    {"routine", "spec", eval::n_native},
    {"does", "body", eval::n_does},
    {"make", "type spec", numbers::n_make},
    {"get", "'word", shell::n_get},
    {"set", "'word value", shell::n_set},
    {"in", "object word", shell::n_in},
    {"bind", "words context", shell::n_bind},
    {"load", "value /header /all /type kind /trap /library", host::n_load},
    {"mold", "value", text::n_mold},
    {"form", "value", text::n_form},
    {"save", "file value", host::n_save},
    {"read", "source", host::n_read},
    {"write", "destination value /binary /string /direct /append", host::n_write},
    {"exists?", "file", host::n_exists_q},
    {"size?", "target", host::n_size_q},
    {"dir?", "target", host::n_dir_q},
    {"make-dir", "path /deep", host::n_make_dir},
    {"clean-path", "target", host::n_clean_path},
    {"split-path", "target", host::n_split_path},
    {"dirize", "path", host::n_dirize},
    {"suffix?", "path", host::n_suffix_q},
    {"apply", "func block /only", eval::n_apply},
    {"rename", "old new", host::n_rename},
    {"delete", "target", host::n_delete},
    {"now", "/year /month /day /date /time /zone /weekday /yearday /precise /utc", host::n_now},
    {"reform", "block", series::n_reform},
    {"rejoin", "block", series::n_rejoin},
    {"throw", "value", eval::n_throw},
    {"error", "value", eval::n_error},
    {"stats", "", shell::n_stats},
    {"recycle", "", shell::n_recycle},
    {"wait", "value", view::n_wait},
    {"view", "spec /no-wait", view::n_view},
    {"unview", "", view::n_unview},
    {"do-events", "", view::n_do_events},
    {"get-face", "face", view::n_get_face},
    {"set-face", "face value", view::n_set_face},
    {"alert", "message", view::n_alert},
    {"help", "'word", shell::n_help},
    {"layout", "spec", view::n_layout},
    {"stylize", "spec", view::n_stylize},
    {"sixth", "value", series::n_sixth},
    {"seventh", "value", series::n_seventh},
    {"eighth", "value", series::n_eighth},
    {"ninth", "value", series::n_ninth},
    {"tenth", "value", series::n_tenth},
    {"complement", "value", series::n_complement},
    {"change", "series value", series::n_change},
    {"as-string", "value", numbers::n_as_string},
    {"as-binary", "value", numbers::n_as_binary},
    {"unbind", "words", shell::n_unbind},
    {"bound?", "word", shell::n_bound_q},
    {"dehex", "value", numbers::n_dehex},
    {"union", "set1 set2", series::n_union},
    {"intersect", "set1 set2", series::n_intersect},
    {"difference", "set1 set2", series::n_difference},
    {"exclude", "set1 set2", series::n_exclude},
    {"minimum-of", "series", series::n_minimum_of},
    {"maximum-of", "series", series::n_maximum_of},
    {"new-line", "position value", series::n_new_line},
    {"new-line?", "position", series::n_new_line_q},
    {"shift", "value bits", numbers::n_shift},
    {"arccosine", "value", numbers::n_arccosine},
    {"arcsine", "value", numbers::n_arcsine},
    {"arctangent", "value", numbers::n_arctangent},
    {"entab", "value", host::n_entab},
    {"detab", "value", host::n_detab},
    {"to-local-file", "file", host::n_to_local_file},
    {"to-vanto-file", "file", host::n_to_vanto_file},
    {"script?", "value", host::n_script_q},
    {"input?", "value", host::n_input_q},
    {"connected?", "value", host::n_connected_q},
    {"get-env", "name", host::n_get_env},
    {"set-env", "name value", host::n_set_env},
    {"list-env", "", host::n_list_env},
    {"checksum", "value /method word /tcp", numbers::n_checksum},
    {"break", "", eval::n_break},
    {"return", "value", eval::n_return},
    {"exit", "", eval::n_exit},
    {"catch", "block", eval::n_catch},
    {"case", "block /all", eval::n_case},
    {"switch", "value cases /default default-case", eval::n_switch},
    {"else", "value", eval::n_else},
    {"remove-each", "'word data body", eval::n_remove_each},
    {"use", "vars body", shell::n_use},
    {"unset", "word", shell::n_unset},
    {"charset", "chars", series::n_charset},
    {"bitset?", "value", numbers::n_bitset_q},
    {"parse", "input rules /all /case", series::n_parse},
    {"infix", "op 'function", eval::n_infix},
    {"to", "type spec", numbers::n_to},
    {"construct", "spec", numbers::n_construct},
    {"with", "prototype spec", numbers::n_with},
    {"compress", "value", numbers::n_compress},
    {"decompress", "value", numbers::n_decompress},
    {"path", "value", host::n_path},
    {"alias", "word value", shell::n_alias},
    {"secure", "value /none /allow /ask /throw", host::n_secure},
    {"protect", "value", host::n_protect},
    {"unprotect", "value", host::n_protect},
    {"free", "value", host::n_free},
    {"trace", "mode /function /all /value", host::n_trace},
    {"open", "spec /new /read /write /seek /binary", host::n_open},
    {"close", "port", host::n_close},
    {"read-io", "port buffer length", host::n_close},
    {"write-io", "port buffer length", host::n_close},
    {"update", "file /only /binary", host::n_close},
    {"query", "target /mode", host::n_close},
    {"access-os", "value", host::n_close},
    {"browse", "value", host::n_close},
    {"launch", "value /reboot /uninstall /link url /quit /secure-cmd /as-is /install", host::n_launch},
    {"run", "file /as suffix", host::n_run},
    {"set-browser-path", "path", host::n_close},
    {"do-browser", "value", host::n_close},
    {"get-modes", "port modes", host::n_close},
    {"set-modes", "port modes", host::n_close},
    {"create-link", "file link", host::n_close},
    {"encloak", "value key /with", host::n_protect},
    {"decloak", "value key /with", host::n_protect},
    {"collect", "body /into output /only", eval::n_collect},
    {"keep", "value /only", eval::n_keep},
    {"init-view-system", "", view::n_init_view_system},
    {"show", "face", view::n_show},
    {"hide", "face /show", view::n_hide},
    {"textinfo", "face line-info line", graphics::n_textinfo},
    {"caret-to-offset", "face offset", graphics::n_caret_to_offset},
    {"offset-to-caret", "face offset", graphics::n_offset_to_caret},
    {"rgb-to-hsv", "rgb", graphics::n_rgb_to_hsv},
    {"hsv-to-rgb", "hsv", graphics::n_hsv_to_rgb},
    {"words-of", "value", shell::n_words_of},
    {"values-of", "value", shell::n_values_of},
    {"body-of", "value", shell::n_body_of},
    {"spec-of", "value", shell::n_spec_of},
};

static_assert(sizeof kNativeTable / sizeof kNativeTable[0] == kNativeCount, "the native table has a fixed size");

int find_native(std::string_view name) {
    // Start-up looks every entry up by name: a hash of the names, built once, keeps that linear.
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> m;
        m.reserve(kNativeCount * 2);
        for (int i = kNativeCount - 1; i >= 0; --i) m[kNativeTable[i].name] = i;  // first match wins
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

}  // namespace vanto
