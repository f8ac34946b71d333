// Faces drawn in software: `to image!` of a face, and the pixel helpers the on-screen painter
// shares with it (blending one image onto another, scaling an image for the window system,
// running a face's draw effects).
//
// A face is data from scripts, so every field may hold anything: wrong datatypes are ignored,
// coordinates may be any 64-bit number (only the pixels that land inside an image are
// touched), nesting stops at `kMaxFaceDepth`, and one rendering does at most `kRenderBudget`
// units of work, so that a pane listing its own face many times cannot multiply the work
// without bound. The one error is make image!'s "no-memory" for a face too large to be an image.
#pragma once

#include <cstdint>
#include <vector>

#include "core/value.h"
#include "core/image.h"

namespace vanto::graphics {

// Faces at this depth (the top face is at 0) are not rendered.
inline constexpr int kMaxFaceDepth = 9;
// Each face rendered costs its pixel count plus `kFaceCost`; once a rendering has spent the
// budget, further faces of its panes are left out (the top face is always drawn). A hundred
// full-screen faces fit in it, yet it bounds the 9-level fan-out of a pane that lists its own
// face, which would otherwise multiply the work by the pane's length to the eighth power.
inline constexpr int64_t kFaceCost = int64_t{1} << 14;
inline constexpr int64_t kRenderBudget = int64_t{1} << 28;

// A new image of the face and its pane; none for a value that is no object, or at a depth of
// `kMaxFaceDepth` or more (a pane's faces are one deeper than their face).
Value render_face(const Value& face, int depth = 0);

// Draws `source` scaled to w x h (a side of 0 or less: the source's own) with its top-left
// corner at (x, y) of `target`, by nearest neighbour; each source pixel is blended by its
// opacity, and fully transparent ones leave the target as it was.
void blend_image(ImageRecord* target, const ImageRecord* source, int64_t x, int64_t y, int64_t w, int64_t h);

// Runs the draw blocks a face's `effect` names onto `image`: each `draw` of an effect block
// followed by a block, or by a word, get-word or lit-word whose value is a block; or the `draw`
// field of an effect object.
void run_face_draws(const Value& image, const Value& effect);

// The image scaled to w x h as straight-alpha R, G, B, A bytes (4 per pixel, rows top to
// bottom), for handing to the window system: each side is shrunk by averaging the source
// pixels a target pixel covers (colour weighted by opacity, so transparent pixels lend no
// colour) and enlarged by repeating the nearest source pixel. False, with `out` empty, for a
// missing image, a side below 1 or more pixels than an image may have.
bool scale_to_rgba(const ImageRecord* image, int w, int h, std::vector<uint8_t>& out);

}  // namespace vanto::graphics
