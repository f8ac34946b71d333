// The file natives: testing, creating, renaming, deleting and listing files and directories,
// and the conversions between the language's file names and the host's.
//
// None of them raises an error: a host failure shows only in the result (false, none) or not at
// all, so a script tests for it with exists? or dir? rather than guarding every call.
#include "host/files.h"

#include <string>
#include <vector>

#include "core/native.h"
#include "core/series.h"
#include "host/fs.h"

namespace vanto::host {

bool names_local_file(const Value& v) { return is_any_string(v.type) && v.type != TypeId::url; }

std::string name_text(const Value& v) {
    std::string_view t = v.series->view(v.index);
    return std::string(t.substr(0, t.find('\0')));
}

Value file_value(std::string_view text) { return string_value(text, TypeId::file); }

bool names_directory(std::string_view name) {
    return (!name.empty() && name.back() == '/') || name == "." || name == "..";
}

Value list_directory(const char* name) {
    // The names are gathered before any value is made, so the directory is closed before
    // anything can raise (running out of memory while building the block).
    std::vector<fs::DirEntry> entries;
    if (!fs::list_directory(name, entries)) return none_value();
    Value block = block_value(static_cast<int64_t>(entries.size()));
    for (fs::DirEntry& e : entries) {
        if (e.is_directory) e.name += '/';
        series_append(block.series, file_value(e.name));
    }
    return block;
}

bool absolute_name(std::string_view name, std::string& out) {
    std::string full;
    if (!name.empty() && name.front() == '/') {
        full = name;
    } else {
        if (!fs::current_directory(full)) return false;
        full += '/';
        full += name;
    }
    std::vector<std::string_view> kept;
    std::string_view rest = full;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(seg);
    }
    out.clear();
    for (std::string_view seg : kept) {
        out += '/';
        out += seg;
    }
    if (out.empty()) out = "/";
    return true;
}

namespace {

// The status of the file a value names; false for a value that names no local file.
bool status_of(const Value& v, fs::Status& st) {
    return names_local_file(v) && fs::status(name_text(v).c_str(), st);
}

bool is_file_or_string(const Value& v) { return v.type == TypeId::file || v.type == TypeId::string; }

}  // namespace

void n_exists_q(Call& c) {
    fs::Status st;
    c.set_logic(status_of(c.arg(0), st));
}

void n_dir_q(Call& c) {
    fs::Status st;
    c.set_logic(status_of(c.arg(0), st) && st.is_directory);
}

void n_size_q(Call& c) {
    fs::Status st;
    if (status_of(c.arg(0), st)) c.set_integer(st.size);
    else c.set_none();
}

void n_delete(Call& c) {
    const Value& target = c.arg(0);
    if (target.type == TypeId::file) fs::remove_entry(name_text(target).c_str());
    c.set(target);
}

void n_rename(Call& c) {
    const Value& from = c.arg(0);
    const Value& to = c.arg(1);
    if (from.type == TypeId::file && to.type == TypeId::file) {
        std::string new_name = name_text(to);
        // The host would replace an existing file of the new name without a word; a rename
        // never destroys a file, so an existing name makes it fail, as a failed rename does.
        if (!fs::entry_exists(new_name.c_str())) fs::rename_entry(name_text(from).c_str(), new_name.c_str());
    }
    c.set(from);
}

void n_make_dir(Call& c) {
    const Value& path = c.arg(0);
    c.set(path);
    if (!is_file_or_string(path)) return;
    std::string name = name_text(path);
    bool deep = c.given(1);
    if (deep) {
        // Every directory on the way, outermost first; the walk starts at the second character
        // so that the root of an absolute name is not one of them. Failures (a directory that
        // already exists among them) are expected and ignored.
        for (size_t i = 1; i < name.size(); ++i)
            if (name[i] == '/') fs::make_directory(name.substr(0, i).c_str());
    }
    fs::make_directory(name.c_str());
}

void n_split_path(Call& c) {
    const Value& target = c.arg(0);
    Value block = block_value(2);
    c.set(block);
    if (!is_file_or_string(target)) return;
    std::string name = name_text(target);
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        series_append(block.series, file_value("./"));
        series_append(block.series, file_value(name));
    } else {
        series_append(block.series, file_value(std::string_view(name).substr(0, slash + 1)));
        series_append(block.series, file_value(std::string_view(name).substr(slash + 1)));
    }
}

void n_suffix_q(Call& c) {
    const Value& path = c.arg(0);
    c.set_none();
    if (!is_file_or_string(path) && path.type != TypeId::url) return;
    std::string name = name_text(path);
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == '/') return;
        if (name[i] == '.') {
            c.set(file_value(std::string_view(name).substr(i)));
            return;
        }
    }
}

void n_dirize(Call& c) {
    const Value& path = c.arg(0);
    if (!is_file_or_string(path) && path.type != TypeId::url) {
        c.set(path);
        return;
    }
    std::string name = name_text(path);
    if (name.empty() || name.back() != '/') name += '/';
    c.set(string_value(name, path.type));
}

void n_clean_path(Call& c) {
    const Value& target = c.arg(0);
    std::string full;
    if (is_file_or_string(target) && absolute_name(name_text(target), full)) c.set(file_value(full));
    else c.set(target);
}

// The host's own form of a name is the language's: a "/" is its separator and a "\" an ordinary
// character, so the conversions change only the datatype.
void n_to_local_file(Call& c) {
    const Value& file = c.arg(0);
    if (is_file_or_string(file)) c.set(string_value(name_text(file), TypeId::string));
    else c.set(file);
}

void n_to_vanto_file(Call& c) {
    const Value& file = c.arg(0);
    if (is_file_or_string(file)) c.set(file_value(name_text(file)));
    else c.set(file);
}

}  // namespace vanto::host
