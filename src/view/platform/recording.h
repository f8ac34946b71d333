// The recording platform: keeps the state a window system would (windows, children, texts,
// checks, focus, timers), logs every call as a line, and takes its input from a queue that
// tests fill. Its clock is virtual: time passes only when a wait asks for it or a `tick` input
// says so, so timer tests are exact and instant.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "view/platform/platform.h"

namespace vanto::view::platform {

struct RecInput {
    enum class Kind { Key, Type, Click, Check, Close, Resize, Mouse, Tick, Paint, Focus } kind;
    uint32_t id = 0;  // window or child
    KeyPress key{};
    std::string text;
    int a = 0, b = 0;
    Mouse mouse = Mouse::Move;
    Mods mods{};
};

class Recording : public Platform {
public:
    virtual void push(RecInput) = 0;
    // Preset answers of the file dialog, used in order: a list of full paths, or none (cancel).
    virtual void push_answer(bool chosen, std::vector<std::string> paths) = 0;
    // Where log lines go.
    virtual void set_log(std::function<void(const std::string&)>) = 0;
};

Recording* make_recording(Sink* sink);

}  // namespace vanto::view::platform
