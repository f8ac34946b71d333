// The bounded whole-file reader (see bounded_read.h).
#include "core/bounded_read.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/error.h"

namespace vanto {

bool read_file_bounded(const char* path, std::string& out, size_t limit) {
    out.clear();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), &std::fclose);
    if (!f) return false;
    char buf[65536];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, f.get());
        // Comparing against the room left keeps the check from overflowing, since `out` never
        // passes `limit`: with a limit of 100, 90 bytes held and 20 read, 20 > 10 raises.
        if (n > limit - out.size()) raise_error(ErrorId::no_memory);
        out.append(buf, n);
        // A short read means end of file or a read error; the return value tells them apart.
        if (n < sizeof buf) break;
    }
    return !std::ferror(f.get());
}

}  // namespace vanto
