// A frame-server script of any bytes evaluates to a value or fails with a ScriptError. Only the
// functions that compute on values are offered: the file functions would load plugins and open
// media named by the input. Two clips without pictures stand in for what a source would give.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "tests/framesrv/fake_clip.h"
#include "tools/framesrv/interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    framesrv::Interpreter interpreter("input.avs", "");
    framesrv::add_value_functions(interpreter);
    interpreter.set_variable("video", framesrv::ClipPtr(std::make_shared<FakeClip>(720, 576, AV_PIX_FMT_YUV420P)));
    interpreter.set_variable("rgb", framesrv::ClipPtr(std::make_shared<FakeClip>(64, 48, AV_PIX_FMT_RGB24)));
    try {
        const framesrv::Value result = interpreter.run(text);
        if (const auto* clip = std::get_if<framesrv::ClipPtr>(&result)) {
            const framesrv::VideoInfo& info = (*clip)->info();
            if (info.width <= 0 || info.height <= 0) std::abort();
        }
    } catch (const framesrv::ScriptError&) {
    }
    return 0;
}
