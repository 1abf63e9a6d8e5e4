#pragma once
// The folders of a job and the parameter texts of its three tools.
#include <string>
#include <vector>

#include "jobs/job.h"

// The folder part of the output path, without a trailing '/' except for the root:
// "/out/movie.mp4" gives "/out", "/movie.mp4" gives "/", a bare name gives "".
std::string output_folder(const std::string& outfile);

// `outdir` + "/rdvo/", joined plainly ("/" gives "//rdvo/").
std::string working_folder(const std::string& outdir);

// The video tool runs the script and exits: `/s "<workdir>vdscript.vcf" /x`.
std::string video_tool_params(const std::string& workdir);

// " -q <quality> " in quality mode; " -br <bitrate> " and, for two passes, " -2pass " in
// bitrate mode.
std::string audio_options(const Tjobsrec& job);

// The audio options, then ` -if "<workdir>input.wav" -of "<workdir>output_aac.mp4"`.
std::string audio_encoder_params(const Tjobsrec& job, const std::string& workdir);

// `-add "<workdir>input.avi#video" -add "<workdir>output_aac.mp4" "<outfile>"`.
std::string multiplexer_params(const Tjobsrec& job, const std::string& workdir);

// The argument vectors the tools are started with: exactly what the parameter texts above split
// into, built directly so that no name is ever joined into a text and read back.
std::vector<std::string> video_tool_args(const std::string& exe, const std::string& workdir);
std::vector<std::string> audio_encoder_args(const std::string& exe, const Tjobsrec& job, const std::string& workdir);
std::vector<std::string> multiplexer_args(const std::string& exe, const Tjobsrec& job, const std::string& workdir);
