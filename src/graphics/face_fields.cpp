// The field names the graphics natives read from faces.
#include "graphics/face_fields.h"

namespace vanto::graphics {

// Each call returns the same table, so callers may keep the reference or the symbols for the life
// of the program.
const FaceNames& face_names() {
    // Built once, on the first call; the names must stay in the order of FaceNames' fields,
    // because aggregate initialisation pairs them by position.
    static const FaceNames names{
        intern("size"),   intern("offset"), intern("color"),  intern("image"),    intern("effect"),
        intern("edge"),   intern("font"),   intern("para"),   intern("text"),     intern("pane"),
        intern("name"),   intern("origin"), intern("margin"), intern("tabs"),     intern("wrap?"),
        intern("draw"),   intern("colorize"), intern("start"), intern("num-chars"),
    };
    return names;
}

}  // namespace vanto::graphics
