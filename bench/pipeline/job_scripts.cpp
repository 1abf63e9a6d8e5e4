// Writes a job's two scripts exactly as the converter does, so the benchmark runs the tools on
// what a real job would give them.
// Usage: job_scripts <appdir> <infile> <outfile> <bitrate> <width> [<fixed height>]
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/textfile.h"
#include "scripts/avs.h"
#include "scripts/vdscript.h"

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: job_scripts <appdir> <infile> <outfile> <bitrate> <width> [<fixed height>]\n");
        return 2;
    }
    Tjobsrec job;
    job.infile = argv[2];
    job.outfile = argv[3];
    job.bitrate = static_cast<std::uint16_t>(std::stoi(argv[4]));
    job.width = argv[5];
    job.heightfixed = argc == 7 ? 1 : 0;
    job.height = argc == 7 ? argv[6] : "240";
    job.nrqualmode = 1;
    job.nrbitrate = "64000";
    job.nrquality = "0.2";
    job.fps = "25";
    const std::string appdir = argv[1];
    const std::string workdir = std::filesystem::path(job.outfile).parent_path().string() + "/rdvo/";
    try {
        std::filesystem::create_directories(workdir);
        TextFile vd(workdir + "vdscript.vcf");
        VDwrite(vd, job, workdir, appdir);
        vd.close();
        TextFile avs(workdir + "input.avs");
        AVSwrite(avs, job, appdir);
        avs.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "job_scripts: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", workdir.c_str());
    return 0;
}
