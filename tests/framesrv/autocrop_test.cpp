// autocrop on the borders real sources have: clean, ringing after compression, noisy, fading in
// from black, and pictures that are dark where they meet the border. Clips are made here with
// ffmpeg and cropped through the real plugin, with the arguments the converter writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/framesrv/clip.h"
#include "tools/framesrv/source.h"
#include "tools/plugins/crop_rect.h"

namespace {

namespace fs = std::filesystem;
using plugins::CropRect;

const std::string plugin_dir = PLUGIN_DIR;

// One line's level from a row of pixels, judged whole.
int level_of(const std::vector<std::uint8_t>& row) {
    std::vector<std::uint8_t> row_level(1, 0), column_level(row.size(), 0);
    plugins::raise_line_levels(row.data(), static_cast<std::ptrdiff_t>(row.size()),
                               CropRect{0, 0, static_cast<int>(row.size()), 1}, row_level, column_level);
    return row_level[0];
}

// 720 pixels of `base`, with `count` pixels of `value` spread along the line.
std::vector<std::uint8_t> line(std::uint8_t base, int count = 0, std::uint8_t value = 235) {
    std::vector<std::uint8_t> row(720, base);
    for (int i = 0; i < count; ++i) row[static_cast<std::size_t>(i) * 720 / count] = value;
    return row;
}

TEST(LineLevel, FewBrightPixelsDoNotMakeALineBright) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> row;
        bool bright;
    } cases[] = {
        {"black border", line(16), false},
        {"border with a few noise or ringing pixels", line(16, 18), false},
        {"border with ringing on 4 % of it", line(16, 28, 60), false},
        {"dark picture with lights on 6 % of it, its mean below the threshold", line(17, 43), true},
        {"grey picture", line(40), true},
        {"half black, half bright", [] {
             std::vector<std::uint8_t> r(720, 16);
             std::fill(r.begin() + 360, r.end(), 200);
             return r;
         }(),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(level_of(c.row) > 34, c.bright) << c.what << ": " << level_of(c.row);
}

class Autocrop : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/autocrop_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string path(const std::string& name) { return dir_ + "/" + name; }

    // The converter's crop line on the file, as the clip it gives.
    static framesrv::ClipPtr cropped(const std::string& file) {
        const std::string script = path("crop.avs");
        std::ofstream(script, std::ios::binary)
            << "LoadPlugin(\"" + plugin_dir + "/autocrop.dll\")\r\n"
               "movie = DirectShowSource(\"" + file + "\")\r\n"
               "autocrop(movie,mode=0,wmultof=4,hmultof=4,samples=10,aspect=0,threshold=34,"
               "samplestartframe=0,leftadd=0,rightadd=0,topadd=0,bottomadd=0)\r\n";
        return framesrv::open_script(script);
    }

    static inline std::string dir_;
};

// Whether `crop`'s frame n is the part of `source`'s frame n at `rect`.
bool shows(framesrv::Clip& crop, framesrv::Clip& source, std::int64_t n, const CropRect& rect) {
    media::FramePtr part = crop.get_frame(n);
    media::FramePtr whole = source.get_frame(n);
    if (part->width != rect.width || part->height != rect.height) return false;
    for (int y = 0; y < rect.height; ++y)
        if (std::memcmp(part->data[0] + y * part->linesize[0],
                        whole->data[0] + (y + rect.top) * whole->linesize[0] + rect.left, rect.width) != 0)
            return false;
    return true;
}

TEST_F(Autocrop, CropsExactlyOnTheBorder) {
    // A picture with detail up to its edges: compression rings where a border's edge falls
    // inside a macroblock (86 and 490 are not multiples of 16).
    const std::string picture = "testsrc=s=720x404:r=25:d=2,noise=alls=30:allf=t";
    const std::string letterbox = "pad=720:576:0:86";
    const CropRect wide{0, 86, 720, 404};
    // Border luma 16 with a deviation of 4 (and a few pixels far above the threshold).
    const std::string vhs_noise = "geq=lum='lum(X\\,Y)+4*sqrt(-2*log(random(0)+1e-9))*cos(2*PI*random(1))'"
                                  ":cb='cb(X\\,Y)':cr='cr(X\\,Y)'";
    // Night: a dark street with lit windows on a fifteenth of the picture's top and bottom four
    // lines, out to its left and right edges. The mean of those lines stays below the
    // threshold, and no column is bright.
    const std::string night = "testsrc2=s=720x404:r=25:d=2,lutyuv=y=16+val/64,"
                              "drawgrid=x=-1:y=200:w=30:h=1000:t=2:c=white,drawbox=y=4:w=iw:h=396:c=0x0c0c0c:t=fill";
    const struct {
        const char* name;
        std::string make;
        CropRect expected;
    } cases[] = {
        {"clean.mpg", "-vf " + letterbox + " -c:v mpeg2video -b:v 6M -f vob", wide},
        {"ringing_mpeg2_800k.mpg", "-vf " + letterbox + " -c:v mpeg2video -b:v 800k -f vob", wide},
        {"ringing_mpeg4_800k.avi", "-vf " + letterbox + " -c:v mpeg4 -b:v 800k", wide},
        {"ringing_mpeg4_6M.avi", "-vf " + letterbox + " -c:v mpeg4 -b:v 6M", wide},
        {"pillarbox.avi", "-vf scale=600:404,pad=720:404:60:0 -c:v mpeg4 -b:v 800k", CropRect{60, 0, 600, 404}},
        {"noisy_border.mpg", "-vf " + letterbox + "," + vhs_noise + " -c:v mpeg2video -q:v 2 -f vob", wide},
        {"fade_in.avi", "-vf fade=in:st=0:d=1.2," + letterbox + " -c:v mpeg4 -b:v 800k", wide},
        {"dark_corner.mpg",
         "-vf drawbox=x=0:y=0:w=500:h=60:c=black:t=fill,drawbox=x=400:y=350:w=320:h=54:c=black:t=fill," + letterbox +
             " -c:v mpeg2video -b:v 6M -f vob",
         wide},
    };
    for (const auto& c : cases) {
        const std::string file = path(c.name);
        const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i " + picture + " " + c.make + " " + file;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        framesrv::ClipPtr crop = cropped(file);
        framesrv::ClipPtr source = framesrv::open_source(file);
        EXPECT_EQ(crop->info().width, c.expected.width) << c.name;
        EXPECT_EQ(crop->info().height, c.expected.height) << c.name;
        EXPECT_TRUE(shows(*crop, *source, 40, c.expected)) << c.name;
    }
    // The night scene is a picture of its own.
    const std::string file = path("night.mpg");
    const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i " + night + " -vf " + letterbox +
                                " -c:v mpeg2video -b:v 6M -f vob " + file;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    framesrv::ClipPtr crop = cropped(file);
    EXPECT_EQ(crop->info().height, 404);
    EXPECT_TRUE(shows(*crop, *framesrv::open_source(file), 40, wide));
}

} // namespace
