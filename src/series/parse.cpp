// The parse dialect: matching a string, binary or block against a block of rules, and cutting a
// text at a delimiter.
//
// The matcher is a recursive backtracking interpreter over the rule block. Paren actions run
// script code in the middle of a match, and that code can change the input or the rules, raise,
// throw or break; so no pointer into either series is kept across a step, every position is
// checked against the current length, and all parse state lives in a `Parser` on the C++ stack,
// so that whatever way a match is left, nothing outside it needs restoring.
#include <cstring>
#include <string_view>

#include "core/error.h"
#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "eval/api.h"
#include "series/compare.h"
#include "series/modify.h"

namespace vanto::series {

namespace {

// A paren action began a break or a return: the match stops at once and `parse` returns, leaving
// the unwind state for the loop or function that waits for it.
struct ParseUnwind {};

enum class Keyword : uint8_t { none_, end, none, skip, some, any, opt, to, thru, copy, set, not_, and_, into };

// The keywords by folded name; a keyword is recognised by its name whatever the word's value.
struct KeywordTable {
    Symbol* bar;
    Symbol* names[14];

    KeywordTable() {
        static constexpr const char* kNames[] = {nullptr, "end", "none", "skip", "some", "any", "opt",
                                                 "to",    "thru", "copy", "set",  "not",  "and", "into"};
        bar = intern("|")->folded;
        names[0] = nullptr;
        for (int i = 1; i < 14; ++i) names[i] = intern(kNames[i])->folded;
    }
    Keyword of(const Value& v) const {
        if (v.type != TypeId::word) return Keyword::none_;
        const Symbol* f = v.word.sym->folded;
        for (int i = 1; i < 14; ++i)
            if (names[i] == f) return static_cast<Keyword>(i);
        return Keyword::none_;
    }
    bool is_bar(const Value& v) const { return v.type == TypeId::word && v.word.sym->folded == bar; }
};

const KeywordTable& keywords() {
    static const KeywordTable table;
    return table;
}

bool is_blank(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }
uint8_t fold(uint8_t b) { return static_cast<uint8_t>(fold_char(static_cast<char>(b))); }
bool is_letter(uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// Bit `c` of a bitset. The layout is fixed by the cell: code n is bit n mod 8 of byte n div 8; a
// shorter bytes series reads as zero beyond its end.
bool bitset_bit(const Value& bits, uint8_t c) {
    const Series* s = bits.series;
    int idx = c >> 3;
    return s && idx < s->length && ((static_cast<const uint8_t*>(s->data)[idx] >> (c & 7)) & 1);
}

// A rule position that failed to match.
constexpr int32_t kFail = -1;

class Parser {
public:
    Parser(const Value& input, bool all, bool case_sensitive)
        : m_input(input), m_pos(index_in(input)), m_text(input.type == TypeId::string || input.type == TypeId::binary),
          m_case(case_sensitive), m_skip_blanks(m_text && !all), m_all(all) {}

    // The whole parse: the rule block matched and the input is used up.
    bool run(const Value& rules) { return parse_block(rules) && at_end(); }

private:
    int64_t length() const { return m_input.series->length; }
    bool at_end() const { return m_pos >= length(); }
    uint8_t byte_at(int64_t i) const { return m_input.series->bytes()[i]; }
    Value element_at(int64_t i) const { return m_input.series->cells()[i]; }

    void skip_blanks() {
        if (!m_skip_blanks) return;
        while (!at_end() && is_blank(byte_at(m_pos))) ++m_pos;
    }

    static Value rule_at(Series* rules, int32_t r) { return rules->cells()[r]; }

    // --- rule blocks ---------------------------------------------------------------------------

    // A rule block from its index.
    bool parse_block(const Value& block) {
        Series* rules = block.series;
        const int32_t start = static_cast<int32_t>(index_in(block));
        const KeywordTable& kw = keywords();
        const int64_t input_start = m_pos;
        int32_t alt = start;
        int32_t r = start;
        for (;;) {
            if (r >= rules->length || kw.is_bar(rule_at(rules, r))) return true;
            skip_blanks();
            int32_t next = parse_item(rules, r);
            if (next != kFail) {
                r = next;
                continue;
            }
            m_pos = input_start;
            // The next alternative begins after the first "|" from this alternative's start;
            // each one begins further on, so the search ends.
            int32_t k = alt;
            while (k < rules->length && !kw.is_bar(rule_at(rules, k))) ++k;
            if (k >= rules->length) return false;
            alt = r = k + 1;
        }
    }

    // The rule position just past the item at r, read without matching: leading counts and
    // prefix keywords (with the target word of copy and set), then one value.
    static int32_t item_end(Series* rules, int32_t r) {
        const KeywordTable& kw = keywords();
        while (r < rules->length) {
            Value v = rule_at(rules, r);
            if (v.type == TypeId::integer) {
                ++r;
                continue;
            }
            switch (kw.of(v)) {
            case Keyword::some:
            case Keyword::any:
            case Keyword::opt:
            case Keyword::to:
            case Keyword::thru:
            case Keyword::into:
            case Keyword::not_:
            case Keyword::and_: ++r; continue;
            case Keyword::copy:
            case Keyword::set: r += 2; continue;
            default: return r + 1;
            }
        }
        return rules->length;
    }

    // Matches the item at r. On success returns the rule position past it, with the input
    // position advanced; on failure returns `kFail` with the input position restored.
    int32_t parse_item(Series* rules, int32_t r) {
        // Counted per item, not per block: prefix keywords nest without any block between them.
        DepthGuard depth;
        if (r >= rules->length) return kFail;
        const int64_t start = m_pos;
        Value rule = rule_at(rules, r++);
        switch (rule.type) {
        case TypeId::integer: return repeat_count(rule.integer, rules, r);
        case TypeId::block: return parse_block(rule) ? r : kFail;
        case TypeId::paren: run_action(rule); return r;
        case TypeId::set_word: assign_word(rule, mark()); return r;
        case TypeId::word: break;
        case TypeId::datatype: return match_datatype(rule.datatype) ? r : kFail;
        default: return parse_literal(rule) ? r : kFail;
        }

        switch (keywords().of(rule)) {
        case Keyword::none_: break;
        case Keyword::end: return at_end() ? r : kFail;
        case Keyword::none: return r;
        case Keyword::skip:
            if (at_end()) return kFail;
            ++m_pos;
            return r;
        case Keyword::some: return repeat(rules, r, 1, -1);
        case Keyword::any: return repeat(rules, r, 0, -1);
        case Keyword::opt: return repeat(rules, r, 0, 1);
        case Keyword::to: return scan_to(rules, r, false);
        case Keyword::thru: return scan_to(rules, r, true);
        case Keyword::copy: return copy_or_set(rules, r, false);
        case Keyword::set: return copy_or_set(rules, r, true);
        case Keyword::not_: {
            int32_t next = parse_item(rules, r);
            m_pos = start;
            return next == kFail ? item_end(rules, r) : kFail;
        }
        case Keyword::and_: {
            int32_t next = parse_item(rules, r);
            m_pos = start;
            return next;
        }
        case Keyword::into: return into(rules, r);
        }

        // A word naming a rule, looked up now: the rule can change while the parse runs.
        Value pattern = none_value();
        if (!resolve_word(rule, pattern)) return parse_block(pattern) ? r : kFail;
        return parse_literal(pattern) ? r : kFail;
    }

    // What a non-keyword word stands for: false with its block when it names a rule block, else
    // true with the pattern to match literally (its value, or the word itself when its value is
    // not one parse matches).
    static bool resolve_word(const Value& word, Value& pattern) {
        pattern = word;
        const Value* slot = lookup_word(word.word.sym, word.word.binding);
        if (!slot) return true;
        switch (slot->type) {
        case TypeId::block: pattern = *slot; return false;
        case TypeId::char_:
        case TypeId::string:
        case TypeId::bitset:
        case TypeId::word:
        case TypeId::lit_word:
        case TypeId::datatype: pattern = *slot; return true;
        default: return true;
        }
    }

    // The input series at the current position, for a set-word mark.
    Value mark() const {
        int64_t at = m_pos < length() ? m_pos : length();
        return series_value(m_input.type, m_input.series, static_cast<int32_t>(at));
    }

    void run_action(const Value& paren) {
        do_block(paren);
        if (g_interp.unwind != Unwind::none) throw ParseUnwind{};
    }

    // --- repetition ----------------------------------------------------------------------------

    int32_t repeat_count(int64_t n, Series* rules, int32_t r) {
        if (n <= 0) return item_end(rules, r);
        const int64_t start = m_pos;
        int32_t next = kFail;
        for (int64_t i = 0; i < n; ++i) {
            int64_t before = m_pos;
            skip_blanks();
            next = parse_item(rules, r);
            if (next == kFail) {
                m_pos = start;
                return kFail;
            }
            // A pass that moved nothing would match the same way every time: a large count of
            // such an item must not spin.
            if (m_pos == before) break;
        }
        return next;
    }

    // some (min 1), any (min 0) and opt (max 1); greedy, never backtracking into the passes.
    int32_t repeat(Series* rules, int32_t r, int min, int max) {
        int count = 0;
        int32_t next = kFail;
        while (max < 0 || count < max) {
            int64_t before = m_pos;
            skip_blanks();
            int32_t e = parse_item(rules, r);
            if (e == kFail) {
                m_pos = before;
                break;
            }
            ++count;
            next = e;
            if (m_pos == before) break;
        }
        if (count < min) return kFail;
        return next != kFail ? next : item_end(rules, r);
    }

    // --- to and thru ---------------------------------------------------------------------------

    int32_t scan_to(Series* rules, int32_t r, bool thru) {
        if (r >= rules->length) return kFail;
        const int64_t start = m_pos;
        Value item = rule_at(rules, r);
        const KeywordTable& kw = keywords();

        // Literal items scan in one pass instead of trying the item at every position.
        Value pattern = none_value();
        bool literal = false;
        switch (item.type) {
        case TypeId::word:
            if (kw.of(item) == Keyword::end) {
                if (m_pos < length()) m_pos = length();
                return r + 1;
            }
            literal = kw.of(item) == Keyword::none_ && resolve_word(item, pattern);
            break;
        case TypeId::integer:
        case TypeId::block:
        case TypeId::paren:
        case TypeId::set_word:
        case TypeId::datatype: break;
        default:
            pattern = item;
            literal = true;
        }
        if (literal) {
            int64_t match_len = 0;
            int64_t at = find_literal(pattern, match_len);
            if (at < 0) return kFail;
            m_pos = thru ? at + match_len : at;
            return r + 1;
        }

        for (int64_t p = start; p <= length(); ++p) {
            m_pos = p;
            int32_t next = parse_item(rules, r);
            if (next != kFail) {
                if (!thru) m_pos = p;
                return next;
            }
        }
        m_pos = start;
        return kFail;
    }

    // The first position from the current one where `pattern` matches literally, and the length
    // of that match; -1 when there is none.
    int64_t find_literal(const Value& pattern, int64_t& match_len) {
        const int64_t len = length();
        if (m_pos >= len) return -1;
        if (!m_text) {
            for (int64_t p = m_pos; p < len; ++p)
                if (element_matches(element_at(p), pattern)) {
                    match_len = 1;
                    return p;
                }
            return -1;
        }
        const uint8_t* hay = m_input.series->bytes();
        match_len = 1;
        switch (pattern.type) {
        case TypeId::char_: {
            uint8_t c = pattern.chr;
            if (m_case || !is_letter(c)) {
                const void* hit = std::memchr(hay + m_pos, c, static_cast<size_t>(len - m_pos));
                return hit ? static_cast<const uint8_t*>(hit) - hay : -1;
            }
            uint8_t f = fold(c);
            for (int64_t p = m_pos; p < len; ++p)
                if (fold(hay[p]) == f) return p;
            return -1;
        }
        case TypeId::bitset:
            for (int64_t p = m_pos; p < len; ++p)
                if (bitset_bit(pattern, hay[p])) return p;
            return -1;
        case TypeId::string: return find_text(pattern, match_len);
        case TypeId::datatype: return text_datatype_matches(pattern.datatype) ? m_pos : -1;
        default: return -1;
        }
    }

    // The first occurrence of a string pattern: a scan for its first character and a compare
    // where it is found.
    int64_t find_text(const Value& pattern, int64_t& match_len) {
        std::string_view pat = pattern.series->view(static_cast<int32_t>(index_in(pattern)));
        const int64_t len = length();
        const int64_t m = static_cast<int64_t>(pat.size());
        match_len = m;
        if (m == 0) return m_pos;
        const uint8_t* hay = m_input.series->bytes();
        const auto* p0 = reinterpret_cast<const uint8_t*>(pat.data());
        const uint8_t first = m_case ? p0[0] : fold(p0[0]);
        for (int64_t p = m_pos; p + m <= len; ++p) {
            uint8_t b = m_case ? hay[p] : fold(hay[p]);
            if (b == first && text_at(hay + p, p0, m)) return p;
        }
        return -1;
    }

    bool text_at(const uint8_t* at, const uint8_t* pat, int64_t m) const {
        if (m_case) return std::memcmp(at, pat, static_cast<size_t>(m)) == 0;
        for (int64_t i = 0; i < m; ++i)
            if (fold(at[i]) != fold(pat[i])) return false;
        return true;
    }

    // --- copy, set and into --------------------------------------------------------------------

    int32_t copy_or_set(Series* rules, int32_t r, bool is_set) {
        const char* name = is_set ? "set" : "copy";
        if (is_set && m_text) raise_error(ErrorId::invalid_arg, "set");
        if (r >= rules->length) return kFail;
        Value target = rule_at(rules, r++);
        if (!is_any_word(target.type)) raise_error(ErrorId::invalid_arg, name);
        const int64_t start = m_pos;
        Value first = is_set && !at_end() ? element_at(m_pos) : none_value();
        int32_t next = parse_item(rules, r);
        if (next == kFail) return kFail;
        assign_word(target, is_set ? first : copied(start));
        return next;
    }

    // The input from `start` to the current position as a new series; none when nothing was
    // matched. An action can have shortened the input meanwhile, so the range is clamped.
    Value copied(int64_t start) const {
        int64_t end = m_pos < length() ? m_pos : length();
        if (end <= start) return none_value();
        size_t n = static_cast<size_t>(end - start);
        Series* s = m_input.series;
        if (m_input.type == TypeId::string) return string_value(std::string_view(s->text() + start, n));
        if (m_input.type == TypeId::binary) return binary_value(s->bytes() + start, n);
        Value block = block_value(static_cast<int64_t>(n));
        for (int64_t i = start; i < end; ++i) series_append(block.series, s->cells()[i]);
        return block;
    }

    int32_t into(Series* rules, int32_t r) {
        if (m_text || r >= rules->length || at_end()) return kFail;
        Value sub = rule_at(rules, r);
        if (sub.type == TypeId::word && keywords().of(sub) == Keyword::none_) {
            Value named = none_value();
            resolve_word(sub, named);
            sub = named;
        }
        if (sub.type != TypeId::block) return kFail;
        Value element = element_at(m_pos);
        switch (element.type) {
        case TypeId::string:
        case TypeId::binary:
        case TypeId::block:
        case TypeId::paren: break;
        default: return kFail;
        }
        Parser inner(element, m_all, m_case);
        if (!inner.run(sub)) return kFail;
        ++m_pos;
        return r + 1;
    }

    // --- single elements -----------------------------------------------------------------------

    // A datatype! value written in the rules (not a word naming one).
    bool match_datatype(TypeId t) {
        if (at_end()) return false;
        if (!m_text && t != TypeId::none && element_at(m_pos).type != t) return false;
        ++m_pos;
        return true;
    }

    static bool text_datatype_matches(TypeId t) {
        return t == TypeId::integer || t == TypeId::char_ || t == TypeId::none;
    }

    bool parse_literal(const Value& pattern) {
        if (at_end()) return false;
        if (!m_text) {
            if (!element_matches(element_at(m_pos), pattern)) return false;
            ++m_pos;
            return true;
        }
        uint8_t b = byte_at(m_pos);
        switch (pattern.type) {
        case TypeId::char_:
            if (m_case ? b != pattern.chr : fold(b) != fold(pattern.chr)) return false;
            ++m_pos;
            return true;
        case TypeId::bitset:
            if (!bitset_bit(pattern, b)) return false;
            ++m_pos;
            return true;
        case TypeId::string: {
            std::string_view pat = pattern.series->view(static_cast<int32_t>(index_in(pattern)));
            int64_t m = static_cast<int64_t>(pat.size());
            if (m_pos + m > length()) return false;
            const auto* p = reinterpret_cast<const uint8_t*>(pat.data());
            if (!text_at(m_input.series->bytes() + m_pos, p, m)) return false;
            m_pos += m;
            return true;
        }
        case TypeId::datatype:
            if (!text_datatype_matches(pattern.datatype)) return false;
            ++m_pos;
            return true;
        default: return false;
        }
    }

    bool element_matches(const Value& element, const Value& pattern) const {
        if (pattern.type == TypeId::datatype)
            return pattern.datatype == TypeId::none || element.type == pattern.datatype;
        if (is_any_word(element.type) && is_any_word(pattern.type))
            return element.word.sym->folded == pattern.word.sym->folded;
        return value_matches(element, pattern, m_case);
    }

    Value m_input;
    int64_t m_pos;  // absolute index into the input series
    bool m_text;    // string! or binary!: positions are bytes
    bool m_case;
    bool m_skip_blanks;
    bool m_all;
};

// The splitting mode: the text between delimiters, each piece a new string.
Value split_at(const Value& input, std::string_view delim) {
    if (delim.empty()) {
        Value block = block_value(1);
        series_append(block.series, input);
        return block;
    }
    std::string_view text = input.series->view(static_cast<int32_t>(index_in(input)));
    Value block = block_value();
    size_t from = 0;
    for (;;) {
        size_t at = text.find(delim, from);
        if (at == std::string_view::npos) break;
        series_append(block.series, string_value(text.substr(from, at - from)));
        from = at + delim.size();
    }
    series_append(block.series, string_value(text.substr(from)));
    return block;
}

}  // namespace

void n_parse(Call& c) {
    const Value& input = c.at(0);
    const Value& rules = c.at(1);
    const bool all = c.given(2);
    const bool case_sensitive = c.given(3);
    const bool text = input.type == TypeId::string || input.type == TypeId::binary;

    if (rules.type == TypeId::block && (text || input.type == TypeId::block)) {
        Parser parser(input, all, case_sensitive);
        try {
            c.set_logic(parser.run(rules));
        } catch (const ParseUnwind&) {
            c.set_none();
        }
        return;
    }
    if (all && text) {
        if (rules.type == TypeId::char_) {
            char ch = static_cast<char>(rules.chr);
            c.set(split_at(input, std::string_view(&ch, 1)));
            return;
        }
        if (rules.type == TypeId::string || rules.type == TypeId::binary) {
            c.set(split_at(input, rules.series->view(static_cast<int32_t>(index_in(rules)))));
            return;
        }
    }
    c.set_logic(false);
}

}  // namespace vanto::series
