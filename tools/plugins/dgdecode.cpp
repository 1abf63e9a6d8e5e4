// DGDecode: MPEG2Source, an MPEG-2 file opened through the host's decoding source.
#include "tools/framesrv/plugin.h"

namespace {

framesrv::Value mpeg2_source(const framesrv::Arguments& args, const framesrv::PluginHost& host) {
    framesrv::ArgReader reader(args, "MPEG2Source", {"filename"});
    return host.open_source(host.context, reader.text("filename"));
}

} // namespace

extern "C" int rendavo_plugin_init(const framesrv::PluginHost* host) {
    if (host == nullptr || host->abi_version != framesrv::plugin_abi_version) return 1;
    host->add_function(host->context, "MPEG2Source", mpeg2_source);
    return 0;
}
