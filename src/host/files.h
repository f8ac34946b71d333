// File names as the language sees them, and the directory operations read and load share with
// the file natives.
//
// A value names a file by its text from its index up to the first NUL. The language's file!
// forms (%/dir/file, %./, %../, %dir/) are already POSIX names, so they go to the host as they
// stand; "/" is the only separator, and a "\" is an ordinary character of a name.
#pragma once

#include <string>
#include <string_view>

#include "core/value.h"

namespace vanto::host {

// The datatypes whose text names a local file: every any-string! but url!, which names a
// network resource (a url! reaching the host as a name would be taken as a relative path).
bool names_local_file(const Value& v);
// The name a value's text gives: from its index to its end or its first NUL.
std::string name_text(const Value& v);

// A file! holding a copy of the text.
Value file_value(std::string_view text);

// True when the name ends with "/" or is exactly "." or "..": read and load list such a
// directory, and refuse one named any other way.
bool names_directory(std::string_view name);
// The listing of a directory as a block of file! values (sub-directories with a final "/"),
// or none when it cannot be opened.
Value list_directory(const char* name);

// The absolute, normalised form of a name: relative names are taken from the working
// directory; "." and ".." segments and repeated or final slashes are resolved without asking
// the file system. False only when the working directory cannot be read.
bool absolute_name(std::string_view name, std::string& out);

}  // namespace vanto::host
