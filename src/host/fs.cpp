// The POSIX side of the host file system layer.
#include "host/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vanto::host::fs {

bool status(const char* name, Status& out) {
    struct stat st;
    if (::stat(name, &st) != 0) return false;
    out.is_directory = S_ISDIR(st.st_mode);
    out.size = static_cast<int64_t>(st.st_size);
    return true;
}

bool entry_exists(const char* name) {
    struct stat st;
    return ::lstat(name, &st) == 0;
}

bool remove_entry(const char* name) { return std::remove(name) == 0; }

bool rename_entry(const char* from, const char* to) { return std::rename(from, to) == 0; }

// Permissions are left to the umask, as for any file a program creates.
bool make_directory(const char* name) { return ::mkdir(name, 0777) == 0; }

bool current_directory(std::string& out) {
    // The working directory can be longer than PATH_MAX; grow until it fits.
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            out.assign(buf.c_str());
            return true;
        }
        if (errno != ERANGE || buf.size() > (1u << 20)) return false;
        buf.resize(buf.size() * 2);
    }
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

bool list_directory(const char* name, std::vector<DirEntry>& out) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(name));
    if (!dir) return false;
    int fd = ::dirfd(dir.get());
    while (dirent* e = ::readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // Status through the entry's own name relative to the open directory: no joined path
        // to build, and a symbolic link to a directory counts as one.
        struct stat st;
        bool is_dir = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        out.push_back(DirEntry{e->d_name, is_dir});
    }
    return true;
}

File::File(const char* name, Mode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::read: flags |= O_RDONLY; break;
    case Mode::write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    do {
        m_fd = ::open(name, flags, 0666);
    } while (m_fd < 0 && errno == EINTR);
}

File::~File() {
    if (m_fd >= 0) ::close(m_fd);
}

int64_t File::size_hint() const {
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<int64_t>(st.st_size);
}

int64_t File::read(void* p, size_t n) {
    for (;;) {
        ssize_t got = ::read(m_fd, p, n);
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

bool File::write_all(const void* p, size_t n) {
    const char* at = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t put = ::write(m_fd, at, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace vanto::host::fs
