/*
 * Muxes already encoded XviD packets and raw 16-bit PCM into an AVI. The constructor declares
 * stream 0 as video and, only when audio has channels, stream 1 as audio; then it opens the file
 * and writes the header. write_video and write_audio reuse one packet, handing it to the
 * interleaving muxer. finish() writes the trailer and closes the file. count_video_frames reads a
 * file back and counts its video packets.
 */
#include "tools/videotool/avi_writer.h"

#include <cstring>

namespace videotool {

AviWriter::AviWriter(const std::string& path, int width, int height, AVRational frame_rate, AviAudio audio)
    : path_(path), output_(media::create_output(path, "avi")), frame_rate_(frame_rate), audio_channels_(audio.channels) {
    AVStream* video = avformat_new_stream(output_.get(), nullptr);
    if (video == nullptr) throw media::MediaError("out of memory");
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_MPEG4;
    video->codecpar->codec_tag = MKTAG('X', 'V', 'I', 'D');
    video->codecpar->width = width;
    video->codecpar->height = height;
    video->codecpar->format = AV_PIX_FMT_YUV420P;
    // One tick per frame: a frame rate of 25/1 gives a time base of 1/25, and packet timestamps
    // are frame numbers.
    video->time_base = av_inv_q(frame_rate);
    video->avg_frame_rate = frame_rate;
    video->r_frame_rate = frame_rate;

    if (audio.channels > 0) {
        AVStream* sound = avformat_new_stream(output_.get(), nullptr);
        if (sound == nullptr) throw media::MediaError("out of memory");
        sound->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        sound->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        sound->codecpar->sample_rate = audio.sample_rate;
        av_channel_layout_default(&sound->codecpar->ch_layout, audio.channels);
        sound->codecpar->bits_per_coded_sample = 16;
        // Two bytes per sample per channel: stereo at 48000 Hz gives a block of 4 and 1536000 bits
        // per second.
        sound->codecpar->block_align = 2 * audio.channels;
        sound->codecpar->bit_rate = static_cast<std::int64_t>(audio.sample_rate) * audio.channels * 16;
        sound->time_base = AVRational{1, audio.sample_rate};
    }

    // Every stream must be declared before the header is written.
    media::open_output(*output_, path);
    media::check(avformat_write_header(output_.get(), nullptr), "cannot write " + path);
    packet_ = media::make_packet();
}

void AviWriter::write_video(const EncodedPacket& packet) {
    media::check(av_new_packet(packet_.get(), static_cast<int>(packet.data.size())), "out of memory");
    std::memcpy(packet_->data, packet.data.data(), packet.data.size());
    packet_->stream_index = 0;
    packet_->flags = packet.key ? AV_PKT_FLAG_KEY : 0;
    packet_->dts = packet.dts;
    packet_->pts = packet.pts;
    packet_->duration = 1;
    // avformat_write_header may change the stream's time base, so frame-number timestamps are
    // rescaled to it.
    av_packet_rescale_ts(packet_.get(), av_inv_q(frame_rate_), output_->streams[0]->time_base);
    media::check(av_interleaved_write_frame(output_.get(), packet_.get()), "cannot write " + path_);
}

void AviWriter::write_audio(const std::vector<std::int16_t>& samples) {
    if (audio_channels_ == 0 || samples.empty()) return;
    const std::size_t bytes = samples.size() * sizeof(std::int16_t);
    media::check(av_new_packet(packet_.get(), static_cast<int>(bytes)), "out of memory");
    std::memcpy(packet_->data, samples.data(), bytes);
    const AVStream* sound = output_->streams[1];
    const std::int64_t count = static_cast<std::int64_t>(samples.size()) / audio_channels_;
    packet_->stream_index = 1;
    packet_->flags = AV_PKT_FLAG_KEY;
    // Timestamps count the sample frames written so far, so each piece follows the last: after two
    // pieces of 1024 frames the next starts at 2048.
    packet_->pts = packet_->dts = audio_samples_;
    packet_->duration = count;
    av_packet_rescale_ts(packet_.get(), AVRational{1, sound->codecpar->sample_rate}, sound->time_base);
    audio_samples_ += count;
    media::check(av_interleaved_write_frame(output_.get(), packet_.get()), "cannot write " + path_);
}

void AviWriter::finish() {
    media::check(av_write_trailer(output_.get()), "cannot write " + path_);
    // avio_closep closes the file and clears pb.
    media::check(avio_closep(&output_->pb), "cannot write " + path_);
}

std::int64_t count_video_frames(const std::string& path) {
    media::InputFormatPtr file = media::open_local(path);
    const int video = av_find_best_stream(file.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return 0;
    for (unsigned i = 0; i < file->nb_streams; ++i)
        if (static_cast<int>(i) != video) file->streams[i]->discard = AVDISCARD_ALL;
    media::PacketPtr packet = media::make_packet();
    std::int64_t frames = 0;
    // Other streams are discarded, and each video packet counts as one frame.
    while (av_read_frame(file.get(), packet.get()) >= 0) {
        if (packet->stream_index == video) ++frames;
        av_packet_unref(packet.get());
    }
    return frames;
}

} // namespace videotool
