// Scanner tests: source text in, values out, inspected cell by cell through a compact rendering.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/error.h"
#include "core/series.h"
#include "core/symbol.h"
#include "core/value.h"
#include "eval/eval.h"
#include "text/scanner.h"

using namespace vanto;
using namespace vanto::text;

namespace {

// Printable ASCII passes through and any other byte becomes \x with two lowercase hex digits, so
// "a\nb" shows as a\x0ab; the backslash is escaped too, so a literal backslash in the text can
// never look like an escaped byte.
std::string bytes_text(std::string_view t) {
    std::string out;
    for (unsigned char ch : t) {
        if (ch >= 32 && ch < 127 && ch != '\\') {
            out += static_cast<char>(ch);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", ch);
            out += buf;
        }
    }
    return out;
}

// One line per value, precise enough that two different scans never render alike.
std::string show(const Value& v);

// Joins show() of each cell with single spaces between the given open and close texts; blocks,
// parens and every path kind use it, and nested series recurse through show().
std::string show_cells(const char* open, const Value& v, const char* close) {
    std::string out = open;
    Series* s = v.series;
    for (int32_t i = 0; i < s->length; ++i) {
        if (i) out += ' ';
        out += show(s->cells()[i]);
    }
    return out + close;
}

// Each type has its own prefix, so values of different types never render alike: integer 5 is
// "i:5" while decimal 5.0 is "d:5".
std::string show(const Value& v) {
    char buf[128];
    switch (v.type) {
    case TypeId::none: return "none";
    case TypeId::unset: return "unset";
    case TypeId::logic: return v.logic ? "true" : "false";
    case TypeId::integer: std::snprintf(buf, sizeof buf, "i:%" PRId64, v.integer); return buf;
    // %.17g prints enough digits to separate any two distinct doubles, so 0.1 shows as
    // 0.10000000000000001.
    case TypeId::decimal: std::snprintf(buf, sizeof buf, "d:%.17g", v.decimal); return buf;
    case TypeId::money: std::snprintf(buf, sizeof buf, "$:%" PRId64, v.money); return buf;
    case TypeId::char_: std::snprintf(buf, sizeof buf, "c:%d", v.chr); return buf;
    case TypeId::pair: std::snprintf(buf, sizeof buf, "p:%" PRId64 "x%" PRId64, v.pair.x, v.pair.y); return buf;
    case TypeId::time:
        std::snprintf(buf, sizeof buf, "time:%" PRId64 "/%d", v.time.secs, v.time.nanos);
        return buf;
    case TypeId::date: {
        int64_t y;
        int m, d;
        days_to_date(v.date.days, y, m, d);
        std::snprintf(buf, sizeof buf, "date:%" PRId64 "-%d-%d", y, m, d);
        std::string out = buf;
        // A date without a time must keep secs, nanos and zone at zero; any other value renders as
        // "/garbage", so the tables catch a scan that leaves stray fields behind.
        if (v.has_time) {
            std::snprintf(buf, sizeof buf, "/%" PRId64 "/%d/z%d", v.date.secs, v.date.nanos, v.date.zone);
            out += buf;
        } else if (v.date.secs || v.date.nanos || v.date.zone) {
            out += "/garbage";
        }
        return out;
    }
    case TypeId::tuple: {
        std::string out = "t:";
        for (int i = 0; i < v.tuple_len; ++i) out += (i ? "." : "") + std::to_string(v.tuple[i]);
        // A tuple of fewer than four parts must still hold 255 in its fourth slot, or the
        // rendering gains "(no 255)" and the comparison fails.
        if (v.tuple_len < 4 && v.tuple[3] != 255) out += "(no 255)";
        return out;
    }
    case TypeId::string: return "s:" + bytes_text(v.series->view());
    case TypeId::file: return "f:" + bytes_text(v.series->view());
    case TypeId::url: return "url:" + bytes_text(v.series->view());
    case TypeId::email: return "email:" + bytes_text(v.series->view());
    case TypeId::issue: return "#:" + bytes_text(v.series->view());
    case TypeId::tag: return "tag:" + bytes_text(v.series->view());
    case TypeId::binary: {
        std::string out = "bin:";
        for (int32_t i = 0; i < v.series->length; ++i) {
            // Binary shows as uppercase hex pairs with no separators, so bytes 0x0A 0x0B give
            // "0A0B".
            std::snprintf(buf, sizeof buf, "%02X", v.series->bytes()[i]);
            out += buf;
        }
        return out;
    }
    case TypeId::word: return "w:" + bytes_text(v.word.sym->view());
    case TypeId::set_word: return "sw:" + bytes_text(v.word.sym->view());
    case TypeId::get_word: return "gw:" + bytes_text(v.word.sym->view());
    case TypeId::lit_word: return "lw:" + bytes_text(v.word.sym->view());
    case TypeId::refinement: return "r:" + bytes_text(v.word.sym->view());
    case TypeId::block: return show_cells("[", v, "]");
    case TypeId::paren: return show_cells("(", v, ")");
    case TypeId::path: return show_cells("path[", v, "]");
    case TypeId::set_path: return show_cells("spath[", v, "]");
    case TypeId::get_path: return show_cells("gpath[", v, "]");
    case TypeId::lit_path: return show_cells("lpath[", v, "]");
    // An unexpected type renders as "?" and its type name, so it fails any comparison visibly
    // instead of matching.
    default: return std::string("?") + type_name(v.type);
    }
}

// The loaded block's contents, without its own brackets.
std::string loaded(std::string_view text) {
    // load_text returns a block, shown as "[...]"; dropping the first and last characters turns "1
    // 2" into "i:1 i:2" and empty text into "".
    std::string out = show(load_text(text));
    return out.substr(1, out.size() - 2);
}

struct Case {
    const char* text;
    const char* expected;
};

void check_table(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(loaded(c.text), c.expected) << "text: " << c.text;
}

// Builds the expected text the way show() renders a date, going through day numbers and back to
// year, month and day.
std::string date_text(int64_t y, int m, int d) {
    int64_t days = date_to_days(y, m, d);
    int64_t yy;
    int mm, dd;
    days_to_date(days, yy, mm, dd);
    char buf[64];
    std::snprintf(buf, sizeof buf, "date:%" PRId64 "-%d-%d", yy, mm, dd);
    return buf;
}

}  // namespace

// At top level a stray closer ends the whole load, so "1 ] 2" keeps only i:1; missing closers are
// supplied at the end of the text, and #[unset] ends its enclosing block as a closer does.
TEST(ScanLoad, BlocksHeadersAndEnds) {
    check_table({
        {"", ""},
        {"  \t\r\n ; only a comment\n;another", ""},
        {"1 ] 2", "i:1"},
        {"1 ) 2", "i:1"},
        {"[1 2", "[i:1 i:2]"},
        {"a (b [c] d) e", "w:a (w:b [w:c] w:d) w:e"},
        // A closer of the other kind ends the inner block only.
        {"[a (b ] c) d] e", "[w:a (w:b) w:c] w:d"},
        {"[a #[unset] b] c", "[w:a] w:b"},
        {"a #[unset] b", "w:a"},
        {"[[[", "[[[]]]"},
        {"x ; note [\n y", "w:x w:y"},
        {"a;b\nc", "w:a w:c"},
    });
    // A NUL ends the text like its end.
    EXPECT_EQ(loaded(std::string_view("a\0b", 3)), "w:a");
    // A NUL inside a quoted string ends the string and the text with it.
    EXPECT_EQ(loaded(std::string_view("\"ab\0cd\"", 7)), "s:ab");
    // Even with no newline after "x" the block's tail_newline is 1.
    EXPECT_EQ(load_text("x").series->tail_newline, 1);

    struct HeaderCase {
        const char* text;
        const char* header;
        const char* body;
    };
    // A header is taken only when a word spelled vanto, in any case, begins the text and a block
    // follows it; otherwise the header comes back as none and the word stays in the body.
    for (const HeaderCase& c : std::vector<HeaderCase>{
             {"vanto [title: \"t\"] print 1", "[sw:title s:t]", "[w:print i:1]"},
             {"VaNtO [] x", "[]", "[w:x]"},
             {"vanto 1 x", "none", "[w:vanto i:1 w:x]"},
             {"x vanto [] y", "none", "[w:x w:vanto [] w:y]"},
             {"vanto: [] y", "none", "[sw:vanto [] w:y]"},
             {"vanto", "none", "[w:vanto]"},
         }) {
        // Set to 99 first so the test sees load_text overwrite it through the pointer in every
        // case, with none when no header is found.
        Value header = integer_value(99);
        Value block = load_text(c.text, &header);
        EXPECT_EQ(show(header), c.header) << c.text;
        EXPECT_EQ(show(block), c.body) << c.text;
        EXPECT_EQ(block.series->tail_newline, 1);
    }
}

// scan_value reads one value per call: a closer is consumed and returns unset, and at the end it
// returns unset again without moving.
TEST(ScanLoad, ScanValueAdvancesTheCursor) {
    std::string text = " a ; c\n (b) ] \"s\"";
    Cursor c{text.data(), text.data() + text.size()};
    EXPECT_EQ(show(scan_value(c)), "w:a");
    EXPECT_EQ(show(scan_value(c)), "(w:b)");
    EXPECT_EQ(show(scan_value(c)), "unset");  // the "]", consumed
    EXPECT_EQ(show(scan_value(c)), "s:s");
    EXPECT_EQ(show(scan_value(c)), "unset");
    EXPECT_EQ(c.p, text.data() + text.size());

    std::string ws = "  ; x\n\t y";
    Cursor d{ws.data(), ws.data() + ws.size()};
    // skip_space passes over blanks and a whole comment up to its newline, leaving p on the first
    // character of the next value.
    skip_space(d);
    EXPECT_EQ(*d.p, 'y');

    // NUL counts as a delimiter; form feed, vertical tab, path and word characters and high bytes
    // do not.
    for (uint8_t ch : {' ', '\t', '\n', '\r', '"', '[', ']', '(', ')', '{', '}', ';', '\0'}) EXPECT_TRUE(is_delimiter(ch));
    for (uint8_t ch : std::string_view("a/:'<\f\v#%\x80\xff")) EXPECT_FALSE(is_delimiter(ch));
}

// A quoted string may span lines and ends at the end of text when unterminated; braces nest, a
// caret escapes a brace, and a lone closing brace scans as none.
TEST(ScanStrings, QuotedAndBraced) {
    check_table({
        {"\"abc\" \"\"", "s:abc s:"},
        {"\"a\nb\"", "s:a\\x0ab"},
        {"\"a;b\" c", "s:a;b w:c"},
        {"\"unterminated", "s:unterminated"},
        {"{a{b}c}", "s:a{b}c"},
        {"{a^}b}", "s:a}b"},
        {"{a^{b}", "s:a{b"},
        {"{x \"q\" ; y\n}", "s:x \"q\" ; y\\x0a"},
        {"{open {deeper", "s:open {deeper"},
        {"}", "none"},
        {"a } b", "w:a none w:b"},
    });
}

TEST(ScanStrings, Escapes) {
    struct Esc {
        const char* body;  // between the quotes
        std::string expected;
    };
    // A caret before a letter or one of @ [ _ gives a control character (^A is 1, ^M is 13), ^~
    // gives 127, and other characters stand for themselves; ^(...) takes hex or a name, and a bad
    // name, empty parens, fifteen hex digits or a missing closer leave the text after the caret as
    // it is.
    for (const Esc& e : std::vector<Esc>{
             {"^\"", "\""},
             {"^-^/^^", "\t\n^"},
             {"^{^}", "{}"},
             {"^@^A^M^[^_", std::string("\0\x01\x0d\x1b\x1f", 5)},
             {"^a^m^z", "\x01\x0d\x1a"},
             {"^~", "\x7f"},
             {"^!^0", "!0"},
             {"^(41)^(0a)^(141)", "A\nA"},
             {"^(tab)^(LINE)^(Null)x", std::string("\t\n\0x", 4)},
             {"^(back)^(page)^(esc)^(del)^(space)^(cr)", "\x08\x0c\x1b\x7f \x0d"},
             {"^(bogus)", "(bogus)"},
             {"^()", "()"},
             {"^(123456789012345)", "(123456789012345)"},
             {"^(12345678901234)", "4"},  // fourteen hex digits: the code modulo 256 is 0x34
             {"^(41", "(41"},
         }) {
        std::string src = std::string("\"") + e.body + "\"";
        Value v = load_text(src);
        ASSERT_EQ(v.series->length, 1) << src;
        Value s = v.series->cells()[0];
        ASSERT_EQ(s.type, TypeId::string) << src;
        EXPECT_EQ(std::string(s.series->view()), e.expected) << src;
    }
    // A caret at the very end of the text reads nothing beyond it.
    std::string text = "\"ab^";
    // The cursor starts just after the opening quote; each call to scan_escaped_char returns one
    // character and advances past it.
    Cursor c{text.data() + 1, text.data() + text.size()};
    EXPECT_EQ(scan_escaped_char(c), 'a');
    EXPECT_EQ(scan_escaped_char(c), 'b');
    // A caret with nothing after it returns '^' itself and leaves p at end; a further call returns
    // 0 without moving, so nothing past end is read.
    EXPECT_EQ(scan_escaped_char(c), '^');
    EXPECT_EQ(c.p, c.end);
    EXPECT_EQ(scan_escaped_char(c), 0);
    EXPECT_EQ(c.p, c.end);
}

// #"x" is a char and #"" gives 0; #{...} is hex that skips spaces, comments and non-hex letters,
// with a lone digit giving one byte (#{f} is 0F); 64#{...} and 64#"..." are base64; #[...] gives
// none, true or false only for those exact lowercase names, else an issue; exactly six hex digits
// give a tuple.
TEST(ScanHash, CharsBinariesConstructsIssues) {
    check_table({
        {"#\"a\" #\"^/\" #\"^\"\" #\"\"", "c:97 c:10 c:34 c:0"},
        {"#\"^(41)\" #\"x", "c:65 c:120"},
        {"#{0A 0b 1} #{} #{f}", "bin:0A0B01 bin: bin:0F"},
        {"#{DE;AD\nbe zz ef}", "bin:DEADBEEF"},
        {"#{12", "bin:12"},
        {"64#{SGk=} 64#\"SGk=\" x", "bin:4869 bin:4869 w:x"},
        {"64#{S G\nk =}", "bin:4869"},
        {"64#SGVsbG8", "bin:48656C6C6F"},
        {"#[none] #[true] #[false] #[foo] #[] #[True]", "none true false #:foo #: #:True"},
        {"#[aaaaaaaaaabbbbbbbbbbccccccccccdd] x", "#:aaaaaaaaaabbbbbbbbbbcccccccccc w:dd"},
        {"#FF8000 #ff8000 #FF80 #abc #", "t:255.128.0 t:255.128.0 #:FF80 #:abc #:"},
        {"#FF8000x #(a)", "#:FF8000x #: (w:a)"},
        {"#a/b:c", "#:a/b:c"},
    });
    std::string longrun(70, 'z');
    // Issues are cut at 60 characters and the rest is scanned as a new word, so 70 z's give a
    // 60-character issue and a 10-character word.
    EXPECT_EQ(loaded("#" + longrun), "#:" + longrun.substr(0, 60) + " w:" + longrun.substr(60));
}

TEST(ScanNumbers, IntegersDecimalsTuplesPairsMoney) {
    check_table({
        {"0 42 -7 +5 007", "i:0 i:42 i:-7 i:5 i:7"},
        {"9223372036854775807 9223372036854775808 -99999999999999999999",
         "i:9223372036854775807 i:9223372036854775807 i:-9223372036854775808"},
        {"12abc 1-", "i:12 w:abc i:1 w:-"},
        {"1.5 -0.25 1. .5 -.5 +.5e2", "d:1.5 d:-0.25 d:1 d:0.5 d:-0.5 d:50"},
        {"1.5e3 1e5 2E-2 1e+2 1e 1e999", "d:1500 d:100000 d:0.02 d:100 i:1 w:e d:inf"},
        {"1.5abc", "d:1.5 w:abc"},
        {"1.2.3 1.2.3.4 1.2.3.300 0.0.0.0.0", "t:1.2.3 t:1.2.3.4 t:1.2.3.255 t:0.0.0.0.0"},
        {"1.2.3.4.5.6.7.8.9.10.11.12 x", "t:1.2.3.4.5.6.7.8.9.10 w:x"},
        {"1..2 1.2.", "t:1.0.2 t:1.2.0"},
        {"1x2 -3x-4 1x2.5 1X-2.5 0x.5", "p:1x2 p:-3x-4 p:1x3 p:1x-3 p:0x1"},
        {"1x 1xa", "i:1 w:x i:1 w:xa"},
        {"$1.50 $-5 $0.00005 $.25 $1e2", "$:15000 $:-50000 $:1 $:2500 $:1000000"},
        {"$ $abc -$5 $1USD", "w:$ w:$abc w:-$5 $:10000 w:USD"},
        {"$inf $nan $1e400", "w:$inf w:$nan $:9223372036854775807"},
        {"64 64x2 6#", "i:64 p:64x2 i:6 #:"},
    });
}

TEST(ScanNumbers, TimesAndDates) {
    char zoned[96];
    // 16:39:07 is 16 * 3600 + 39 * 60 + 7 = 59947 seconds, and the -8:00 zone is stored as -480
    // minutes.
    std::snprintf(zoned, sizeof zoned, "date:2011-1-1/%d/0/z-480", 16 * 3600 + 39 * 60 + 7);
    // Times are seconds plus nanoseconds, with PM adding twelve hours (10:00PM is 79200) and
    // 12:00AM giving 0; a date's time may follow / or T, a bare hour counts (/10 is 36000), a zone
    // of 5:30 is 330 minutes, out-of-range months and days roll over (2011-13-01 is 2012-1-1), and
    // a date without a year gets year 0, which is why "1-January-2000" stops after "1-Jan".
    check_table({
        {"1:30 -1:30 1:02:03.5", "time:5400/0 time:-5400/0 time:3723/500000000"},
        {"10:00PM 12:00AM 12:30pm 1:00am", "time:79200/0 time:0/0 time:45000/0 time:3600/0"},
        {"-0:00:01.25 1:30. 5: 0:0:0.1234567891", "time:-1/-250000000 time:5400/0 time:18000/0 time:0/123456789"},
        {"1000000:00", "time:-694967296/0"},  // 3.6e9 seconds wrap in 32 bits
        {"1:30abc", "time:5400/0 w:abc"},
        {"2011-01-15", date_text(2011, 1, 15).c_str()},
        {"15-Jan-2011 15/jan/2011 15-JAN", (date_text(2011, 1, 15) + " " + date_text(2011, 1, 15) + " " +
                                            date_text(0, 1, 15)).c_str()},
        {"1-Jan-2011/16:39:07-8:00", zoned},
        {"15-Foo-2011", "i:15 w:-Foo-2011"},
        {"2011/01/15", "i:2011 w:/01/15"},
        {"2011-01", "i:2011 i:-1"},
        {"2011-13-01 2011-2-30", (date_text(2012, 1, 1) + " " + date_text(2011, 3, 2)).c_str()},
        {"1-Jan-2000T10:00Z x", (date_text(2000, 1, 1) + "/36000/0/z0 w:x").c_str()},
        {"1-Jan-2000/1:02:03.25+5:30", (date_text(2000, 1, 1) + "/3723/250000000/z330").c_str()},
        {"1-Jan-2000/10", (date_text(2000, 1, 1) + "/36000/0/z0").c_str()},
        // A zone belongs to a time of day; after a bare date it is the next value.
        {"2011-01-15+5", (date_text(2011, 1, 15) + " i:5").c_str()},
        {"1-Jan-2000x", (date_text(2000, 1, 1) + " w:x").c_str()},
        {"1-January-2000", (date_text(0, 1, 1) + " w:uary-2000").c_str()},
    });
}

// A leading slash makes a refinement except for "/" alone or before a digit; a trailing colon
// makes a set word, a leading colon a get word and a leading quote a lit word; paths split on
// slashes and drop empty segments, take set, get or lit kind from their ends, and let bytes above
// 127 stand in words.
TEST(ScanWords, WordsPathsRefinements) {
    check_table({
        {"abc Foo-Bar? + - * / // < <= <> = /1 ' : ::", "w:abc w:Foo-Bar? w:+ w:- w:* w:/ w:// w:< w:<= w:<> w:= w:/1 w:' w:: sw::"},
        {"a: 'a :a 'a: :a: ::a", "sw:a lw:a gw:a sw:a sw:a w:::a"},
        {"/a /a/b /_x /a: /", "r:a r:a/b r:_x sw:/a w:/"},
        {"a/b/:c/1", "path[w:a w:b gw:c i:1]"},
        {"'a/b :a/b a/b: 'a/b:", "lpath[w:a w:b] gpath[w:a w:b] spath[w:a w:b] lpath[w:a w:b]"},
        {"a//b/ a/-1/+2/'c/'", "path[w:a w:b] path[w:a i:-1 i:2 lw:c w:']"},
        {"a/1.5/b:c", "path[w:a w:1.5 w:b:c]"},
        {"':", "w:':"},
        {"\xe9t\xe9 \xff/x", "w:\\xe9t\\xe9 path[w:\\xff w:x]"},
    });
    std::string long_word(600, 'w');
    // Words are cut at 510 bytes and the remainder is dropped, so 600 w's give one 510-character
    // word followed directly by x.
    EXPECT_EQ(loaded(long_word + " x"), "w:" + long_word.substr(0, 510) + " w:x");
}

TEST(ScanWords, UrlsEmailsFilesTags) {
    check_table({
        {"http://example.com/a?b=c ftp://x", "url:http://example.com/a?b=c url:ftp://x"},
        {"me@here.net a@b/c", "email:me@here.net email:a@b/c"},
        {"1@here.net 1a@b", "i:1 w:@here.net i:1 email:a@b"},
        {"%a/b.txt % %\"q\" %x;y", "f:a/b.txt f: f: s:q f:x"},
        {"<a> <a href=\"x\"> b </a> <x\ny>", "tag:a tag:a href=\"x\" w:b tag:/a tag:x\\x0ay"},
        {"< a <= b <> c <=> <", "w:< w:a w:<= w:b w:<> w:c w:<=> w:<"},
        {"<a b", "w:<a w:b"},
        {"<a ; c\n>", "tag:a ; c\\x0a"},
    });
    std::string path(600, 'p');
    // File names are cut at 510 bytes like words, and the remainder is dropped.
    EXPECT_EQ(loaded("%" + path + " x"), "f:" + path.substr(0, 510) + " w:x");
    std::string host(500, 'h');
    // Too long for a url, so a path of "a:" and the rest, cut like any word.
    EXPECT_EQ(loaded("a://" + host), "path[w:a: w:" + host.substr(0, 506) + "]");
}

TEST(ScanComments, OnlyRealCommentsWithTheirLines) {
    std::string text =
        "#!/usr/bin/env vanto ; not a comment\n"
        "print 1 ; expect: 1\r\n"
        "\"a ; b\" {c\n ; d} #\";\" <t ; x> #{;} 64#{;}\n"
        "x;tight\n"
        "] after ; stray closer\n"
        "; last";
    std::vector<std::pair<std::string, int>> seen;
    for_each_comment(text, [&](std::string_view t, int line) { seen.emplace_back(std::string(t), line); });
    std::vector<std::pair<std::string, int>> want = {
        {" expect: 1", 2}, {"tight", 5}, {" stray closer", 6}, {" last", 7}};
    EXPECT_EQ(seen, want);
}

TEST(ScanFile, LoadsShebangScriptsAndReportsOpenFailures) {
    namespace fs = std::filesystem;
    // The directory name carries the process id, so separate test runs write to separate places.
    fs::path dir = fs::temp_directory_path() / ("vanto-scan-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path script = dir / "script.vnt";
    {
        std::ofstream f(script, std::ios::binary);
        // The shebang line is skipped, the header word matches regardless of case, and the CRLF
        // ending is accepted.
        f << "#!/usr/bin/env vanto\nVanto [title: \"x\"]\nprint 1\r\n";
    }
    Value header;
    Value block = load_file(script.c_str(), &header);
    EXPECT_EQ(show(header), "[sw:title s:x]");
    EXPECT_EQ(show(block), "[w:print i:1]");

    // Both a missing file and a directory must raise cannot-open, with the path as arg1 and the
    // header reset to none.
    for (fs::path bad : {dir / "missing.vnt", dir}) {
        header = integer_value(1);
        StateGuard state;
        ++g_interp.error_guards;
        try {
            load_file(bad.c_str(), &header);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const ScriptError&) {
            EXPECT_STREQ(g_raised.id, "cannot-open");
            EXPECT_STREQ(g_raised.arg1, bad.c_str());
            EXPECT_EQ(header.type, TypeId::none);
        }
    }
    fs::remove_all(dir);
}

// 200000 openers must load into 200000 nested one-cell blocks with an empty innermost block, which
// the walk below checks level by level.
TEST(ScanRobust, DeepNestingNeedsNoStack) {
    std::string text(200000, '[');
    Value v = load_text(text);
    int depth = 0;
    while (v.series->length == 1 && v.series->cells()[0].type == TypeId::block) {
        v = v.series->cells()[0];
        ++depth;
    }
    EXPECT_EQ(depth, 200000);
    EXPECT_EQ(v.series->length, 0);

    // 100000 matched parens followed by y give exactly two top-level values.
    std::string closed = std::string(100000, '(') + "x" + std::string(100000, ')') + " y";
    Value w = load_text(closed);
    EXPECT_EQ(w.series->length, 2);
    EXPECT_EQ(show(w.series->cells()[1]), "w:y");
}

#if defined(__unix__)
// Places the text right before an inaccessible page, so any read past its end faults.
class GuardedText {
public:
    // Maps 64 pages plus one more, then makes the last page inaccessible, so the byte before it is
    // the last that can be read.
    GuardedText() {
        m_page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        m_size = 64 * m_page;
        m_base = static_cast<char*>(::mmap(nullptr, m_size + m_page, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::mprotect(m_base + m_size, m_page, PROT_NONE);
    }
    ~GuardedText() { ::munmap(m_base, m_size + m_page); }
    std::string_view place(std::string_view t) {
        if (t.size() > m_size) t = t.substr(0, m_size);
        // The text is copied to end exactly at the guard page, so one byte read past its end
        // faults; a text longer than 64 pages is truncated first.
        char* at = m_base + m_size - t.size();
        std::memcpy(at, t.data(), t.size());
        return {at, t.size()};
    }

private:
    size_t m_page, m_size;
    char* m_base;
};

TEST(ScanRobust, AnyBytesAnyPrefixNeverReadPastTheEnd) {
    GuardedText guard;
    const std::string tricky =
        "vanto [t: 1] a/b/:c/1 'x/y: :g \"s^(41)^\" {b{r^}a}c} #\"^(tab)\" #{0A 1} 64#{SGk=} "
        "#[none] #[unset] #FF8000 #iss %f/x.txt <tag a=\"1\"> $1.50 $-5 1:30:05.5PM -1:30 "
        "1-Jan-2011/16:39:07.25-8:00 2011-01-15T10:00Z 1.2.3.4 1.5e-3 1x2.5 -3x-4 http://a.b me@x.y "
        "/ref ^ ( [ ; c\n ] ) } ^(";
    // Each prefix of a text covering every syntax form, including cuts mid-escape and mid-date, is
    // loaded and comment-walked with its end against the guard page.
    for (size_t n = 0; n <= tricky.size(); ++n) {
        Value v = load_text(guard.place(std::string_view(tricky).substr(0, n)));
        ASSERT_EQ(v.type, TypeId::block);
        for_each_comment(guard.place(std::string_view(tricky).substr(0, n)), [](std::string_view, int) {});
    }

    // Random text from the bytes that matter to the scanner, then fully random bytes.
    static const char kAlphabet[] = "[](){}\"^;#%$<>:/'.-+xXeE@T 0123456789aZ\n\t\0\xff=64_";
    const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
    // The fixed seed makes the runs repeatable; even rounds draw from the alphabet and odd rounds
    // use any byte.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        size_t len = rng() % 200;
        std::string text(len, ' ');
        for (char& ch : text) {
            ch = round % 2 ? static_cast<char>(rng() & 0xff) : alphabet[rng() % alphabet.size()];
        }
        Value v = load_text(guard.place(text));
        ASSERT_EQ(v.type, TypeId::block);
        std::string_view placed = guard.place(text);
        Cursor c{placed.data(), placed.data() + placed.size()};
        // At most 1000 scan_value calls are made per text, and after each one the pointer must
        // still be within end.
        for (int i = 0; i < 1000 && !c.at_end(); ++i) {
            const char* before = c.p;
            scan_value(c);
            ASSERT_LE(c.p, c.end);
            if (c.p == before) break;  // only at a NUL or the end
        }
        for_each_comment(placed, [](std::string_view, int) {});
    }
}
#endif

TEST(ScanRobust, UnclosedTagsStayLinear) {
    // Each "<a" would search the rest of the text for a ">": without the remembered failure this
    // takes minutes instead of milliseconds.
    std::string text;
    // 200000 copies of "<a " give 200000 words and no tag, since no > ever follows.
    for (int i = 0; i < 200000; ++i) text += "<a ";
    Value v = load_text(text);
    EXPECT_EQ(v.series->length, 200000);
    EXPECT_EQ(show(v.series->cells()[0]), "w:<a");
}

// The console reads another line while the text is incomplete: only an open block, paren or
// braced string counts, as the scanner reads them.
TEST(ScanLoad, IncompleteTextForTheConsole) {
    // Each case pairs a line of console input with whether is_incomplete must report it as still
    // open.
    struct Case {
        const char* text;
        bool open;
    } cases[] = {
        {"print 1\n", false},
        {"f: func [x] [\n", true},
        {"(1 + \n", true},
        {"[a [b] c\n", true},
        {"[a [b] c]\n", false},
        {"print \"[\"\n", false},           // a bracket inside a string
        {"print {a [ b}\n", false},         // inside a braced string
        {"print {a { b}\n", true},          // a brace opened inside braces
        {"print {line one\n", true},
        {"x: #\"[\" y: #\"(\"\n", false},   // chars
        {"; a comment [ (\n", false},
        {"x: 1 ; [ in a comment\n", false},
        {"]] stray closers\n", false},
        {"] [\n", true},
        {"\"unterminated quote [\n", false},  // a quoted string ends at its line
        {"<tag [> x\n", false},
        {"#{00 [\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.open, text::is_incomplete(c.text)) << c.text;
}
