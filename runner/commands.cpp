/*
 * Derives a job's folders and the command lines of the video tool, audio encoder and multiplexer.
 * Each tool has two forms: a quoted text and an argument vector with the same words in the same
 * order, so the audio options follow the same quality-or-bitrate choice in both.
 */
#include "runner/commands.h"

std::string output_folder(const std::string& outfile) {
    // "/out/movie.mp4": slash at 4 gives "/out". "/movie.mp4": slash at 0 gives "/". "movie.mp4":
    // no slash gives "".
    const auto slash = outfile.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return outfile.substr(0, slash);
}

std::string working_folder(const std::string& outdir) {
    // No separator handling: "/out" gives "/out/rdvo/" and "" gives "/rdvo/".
    return outdir + "/rdvo/";
}

std::string video_tool_params(const std::string& workdir) {
    return "/s \"" + workdir + "vdscript.vcf\" /x";
}

std::string audio_options(const Tjobsrec& job) {
    // A non-zero nrqualmode selects quality mode, and nr2pass is then ignored. Example: quality
    // "0.5" gives " -q 0.5 ".
    if (job.nrqualmode != 0) return " -q " + job.nrquality + " ";
    std::string options = " -br " + job.nrbitrate + " ";
    // The padding gives doubled spaces, such as " -br 128000  -2pass ". This is harmless where the
    // text is split on whitespace.
    if (job.nr2pass) options += " -2pass ";
    return options;
}

std::string audio_encoder_params(const Tjobsrec& job, const std::string& workdir) {
    return audio_options(job) + " -if \"" + workdir + "input.wav\" -of \"" + workdir + "output_aac.mp4\"";
}

std::string multiplexer_params(const Tjobsrec& job, const std::string& workdir) {
    return "-add \"" + workdir + "input.avi#video\" -add \"" + workdir + "output_aac.mp4\" \"" + job.outfile + "\"";
}

std::vector<std::string> video_tool_args(const std::string& exe, const std::string& workdir) {
    return {exe, "/s", workdir + "vdscript.vcf", "/x"};
}

std::vector<std::string> audio_encoder_args(const std::string& exe, const Tjobsrec& job, const std::string& workdir) {
    std::vector<std::string> args{exe};
    if (job.nrqualmode != 0) {
        args.insert(args.end(), {"-q", job.nrquality});
    } else {
        args.insert(args.end(), {"-br", job.nrbitrate});
        if (job.nr2pass) args.emplace_back("-2pass");
    }
    // The input and output files come last in both modes, matching the order of
    // audio_encoder_params.
    args.insert(args.end(), {"-if", workdir + "input.wav", "-of", workdir + "output_aac.mp4"});
    return args;
}

std::vector<std::string> multiplexer_args(const std::string& exe, const Tjobsrec& job, const std::string& workdir) {
    // The "#video" suffix stays attached to the path as one argument, just as in the quoted text.
    return {exe, "-add", workdir + "input.avi#video", "-add", workdir + "output_aac.mp4", job.outfile};
}
