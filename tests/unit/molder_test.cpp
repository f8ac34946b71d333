// Molding and forming: the text of each datatype, the string quoting rules, binary bases,
// objects and the bounds on nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>
#include <utility>

#include "core/context.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "core/callable.h"
#include "eval/eval.h"
#include "core/image.h"
#include "text/encode.h"
#include "text/molder.h"

namespace vanto::text {
// The two natives are declared here so the tests below can call them directly through a Call
// record instead of going through the evaluator.
void n_mold(Call& c);
void n_form(Call& c);
}  // namespace vanto::text

namespace vanto {
namespace {

// Copies the text from the value's own index to the end, so a series index past the start drops
// the leading characters from what is compared.
std::string text_of(const Value& s) { return std::string(s.series->view(s.index)); }
// The second argument of mold_value chooses molding (true) or forming (false); both helpers take
// the resulting string value and read it from its index.
std::string mold(const Value& v) { return text_of(text::mold_value(v, true)); }
std::string form(const Value& v) { return text_of(text::mold_value(v, false)); }

// Interning gives the same symbol for the same name, so words built here from equal names compare
// as the same word.
Value word(TypeId t, const char* name) { return word_value(t, intern(name)); }
// The type argument lets the same helper build file, url, email, issue and tag values, which hold
// their text like a string.
Value str(std::string_view t, TypeId type = TypeId::string) { return string_value(t, type); }

// The capacity of 8 is only a starting size; series_append grows the series, so any number of
// items fits, and the type argument also builds paths and parens.
Value block_of(std::initializer_list<Value> items, TypeId type = TypeId::block) {
    Value b = block_value(8, type);
    for (const Value& v : items) series_append(b.series, v);
    return b;
}

// Fields are appended in the order given, and the Objects test expects them molded in that same
// order.
Value object_of(std::initializer_list<std::pair<const char*, Value>> fields) {
    Context* c = context_new();
    for (const auto& [name, v] : fields) context_append(c, intern(name), v);
    return object_value(c);
}

// Day numbers count from 1970-01-01, and the time flag stays clear, so only the date is written.
Value date_at(int64_t y, int m, int d) { return date_value(date_to_days(y, m, d)); }
// The zone is in minutes: 330 becomes +5:30 and -480 becomes -8:00 in TimesAndDates; secs is the
// time of day in seconds, with nanos as its fraction.
Value date_time(int64_t y, int m, int d, int64_t secs, int32_t nanos, int32_t zone) {
    Value v = date_at(y, m, d);
    v.has_time = 1;
    v.date.secs = secs;
    v.date.nanos = nanos;
    v.date.zone = zone;
    return v;
}

Value bytes_of(std::string_view b) { return binary_value(b.data(), b.size()); }

// Molds expecting a script error; returns its id ("" when none was raised).
std::string mold_error(const Value& v) {
    // The guard is taken before molding so a raised stack-overflow comes back as an exception
    // here, and it is released before returning, so each call leaves the count as it found it.
    ++g_interp.error_guards;
    std::string id;
    try {
        text::mold_value(v, true);
    } catch (const ScriptError&) {
        // The thrown exception carries nothing read here; the id comes from the global record of
        // the last raised error.
        id = g_raised.id;
    }
    --g_interp.error_guards;
    return id;
}

struct Case {
    Value value;
    const char* mold;
    const char* form;  // null: the same as mold
};

// Each failure message shows the other expected text, so a failing mold also shows what its form
// should have been, and the reverse.
void check_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        std::string expected_form = c.form ? c.form : c.mold;
        EXPECT_EQ(mold(c.value), c.mold) << "form should be " << expected_form;
        EXPECT_EQ(form(c.value), expected_form) << "mold is " << c.mold;
    }
}

// Every test runs with a root context of its own, so the binary base is what the test sets.
class MoldTest : public testing::Test {
protected:
    // A fresh root holds no "system" word, so unless set_binary_base runs, molding a binary falls
    // back to base 16; TearDown puts the shared root back for later tests.
    void SetUp() override {
        m_saved_root = g_interp.root;
        g_interp.root = context_new();
    }
    void TearDown() override { g_interp.root = m_saved_root; }

    // Builds the chain the molder reads, system/options/binary-base, as two nested objects;
    // context_set replaces whatever "system" held before.
    void set_binary_base(const Value& base) {
        Value options = object_of({{"binary-base", base}});
        context_set(g_interp.root, intern("system"), object_of({{"options", options}}));
    }

private:
    Context* m_saved_root = nullptr;
};

TEST_F(MoldTest, Scalars) {
    Value ten = tuple_value(1, 2, 3, 4);
    ten.tuple_len = 10;
    Value zero_len = tuple_value(7, 8, 9, 255);
    zero_len.tuple_len = 0;
    check_cases({
        {none_value(), "none", nullptr},
        {unset_value(), "unset", nullptr},
        {logic_value(true), "true", nullptr},
        {logic_value(false), "false", nullptr},
        {integer_value(-42), "-42", nullptr},
        {integer_value(INT64_MIN), "-9223372036854775808", nullptr},
        {decimal_value(100.0), "100.0", nullptr},
        {decimal_value(1e20), "1e+20", nullptr},
        {decimal_value(0.1), "0.1", nullptr},
        {decimal_value(-2.5), "-2.5", nullptr},
        {decimal_value(1.0 / 3), "0.333333333333333", nullptr},
        {decimal_value(-0.0), "-0.0", nullptr},
        {decimal_value(NAN), "nan", nullptr},
        {decimal_value(-INFINITY), "-inf", nullptr},
        {tuple_value(1, 2, 3, 255), "1.2.3", nullptr},
        {tuple_value(1, 2, 3, 4), "1.2.3.4", nullptr},
        {ten, "1.2.3.4.0.0.0.0.0.0", nullptr},
        {zero_len, "7.8.9", nullptr},
        {pair_value(3, -4), "3x-4", nullptr},
        {money_value(12345), "$1.23", nullptr},
        {money_value(-50000), "-$5.00", nullptr},
        {money_value(0), "$0.00", nullptr},
        {money_value(1234567890199), "$123456789.01", nullptr},
        {datatype_value(TypeId::integer), "integer!", "integer"},
        {datatype_value(TypeId::set_path), "set-path!", "set-path"},
    });
}

// Mold writes control characters as a caret and the character 64 places higher, so 27 becomes ^[,
// 13 becomes ^M and 0 becomes ^@; form writes the raw byte, and byte 200 stays raw in both.
TEST_F(MoldTest, Chars) {
    check_cases({
        {char_value('a'), "#\"a\"", "a"},
        {char_value('"'), "#\"^\"\"", "\""},
        {char_value('^'), "#\"^^\"", "^"},
        {char_value('\n'), "#\"^/\"", "\n"},
        {char_value('\t'), "#\"^-\"", "\t"},
        {char_value(27), "#\"^[\"", "\x1b"},
        {char_value(13), "#\"^M\"", "\r"},
        {char_value(127), "#\"^~\"", "\x7f"},
        {char_value(200), "#\"\xc8\"", "\xc8"},
    });
    // NUL is a character like any other, in mold and in form.
    EXPECT_EQ(mold(char_value(0)), "#\"^@\"");
    // A std::string with one NUL byte is needed here, since a string literal would compare as
    // empty.
    EXPECT_EQ(form(char_value(0)), std::string(1, '\0'));
}

// Seconds are left out when they and the fraction are zero (3600 gives 1:00), the fraction loses
// trailing zeros, hours do not wrap at 24 (360000 gives 100:00), and a negative second and
// negative nanos share one leading minus sign.
TEST_F(MoldTest, TimesAndDates) {
    check_cases({
        {time_value(0, 0), "0:00", nullptr},
        {time_value(-5400, 0), "-1:30", nullptr},
        {time_value(3723, 500000000), "1:02:03.5", nullptr},
        {time_value(3600, 0), "1:00", nullptr},
        {time_value(59, 0), "0:00:59", nullptr},
        {time_value(0, 1), "0:00:00.000000001", nullptr},
        {time_value(1, 500000000), "0:00:01.5", nullptr},
        {time_value(-3661, 0), "-1:01:01", nullptr},
        {time_value(-1, -500000000), "-0:00:01.5", nullptr},
        {time_value(360000, 0), "100:00", nullptr},
        {date_at(2011, 1, 15), "15-Jan-2011", nullptr},
        {date_at(999, 12, 31), "31-Dec-0999", nullptr},
        {date_time(2011, 1, 15, 10 * 3600 + 30 * 60, 0, -480), "15-Jan-2011/10:30-8:00", nullptr},
        {date_time(2020, 2, 29, 0, 0, 0), "29-Feb-2020/0:00", nullptr},
        {date_time(2020, 7, 4, 13 * 3600 + 5 * 60 + 9, 0, 330), "4-Jul-2020/13:05:09+5:30", nullptr},
        {date_time(2020, 7, 4, 13 * 3600, 250000000, 0), "4-Jul-2020/13:00:00.25", nullptr},
    });
    // Without the time flag, time and zone fields are not written.
    Value bare = date_time(2000, 3, 1, 3600, 0, 60);
    // Clearing the flag alone is enough; the fields still hold 3600 seconds and a zone of 60 that
    // must not appear.
    bare.has_time = 0;
    EXPECT_EQ(mold(bare), "1-Mar-2000");
}

TEST_F(MoldTest, WordsAndPaths) {
    // The string element of this path comes out as "?", and the set-word inside it is written as a
    // plain word.
    Value p = block_of({word(TypeId::word, "a"), word(TypeId::set_word, "b"), integer_value(3), str("s")},
                       TypeId::path);
    p.index = 2;  // a path is written from its first element whatever its index
    Value two = block_of({word(TypeId::word, "obj"), word(TypeId::get_word, "f")}, TypeId::path);
    // The lambda takes a copy and changes only its type, so the set, get and lit paths all share
    // one series.
    auto as = [](Value v, TypeId t) {
        v.type = t;
        return v;
    };
    check_cases({
        {word(TypeId::word, "abc"), "abc", nullptr},
        {word(TypeId::set_word, "abc"), "abc:", nullptr},
        {word(TypeId::get_word, "abc"), ":abc", nullptr},
        {word(TypeId::lit_word, "abc"), "'abc", nullptr},
        {word(TypeId::refinement, "only"), "/only", nullptr},
        {p, "a/b/3/?", nullptr},
        {as(two, TypeId::set_path), "obj/f:", nullptr},
        {as(two, TypeId::get_path), ":obj/f", nullptr},
        {as(two, TypeId::lit_path), "'obj/f", nullptr},
        {block_value(8, TypeId::set_path), ":", nullptr},
        {block_value(8, TypeId::path), "", nullptr},
    });
}

TEST_F(MoldTest, StringQuoting) {
    // Exactly 50 characters stay in double quotes; the 51-character string in the cases switches
    // to braces.
    std::string fifty(50, 'x');
    std::string long_open = std::string(50, 'y') + "{";
    std::string long_balanced = std::string(49, 'z') + "{}";
    struct StringCase {
        std::string in;
        std::string out;
    };
    // Three or more line breaks, or a double quote, also switch to braces, while two line breaks
    // stay quoted with ^/ escapes.
    const StringCase cases[] = {
        {"abc", "\"abc\""},
        {"", "\"\""},
        {"a\tb", "\"a^-b\""},
        {"a^b", "\"a^^b\""},
        {std::string("\r\0\x7f\xe9", 4), "\"^M^@^~\xe9\""},
        {"a\nb\nc", "\"a^/b^/c\""},
        {"a\nb\nc\nd", "{a\nb\nc\nd}"},
        {"say \"hi\"", "{say \"hi\"}"},
        {fifty, "\"" + fifty + "\""},
        {fifty + "x", "{" + fifty + "x}"},
        // Short strings stay quoted whatever braces they hold.
        {"x{y", "\"x{y\""},
        {"a{b}c", "\"a{b}c\""},
        // Braced: carets always doubled, braces escaped only when unbalanced, the rest as is.
        {long_open, "{" + std::string(50, 'y') + "^{}"},
        {long_balanced, "{" + long_balanced + "}"},
        {"\"^\t}", "{\"^^\t^}}"},
        // As many of each but not nested: "}" first would end the string.
        {"\"}{", "{\"^}^{}"},
        {"\"{a}b", "{\"{a}b}"},
        // A NUL would end the text.
        {std::string("\"a\0", 3), "{\"a^@}"},
    };
    // Form never changes the text, NUL and high bytes included; only mold applies the quoting
    // rules.
    for (const StringCase& c : cases) {
        EXPECT_EQ(mold(str(c.in)), c.out) << c.in;
        EXPECT_EQ(form(str(c.in)), c.in);
    }

    // From the index to the end; an index past the end gives an empty string.
    Value s = str("a\"bcd");
    // Index 2 skips the "a" and the double quote, so what remains has no quote and keeps plain
    // double quotes.
    s.index = 2;
    EXPECT_EQ(mold(s), "\"bcd\"");
    s.index = 9;
    EXPECT_EQ(mold(s), "\"\"");

    // A string appended to its own series reads its text before the series grows.
    Value self = str("ab\tc");
    // The four characters of "ab\tc" gain the seven of the molded "ab^-c" with its quotes, for
    // eleven in all.
    text::append_value_text(self.series, self, true);
    EXPECT_EQ(text_of(self), "ab\tc\"ab^-c\"");
}

// File molds take a % prefix and escape caret and newline (a^ plus a line break becomes %a^^^/),
// issues take #, tags keep their angle brackets even when formed, and urls and emails are written
// unchanged both ways.
TEST_F(MoldTest, OtherStrings) {
    check_cases({
        {str("dir/a b.txt", TypeId::file), "%dir/a b.txt", "dir/a b.txt"},
        {str("a^\n", TypeId::file), "%a^^^/", "a^\n"},
        {str("http://x.org/?q=\"1\"", TypeId::url), "http://x.org/?q=\"1\"", nullptr},
        {str("me@x.org", TypeId::email), "me@x.org", nullptr},
        {str("abc\t", TypeId::issue), "#abc^-", "abc\t"},
        {str("a href=\"x\"\t", TypeId::tag), "<a href=\"x\"^->", "<a href=\"x\"\t>"},
    });
}

// The tail_newline flag adds a line break before the closing bracket in mold only. Form drops the
// brackets of nested blocks, giving "1 2 a", but keeps the parentheses of a paren.
TEST_F(MoldTest, BlocksAndParens) {
    Value nested = block_of({integer_value(1), block_of({integer_value(2), str("a")})});
    Value loaded = block_of({integer_value(1), integer_value(2)});
    loaded.series->tail_newline = 1;
    Value tail = block_of({integer_value(1), integer_value(2), integer_value(3)});
    tail.index = 1;
    Value par = block_of({integer_value(1), str("a"), block_of({char_value('c')})}, TypeId::paren);
    Value par_loaded = block_of({integer_value(1)}, TypeId::paren);
    par_loaded.series->tail_newline = 1;
    check_cases({
        {nested, "[1 [2 \"a\"]]", "1 2 a"},
        {loaded, "[1 2\n]", "1 2"},
        {tail, "[2 3]", "2 3"},
        {block_value(), "[]", ""},
        {par, "(1 \"a\" [#\"c\"])", "(1 a c)"},
        {par_loaded, "(1\n)", "(1)"},
    });
    // A block holding a later position of itself is no cycle.
    Value b = block_of({none_value(), integer_value(1), integer_value(2)});
    // The copy shares the series but starts at index 1, so the inner cell molds as [1 2] rather
    // than stopping on a cycle.
    Value rest = b;
    rest.index = 1;
    b.series->cells_to_write()[0] = rest;
    EXPECT_EQ(mold(b), "[[1 2] 1 2]");
}

TEST_F(MoldTest, OpaqueValues) {
    // An image molds with its width and height as a pair; a cell with no record molds as "make
    // image! []".
    auto* image = gc_new<ImageRecord>();
    image->width = 2;
    image->height = 3;
    Value img = make_cell(TypeId::image);
    img.image = image;
    auto* err = gc_new<ErrorRecord>();
    err->id = "zero-divide";
    Value error = make_cell(TypeId::error);
    error.error = err;
    auto* fn = gc_new<Callable>();
    fn->spec = block_of({word(TypeId::word, "a")});
    fn->body = block_of({word(TypeId::word, "add"), word(TypeId::word, "a"), str("x")});
    Value full_bits = make_cell(TypeId::bitset);
    full_bits.series = series_new(SeriesKind::bytes, 32);
    // Only the first byte is set, so the 32 bytes give AB followed by 62 zeros, 64 hex digits set
    // between line breaks; the two-byte bitset below gets only the leading break.
    for (int i = 0; i < 32; ++i) series_append_byte(full_bits.series, static_cast<uint8_t>(i == 0 ? 0xAB : 0));
    Value short_bits = make_cell(TypeId::bitset);
    short_bits.series = bytes_of("\x01\x02").series;
    std::string full_text = "make bitset! #{\nAB" + std::string(62, '0') + "\n}";
    check_cases({
        {img, "make image! [2x3]", nullptr},
        {make_cell(TypeId::image), "make image! []", nullptr},
        {error, "make error! \"zero-divide\"", nullptr},
        {make_cell(TypeId::error), "make error! \"\"", nullptr},
        {callable_value(TypeId::function, fn), "func [a][add a \"x\"]", nullptr},
        {callable_value(TypeId::function, nullptr), "?function", nullptr},
        {callable_value(TypeId::native, nullptr), "?native", nullptr},
        {make_cell(TypeId::op), "?", nullptr},
        {make_cell(TypeId::vector), "?", nullptr},
        {make_cell(TypeId::struct_), "make struct! [] []", nullptr},
        {make_cell(TypeId::library), "library", nullptr},
        {make_cell(TypeId::routine), "routine", nullptr},
        {full_bits, full_text.c_str(), nullptr},
        {short_bits, "make bitset! #{\n0102}", nullptr},
    });
}

// Starts from a one-byte text series, so base_encode must grow it for every digit it appends.
std::string encode(std::string_view bytes, int base) {
    Series* out = series_new(SeriesKind::text, 1);
    text::base_encode(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), base);
    return std::string(out->view());
}

// Base 2 writes eight digits per byte, high bit first, so 0x81 gives 10000001; "+/8=" shows the
// two non-letter digits and the padding of the standard base 64 alphabet.
TEST(MoldEncode, Bases) {
    // RFC 4648 test vectors cover every padding case.
    const std::pair<const char*, const char*> base64[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [in, out] : base64) EXPECT_EQ(encode(in, 64), out) << in;
    EXPECT_EQ(encode(std::string_view("\x00\xff\x10\xab", 4), 16), "00FF10AB");
    EXPECT_EQ(encode(std::string_view("\x00\x81", 2), 2), "0000000010000001");
    // Bases other than 2 and 16 are base 64.
    EXPECT_EQ(encode("foo", 10), "Zm9v");
    EXPECT_EQ(encode("\xfb\xff", 64), "+/8=");

    // Appends after what the series holds.
    Series* out = text_series("x:");
    // The bytes "ab" are 0x61 and 0x62, appended after "x:" with the terminator kept past the new
    // length.
    text::base_encode(out, reinterpret_cast<const uint8_t*>("ab"), 2, 16);
    EXPECT_EQ(out->view(), "x:6162");
    EXPECT_EQ(out->text()[out->length], '\0');
}

// With base 16 there is no prefix, and form writes a binary exactly as mold does.
TEST_F(MoldTest, BinaryBases) {
    Value b = bytes_of(std::string_view("\x00\xff\x10", 3));
    EXPECT_EQ(mold(b), "#{00FF10}");  // no system object at all
    EXPECT_EQ(form(b), "#{00FF10}");
    set_binary_base(integer_value(2));
    EXPECT_EQ(mold(b), "2#{000000001111111100010000}");
    set_binary_base(integer_value(64));
    EXPECT_EQ(mold(b), "64#{AP8Q}");
    EXPECT_EQ(form(b), "64#{AP8Q}");
    b.index = 1;
    // From index 1 only the bytes FF 10 are encoded, which give "/xA=".
    EXPECT_EQ(mold(b), "64#{/xA=}");
    b.index = 0;
    EXPECT_EQ(mold(bytes_of("")), "64#{}");

    // Any other option value, or a missing step on the way to it, means 16.
    set_binary_base(integer_value(8));
    EXPECT_EQ(mold(b), "#{00FF10}");
    set_binary_base(str("64"));
    EXPECT_EQ(mold(b), "#{00FF10}");
    context_set(g_interp.root, intern("system"), object_of({{"binary-base", integer_value(64)}}));
    EXPECT_EQ(mold(b), "#{00FF10}");
    context_set(g_interp.root, intern("system"), block_value());
    EXPECT_EQ(mold(b), "#{00FF10}");
}

TEST_F(MoldTest, Base64Lines) {
    set_binary_base(integer_value(64));
    std::string data;
    // Steps of 7 make the bytes differ, so a digit shifted between lines would be caught.
    for (int i = 0; i < 100; ++i) data += static_cast<char>(i * 7 + 3);
    // (bytes, line lengths): longer than 64 digits goes on lines of 64, each ending in a break.
    const std::pair<size_t, std::vector<size_t>> cases[] = {
        {47, {}}, {48, {}}, {49, {64, 4}}, {96, {64, 64}}, {100, {64, 64, 8}},
    };
    for (const auto& [n, lines] : cases) {
        std::string digits = encode(std::string_view(data).substr(0, n), 64);
        std::string expected = "64#{";
        if (lines.size() == 0) {
            expected += digits;
        } else {
            expected += '\n';
            size_t at = 0;
            for (size_t len : lines) {
                expected += digits.substr(at, len) + "\n";
                at += len;
            }
            EXPECT_EQ(at, digits.size());
        }
        expected += "}";
        EXPECT_EQ(mold(bytes_of(std::string_view(data).substr(0, n))), expected) << n << " bytes";
    }
}

// The "self" field is left out; a word value is written as a lit-word, so red becomes 'red; each
// object level indents four spaces, and a block counts as a level, so x inside the list sits at
// twelve spaces.
TEST_F(MoldTest, Objects) {
    Value inner = object_of({{"x", integer_value(1)}});
    Value obj = object_of({{"self", none_value()},
                           {"a", integer_value(1)},
                           {"b", word(TypeId::word, "red")},
                           {"c", str("s")},
                           {"d", word(TypeId::lit_word, "q")},
                           {"inner", inner},
                           {"list", block_of({inner, inner})}});
    // The self field holds the object itself, and since it is never written, it produces no cycle
    // marker.
    obj.context->values[0] = obj;
    const char* expected =
        "make object! [\n"
        "    a: 1\n"
        "    b: 'red\n"
        "    c: \"s\"\n"
        "    d: 'q\n"
        "    inner: make object! [\n"
        "        x: 1\n"
        "    ]\n"
        "    list: [make object! [\n"
        "            x: 1\n"
        "        ] make object! [\n"
        "            x: 1\n"
        "        ]]\n"
        "]";
    check_cases({
        {obj, expected, nullptr},
        {object_of({}), "make object! [\n]", nullptr},
        {block_of({inner}), "[make object! [\n        x: 1\n    ]]", "make object! [\n        x: 1\n    ]"},
        {object_value(nullptr), "make object! []", nullptr},
    });
}

// An object already being molded is written as "make object! [...]", both as a field value and
// inside a block.
TEST_F(MoldTest, ObjectCycles) {
    Value o = object_of({{"name", str("n")}, {"me", none_value()}, {"kept", none_value()}});
    o.context->values[1] = o;
    o.context->values[2] = block_of({o});
    EXPECT_EQ(mold(o),
              "make object! [\n"
              "    name: \"n\"\n"
              "    me: make object! [...]\n"
              "    kept: [make object! [...]]\n"
              "]");

    // A chain of 70 objects whose last refers back to the first: the first is on the stack.
    auto chain = [](int n) {
        Value first = object_of({{"next", none_value()}});
        Value at = first;
        for (int i = 1; i < n; ++i) {
            Value o2 = object_of({{"next", none_value()}});
            at.context->values[0] = o2;
            at = o2;
        }
        return std::pair{first, at};
    };
    auto [first, last] = chain(70);
    last.context->values[0] = first;
    std::string text = mold(first);
    // The marker appears exactly once, where the last object refers back to the first.
    EXPECT_EQ(text.find("make object! [...]"), text.rfind("make object! [...]"));
    EXPECT_NE(text.find("make object! [...]"), std::string::npos);

    // Beyond the 64 objects the rule sees, a cycle still ends, in an error.
    auto [head, tail] = chain(66);
    // Here the tail refers to itself, so molding recurses past the chain until the depth limit
    // raises.
    tail.context->values[0] = tail;
    EXPECT_EQ(mold_error(head), "stack-overflow");
    // After the error a new mold of o still starts at the top, with the name field written
    // normally.
    EXPECT_EQ(mold(o).substr(0, 24), "make object! [\n    name:");
}

TEST_F(MoldTest, DeepNestingRaises) {
    auto nest = [](int depth, TypeId type) {
        Value b = block_value(1, type);
        for (int i = 1; i < depth; ++i) {
            Value outer = block_value(1, type);
            series_append(outer.series, b);
            b = outer;
        }
        return b;
    };
    // 2000 nested blocks mold in full, while 5000 parens or 5000 objects already raise, so those
    // hit the depth limit sooner than blocks.
    EXPECT_EQ(mold(nest(2000, TypeId::block)), std::string(2000, '[') + std::string(2000, ']'));
    EXPECT_EQ(mold_error(nest(100000, TypeId::block)), "stack-overflow");
    EXPECT_EQ(mold_error(nest(5000, TypeId::paren)), "stack-overflow");

    Value deep_objects = object_of({});
    for (int i = 0; i < 5000; ++i) deep_objects = object_of({{"o", deep_objects}});
    EXPECT_EQ(mold_error(deep_objects), "stack-overflow");

    // Self-reference ends at once, also when each level would write itself twice.
    Value self = block_of({integer_value(1)});
    // A block holding itself has no cycle marker like objects do; recursion runs until the depth
    // error.
    series_append(self.series, self);
    EXPECT_EQ(mold_error(self), "stack-overflow");
    Value twice = block_value();
    series_append(twice.series, twice);
    series_append(twice.series, twice);
    EXPECT_EQ(mold_error(twice), "stack-overflow");
    auto* fn = gc_new<Callable>();
    fn->spec = block_value();
    fn->body = block_of({callable_value(TypeId::function, fn)});
    // A function whose body holds the same function recurses through spec and body the same way
    // and raises too.
    EXPECT_EQ(mold_error(callable_value(TypeId::function, fn)), "stack-overflow");

    // The error leaves no depth behind: indentation starts from the top level again.
    EXPECT_EQ(mold(object_of({{"a", integer_value(1)}})), "make object! [\n    a: 1\n]");
}

// Holds at most four arguments; the Call binds the result cell, the argument array and their
// count, and the native writes into result.
std::string call_native(void (*fn)(Call&), std::initializer_list<Value> args) {
    Value cells[4];
    int n = 0;
    for (const Value& v : args) cells[n++] = v;
    Value result = none_value();
    Call c{result, cells, n};
    fn(c);
    EXPECT_EQ(result.type, TypeId::string);
    return text_of(result);
}

// The second argument is /only, which drops the outer brackets or parentheses but keeps the tail
// line break, giving "1\n"; it does not change a string.
TEST_F(MoldTest, MoldAndFormNatives) {
    using text::n_form;
    using text::n_mold;
    Value b = block_of({integer_value(1), integer_value(2)});
    Value p = block_of({integer_value(1), integer_value(2)}, TypeId::paren);
    Value loaded = block_of({integer_value(1)});
    loaded.series->tail_newline = 1;
    Value yes = logic_value(true);
    Value no = none_value();
    EXPECT_EQ(call_native(n_mold, {b}), "[1 2]");
    EXPECT_EQ(call_native(n_mold, {b, yes}), "1 2");
    EXPECT_EQ(call_native(n_mold, {b, no, yes, yes}), "[1 2]");  // /all and /flat change nothing
    EXPECT_EQ(call_native(n_mold, {p, yes}), "1 2");
    EXPECT_EQ(call_native(n_mold, {loaded, yes}), "1\n");
    EXPECT_EQ(call_native(n_mold, {block_value(), yes}), "");
    EXPECT_EQ(call_native(n_mold, {str("ab"), yes}), "\"ab\"");
    EXPECT_EQ(call_native(n_form, {block_of({integer_value(1), str("a")})}), "1 a");
    EXPECT_EQ(call_native(n_form, {datatype_value(TypeId::block)}), "block");
    // The text helpers return C strings, compared by content.
    EXPECT_STREQ(text::mold_to_text(str("a")), "\"a\"");
    EXPECT_STREQ(text::form_to_text(str("a")), "a");
}

}  // namespace
}  // namespace vanto
