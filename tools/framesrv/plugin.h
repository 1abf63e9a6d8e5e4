#pragma once
// The interface between the frame server and its plugins. A plugin is a shared object that
// exports `rendavo_plugin_init`; LoadPlugin calls it once per script with a host table, through
// which the plugin adds its functions and reaches the host's decoding source. Host and plugins
// are built together by this project, so C++ types may cross the boundary; the version guards
// against a stale plugin file.
#include <string>

#include "tools/framesrv/value.h"

namespace framesrv {

inline constexpr int plugin_abi_version = 1;

struct PluginHost;

// A script function. Failures throw std::exception; the host adds the script and line.
using Function = Value (*)(const Arguments& args, const PluginHost& host);

struct PluginHost {
    int abi_version = plugin_abi_version;
    void* context = nullptr;
    // `name` is matched case-insensitively; a later function of the same name replaces an earlier one.
    void (*add_function)(void* context, const char* name, Function function) = nullptr;
    // Opens a media file as a decoded clip; a relative path is taken from the script's folder.
    ClipPtr (*open_source)(void* context, const std::string& path) = nullptr;
};

} // namespace framesrv

// Returns 0 when the plugin registered its functions, anything else when it refuses the host.
extern "C" __attribute__((visibility("default"))) int rendavo_plugin_init(const framesrv::PluginHost* host);
