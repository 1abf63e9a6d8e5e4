/*
 * Writes the video tool's script for a job. A first block saves the input's audio as input.wav,
 * and two nearly identical passes then encode input.avs into input.avi, each with its own codec
 * settings text. VDwrite does everything that can throw before the first line is written: it
 * builds the codec settings and the frame-rate line, checks the paths and escapes them. WritePass
 * writes one pass. The first pass differs only by an extra SetMode(1) line and its settings text.
 */
#include "scripts/vdscript.h"

#include <cstdint>
#include <string_view>

#include "platform/errors.h"
#include "scripts/base64.h"
#include "scripts/codec_blob.h"
#include "text/safe_text.h"
#include "text/text.h"

namespace {

// The script language reads "\\" as one backslash and "\xNN" as a byte: double the path's own
// backslashes first, so that the escapes added afterwards stay single.
std::string EscapePath(std::string_view path) { return escapecyrillic(strreplace("\\", "\\\\", path)); }

// The target rate goes into the script as fps * 10000 in a 32-bit signed number; a wrapped
// product would silently ask the tool for another rate.
std::string TargetFrameRateLine(const std::string& fps) {
    constexpr int kLimit = 214748; // 214748 * 10000 is the last product below 2^31
    const int value = StrToInt(fps);
    // The bound is symmetric, so -214748 passes as well.
    if (value > kLimit || value < -kLimit) throw RendavoError("Frame rate " + fps + " is out of range");
    // Widened to 64 bits before multiplying: fps 25 gives SetTargetFrameRate(250000,10000).
    return "VirtualDub.video.SetTargetFrameRate(" + std::to_string(std::int64_t{value} * 10000) + ",10000);";
}

// rate_line is null when no frame-rate conversion is asked for. folder is already escaped and ends
// in '/', so file names are appended directly.
void WritePass(TextFile& out, bool first, const std::string& folder, const std::string* rate_line,
               const std::string& settings) {
    out.writeln("VirtualDub.Open(\"" + folder + "input.avs\",\"\",0);");
    out.writeln("VirtualDub.audio.SetSource(0);");
    out.writeln("VirtualDub.audio.SetMode(0);");
    out.writeln("VirtualDub.audio.SetInterleave(1,500,1,0,0);");
    out.writeln("VirtualDub.audio.SetClipMode(1,1);");
    out.writeln("VirtualDub.audio.SetConversion(0,0,0,0,0);");
    out.writeln("VirtualDub.audio.SetVolume();");
    out.writeln("VirtualDub.audio.SetCompression();");
    out.writeln("VirtualDub.audio.EnableFilterGraph(0);");
    out.writeln("VirtualDub.video.SetInputFormat(0);");
    out.writeln("VirtualDub.video.SetOutputFormat(7);");
    out.writeln("VirtualDub.video.SetMode(3);");
    if (first) out.writeln("VirtualDub.video.SetMode(1);");
    out.writeln("VirtualDub.video.SetFrameRate(0,1);");
    if (rate_line != nullptr) out.writeln(*rate_line);
    out.writeln("VirtualDub.video.SetIVTC(0,0,-1,0);");
    out.writeln("VirtualDub.video.SetRange(0,0);");
    out.writeln("VirtualDub.video.SetCompression(0x64697678,0,10000,0);"); // "xvid"
    // The settings go inside the quotes without a line break, and the writeln below closes the
    // line. The base64 alphabet holds no quote or backslash, so the text needs no escaping.
    out.write("VirtualDub.video.SetCompData(3532,\"");
    write64(out, settings, static_cast<int>(settings.size()));
    out.writeln("\");");
    out.writeln("VirtualDub.video.filters.Clear();");
    out.writeln("VirtualDub.audio.filters.Clear();");
    out.writeln("VirtualDub.project.ClearTextInfo();");
    out.writeln("VirtualDub.SaveAVI(\"" + folder + "input.avi\");");
    out.writeln("VirtualDub.audio.SetSource(1);");
    out.writeln("VirtualDub.Close();");
}

} // namespace

void VDwrite(TextFile& out, const Tjobsrec& head, const std::string& workdir, const std::string& appdir) {
    // Read and patched first: a missing template or a working folder that is too long throws while
    // the output is still empty.
    const CodecSettingsTexts settings = PrepareCodecSettings(appdir, workdir, head.bitrate);
    const bool convert = head.convertfps == 1;
    // Only convertfps 1 builds the rate line; for any other value both passes get a null pointer.
    const std::string rate_line = convert ? TargetFrameRateLine(head.fps) : std::string();
    // Checked before escaping and before the first line, so a path with a quote raises while the
    // output is still empty.
    RequireScriptSafe(head.infile, "File name");
    RequireScriptSafe(workdir, "Working folder");
    const std::string input = EscapePath(head.infile);
    const std::string folder = EscapePath(workdir);

    // The audio block opens the job's own input file, while the passes open input.avs in the
    // working folder.
    out.writeln("VirtualDub.Open(\"" + input + "\",\"\",0);");
    out.writeln("VirtualDub.audio.SetSource(1);");
    out.writeln("VirtualDub.audio.SetMode(1);");
    out.writeln("VirtualDub.audio.SetInterleave(1,500,1,0,0);");
    out.writeln("VirtualDub.audio.SetClipMode(1,1);");
    out.writeln("VirtualDub.audio.SetConversion(0,0,0,0,0);");
    out.writeln("VirtualDub.audio.SetVolume();");
    out.writeln("VirtualDub.audio.SetCompression();");
    out.writeln("VirtualDub.audio.EnableFilterGraph(0);");
    out.writeln("VirtualDub.audio.filters.Clear();");
    out.writeln("VirtualDub.project.ClearTextInfo();");
    out.writeln("VirtualDub.SaveWAV(\"" + folder + "input.wav\");");
    out.writeln("VirtualDub.Close();");
    out.writeln("");
    // These // lines are written into the script as its own comments.
    out.writeln("// running first pass");
    out.writeln("");
    WritePass(out, true, folder, convert ? &rate_line : nullptr, settings.pass1);
    out.writeln("// running second pass");
    WritePass(out, false, folder, convert ? &rate_line : nullptr, settings.pass2);
}
