/*
 * Writes the frame-server script line by line: the plugins, the decoded input converted to YV12,
 * an automatic crop, and then a resize to the job's width and to a height either computed from the
 * cropped picture or fixed by the job. Both paths are checked before the first line is written, so
 * a rejected path leaves nothing written.
 */
#include "scripts/avs.h"

#include "text/safe_text.h"

void AVSwrite(TextFile& out, const Tjobsrec& head, const std::string& appdir) {
    RequireScriptSafe(appdir, "Program folder");
    RequireScriptSafe(head.infile, "File name");

    out.writeln("LoadPlugin(\"" + appdir + "/utils/DGDecode.dll\")");
    out.writeln("LoadPlugin(\"" + appdir + "/utils/autocrop.dll\")");
    out.writeln("");
    out.writeln("movie = DirectShowSource(\"" + head.infile + "\")");
    out.writeln("movie = isRGB(movie) ? ConvertToYV12(movie) : movie");
    out.writeln("movie = isYUY2(movie) ? ConvertToYV12(movie) : movie");
    out.writeln("cropclip = autocrop(movie,mode=0,wmultof=4,hmultof=4,samples=10,aspect=0,threshold=34,"
                "samplestartframe=0,leftadd=0,rightadd=0,topadd=0,bottomadd=0)");
    // For example, a 720x540 crop gives a ratio of about 1.333, so a width of 640 gives a height
    // of 480.
    if (head.heightfixed == 0) {
        out.writeln("c_width = width(cropclip)");
        out.writeln("c_height = height(cropclip)");
        out.writeln("input_par = float(c_width)/float(c_height)");
        // Ratios between 5:4 and 7:5 are taken for 4:3 sources with a little cropped off.
        out.writeln("input_par = (input_par > 1.4) || (input_par < 1.25) ? input_par : (4.0/3.0)");
        // The width and the height are copied in as the job's own text.
        out.writeln("out_width = " + head.width);
        out.writeln("out_height = round(float(out_width) / input_par)");
        // The encoder works in 16-pixel macroblocks: snap the height to a multiple of 16.
        out.writeln("hmod = out_height - (floor(out_height / 16 ) * 16)");
        out.writeln("out_height = (hmod > 4) ? (out_height + (16 - hmod)) : (out_height - hmod)");
        out.writeln("new_aspect = (float(out_width) / float(out_height))");
    } else {
        out.writeln("out_width = " + head.width);
        out.writeln("out_height = " + head.height);
    }
    out.writeln("LanczosResize(cropclip,out_width,out_height)");
}
