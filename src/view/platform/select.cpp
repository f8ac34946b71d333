// Choosing the platform on first need, and loading the window-system module. The module is
// linked against the toolkit and X libraries, which the interpreter never loads at start-up:
// only the first window, alert or requester pays for them.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "view/view.h"

// The module's bytes, linked into the interpreter executable only (other programs built from
// the same objects lack them, and then fall back to the file beside the executable).
extern "C" {
[[gnu::weak]] extern const unsigned char vanto_view_module_start[];
[[gnu::weak]] extern const unsigned char vanto_view_module_end[];
}

namespace vanto::view {

platform::Platform* load_recording(platform::Sink* sink);

namespace {

void* open_module(const char* path, std::string& error) {
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        error = e ? e : "cannot load";
    }
    return h;
}

// The embedded module copied into an anonymous file and opened from there.
void* open_embedded(std::string& error) {
    if (!vanto_view_module_start || !vanto_view_module_end) return nullptr;
    size_t n = static_cast<size_t>(vanto_view_module_end - vanto_view_module_start);
    unsigned flags = MFD_CLOEXEC;
#ifdef MFD_EXEC
    flags |= MFD_EXEC;
#endif
    int fd = memfd_create("vanto-view-fltk", flags);
#ifdef MFD_EXEC
    if (fd < 0) fd = memfd_create("vanto-view-fltk", MFD_CLOEXEC);
#endif
    if (fd < 0) return nullptr;
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, vanto_view_module_start + done, n - done);
        if (w <= 0) {
            close(fd);
            return nullptr;
        }
        done += static_cast<size_t>(w);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* h = open_module(path.c_str(), error);
    // The mapping keeps the file alive.
    close(fd);
    return h;
}

std::string beside_executable() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string p(buf, static_cast<size_t>(n));
    size_t slash = p.rfind('/');
    return (slash == std::string::npos ? std::string(".") : p.substr(0, slash)) + "/vanto-view-fltk.so";
}

}  // namespace

platform::Platform* load_platform(platform::Sink* sink, std::string& what, std::string& reason) {
    const char* sel = std::getenv("VX_VIEW_PLATFORM");
    if (sel && std::strcmp(sel, "record") == 0) return load_recording(sink);
    std::string error;
    void* h = nullptr;
    if (sel && *sel) {
        h = open_module(sel, error);
    } else {
        h = open_embedded(error);
        if (!h) {
            std::string file = beside_executable();
            if (!file.empty() && access(file.c_str(), F_OK) == 0) h = open_module(file.c_str(), error);
            else if (error.empty()) error = "no window-system module (set VX_VIEW_PLATFORM to its path)";
        }
    }
    if (!h) {
        what = "view platform";
        reason = error;
        return nullptr;
    }
    auto create = reinterpret_cast<VantoViewPlatformCreate>(dlsym(h, "vanto_view_platform_create"));
    platform::Platform* p = create ? create(platform::kPlatformAbi, sink) : nullptr;
    if (!p) {
        what = "view platform";
        reason = create ? "the module was built for another interpreter" : "not a window-system module";
        return nullptr;
    }
    const char* why = nullptr;
    if (!p->open(&why)) {
        what = "display";
        reason = why ? why : "cannot open the display";
        // The module stays loaded: a later attempt (DISPLAY set meanwhile) reuses nothing of it,
        // but unloading a toolkit that may have registered handlers is not safe.
        delete p;
        return nullptr;
    }
    return p;
}

}  // namespace vanto::view
