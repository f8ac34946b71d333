// The start-up image must give back exactly what scanning the same texts gives.
#include <gtest/gtest.h>

#include <string>

#include "core/context.h"
#include "core/embedded.h"
#include "core/native_table.h"
#include "core/symbol.h"
#include "text/molder.h"
#include "text/preload.h"
#include "text/scanner.h"

using namespace vanto;

namespace {

// Compares values by their molded text rather than by identity, since the image and a fresh scan
// never share series; the second argument of mold_value is passed as true in every comparison.
std::string molded(const Value& v) {
    Value m = text::mold_value(v, true);
    return std::string(m.series->view());
}

}  // namespace

TEST(Preload, ImageMatchesTheScanner) {
    int scripts = 0;
    // The embedded table ends at an entry whose name is null; each script is loaded from the image
    // and also scanned from its raw text of the given length.
    for (const EmbeddedScript* s = kEmbeddedScripts; s->name; ++s) {
        Value image;
        ASSERT_TRUE(text::preloaded_script(s->name, image)) << s->name;
        Value scanned = text::load_text(std::string_view(s->text, s->length));
        EXPECT_EQ(molded(scanned), molded(image)) << s->name;
        // tail_newline is checked on its own, beside the molded text.
        EXPECT_EQ(scanned.series->tail_newline, image.series->tail_newline);
        ++scripts;
    }
    EXPECT_GT(scripts, 0);
    // Native specs are found by index, from 0 to kNativeCount - 1, and compared the same way.
    for (int i = 0; i < kNativeCount; ++i) {
        Value image;
        ASSERT_TRUE(text::preloaded_native_spec(i, image)) << kNativeTable[i].name;
        EXPECT_EQ(molded(text::load_text(kNativeTable[i].spec)), molded(image)) << kNativeTable[i].name;
    }
    Value none;
    EXPECT_FALSE(text::preloaded_script("no-such.vnt", none));
    EXPECT_FALSE(text::preloaded_native_spec(kNativeCount + 5, none));
}

TEST(Preload, WriterRefusesWhatItCannotCarry) {
    text::ImageWriter w;
    // The literal holds many value types, all unbound, so the writer accepts it as a plain script.
    Value loaded = text::load_text("a [b 1.5 $2 10:00 1-Jan-2000 \"s\" #{00} %f <t> #i x@y.z 1x2 1.2.3 'c :d e: /f g/h]");
    EXPECT_TRUE(w.add_script("plain", loaded));
    Context* ctx = context_new();
    context_append(ctx, intern("a"), none_value());
    // Once its words are bound to a context the same block is refused, and so is a block holding
    // an object value.
    bind_all(loaded.series, ctx);
    EXPECT_FALSE(w.add_script("bound", loaded));
    Value holder = block_value();
    series_append(holder.series, object_value(ctx));
    EXPECT_FALSE(w.add_script("object", holder));
}
