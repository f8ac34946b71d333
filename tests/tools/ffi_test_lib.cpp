// A small shared library for the routine! and struct! tests (tests/ffi): C functions over
// integers of several widths, doubles and floats, texts in and out, pairs by value, and a
// packed record that a script builds as a struct! and the library reads and fills in.
#include <cctype>
#include <cstdint>
#include <cstring>

extern "C" {

// Wraps like the hardware does; signed overflow would be undefined behaviour in C++.
int32_t add_ints(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int64_t mul_long(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
int8_t negate_int8(int8_t a) { return static_cast<int8_t>(-a); }
unsigned char next_byte(unsigned char c) { return static_cast<unsigned char>(c + 1); }
// Gives a value whose upper bits are set, to show a char result keeps only its low byte.
int32_t low_byte_plus_256(int32_t c) { return c + 256; }
bool is_positive(int32_t n) { return n > 0; }
int32_t from_bool(bool b) { return b ? 10 : 20; }
int32_t echo_int(int32_t n) { return n; }

int32_t sum16(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7, int32_t a8,
              int32_t a9, int32_t a10, int32_t a11, int32_t a12, int32_t a13, int32_t a14, int32_t a15, int32_t a16) {
    return a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15 + a16;
}

double scale(double x, double f) { return x * f; }
float half_float(float x) { return x / 2.0f; }
// Integers and floating-point values interleaved travel in different registers.
double mixed(int32_t a, double b, float c, int64_t d) { return a + b + static_cast<double>(c) + static_cast<double>(d); }

int32_t text_length(const char* s) { return s ? static_cast<int32_t>(std::strlen(s)) : -1; }

const char* greet(const char* name) {
    static char buf[128];
    std::strcpy(buf, "Hello, ");
    std::strncat(buf, name, sizeof buf - 9);
    std::strcat(buf, "!");
    return buf;
}

// Changes the caller's text where it lies.
char* upcase_in_place(char* s) {
    for (char* p = s; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return s;
}

const char* null_text() { return nullptr; }

struct Pair {
    int32_t x, y;
};
Pair swap_pair(Pair p) { return Pair{p.y, p.x}; }

static int32_t g_calls;
void count_call() { ++g_calls; }
int32_t calls() { return g_calls; }

int32_t is_null(const void* p) { return p == nullptr; }

// Matches make struct! [id [int] score [double] tag [char] name [string] big [long] ratio [float]].
struct __attribute__((packed)) Record {
    int32_t id;
    double score;
    unsigned char tag;
    const char* name;
    int64_t big;
    float ratio;
};
static_assert(sizeof(Record) == 33);

void fill_record(Record* r) {
    r->id = 7;
    r->score = 2.5;
    r->tag = 'z';
    r->big = int64_t{1} << 40;
    r->ratio = 0.25f;
}

double record_sum(const Record* r) { return r->id + r->score + r->tag + static_cast<double>(r->big) + r->ratio; }
const char* record_name(const Record* r) { return r->name; }

const Record* shared_record(int32_t id) {
    static Record r;
    r.id = id;
    r.score = id / 2.0;
    r.tag = 'q';
    return &r;
}

// Matches make struct! [head [struct!] value [int]]: a field holding another struct's address.
struct __attribute__((packed)) Node {
    const Node* next;
    int32_t value;
};
int32_t chain_sum(const Node* n) {
    int32_t sum = 0;
    for (; n; n = n->next) sum += n->value;
    return sum;
}

}  // extern "C"
