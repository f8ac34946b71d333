// The host file system as the file natives use it: a thin layer over the POSIX calls, so that
// no native holds a descriptor, reads errno or knows which system call does the work.
//
// Names are NUL-terminated texts handed to the host as they stand. Every call reports failure
// as false (or a closed `File`) and never raises: the natives decide what a failure means to
// a script. Nothing here allocates collected memory, so a raised script error can only come
// from the caller, after the host resources of a call are already owned by an RAII object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vanto::host::fs {

struct Status {
    bool is_directory;
    int64_t size;  // bytes, as the host reports it
};

// Follows symbolic links, as every status query of the language does; a name with a final
// "/" succeeds only for a directory.
bool status(const char* name, Status& out);
// True when the name itself exists, even as a dangling symbolic link.
bool entry_exists(const char* name);

bool remove_entry(const char* name);  // a file, or an empty directory
bool rename_entry(const char* from, const char* to);
bool make_directory(const char* name);
bool current_directory(std::string& out);

struct DirEntry {
    std::string name;
    bool is_directory;  // the entry, or what its symbolic link points to, is a directory
};
// The entries of a directory other than "." and "..", in the host's order; false when the
// directory cannot be opened.
bool list_directory(const char* name, std::vector<DirEntry>& out);

// An open file, closed when the object goes: a script error raised while a native holds one
// unwinds through the destructor and leaks no descriptor.
class File {
public:
    enum class Mode { read, write, append };  // write truncates; write and append create

    File(const char* name, Mode mode);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return m_fd >= 0; }
    // The size the host reports for the open file; 0 for files whose size it does not know
    // in advance (pipes, /proc), which are still read to their end.
    int64_t size_hint() const;
    // Up to n bytes; 0 at the end of the file, -1 on a read error.
    int64_t read(void* p, size_t n);
    bool write_all(const void* p, size_t n);

private:
    int m_fd = -1;
};

}  // namespace vanto::host::fs
