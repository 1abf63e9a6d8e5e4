/*
 * Decodes one audio stream on demand. read() asks the decoder for a frame, and only when the
 * decoder answers EAGAIN does feed_decoder() demux the next packet of that stream; at end of file
 * it flushes the decoder. Each decoded frame goes through convert(), where a resampler built from
 * the first frame produces interleaved 16-bit samples at the rate and layout fixed in the
 * constructor. Once the decoder reports EOF, read() drains what the resampler holds. A file
 * without a usable audio stream leaves decoder_ empty, so read() returns false at once.
 */
#include "tools/videotool/audio_reader.h"

#include <cstring>

namespace videotool {

AudioReader::AudioReader(const std::string& path) : input_(media::open_input(path)) {
    const AVCodec* codec = nullptr;
    // A negative index or no decoder for the stream is not an error: stream_index_ -1 and an empty
    // decoder_ make has_audio() false.
    stream_index_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_index_ < 0 || codec == nullptr) {
        stream_index_ = -1;
        return;
    }
    // Skipping the other streams in the demuxer is what keeps extraction cheap: no video
    // packet is ever handed to a decoder.
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_index_) input_->streams[i]->discard = AVDISCARD_ALL;
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) throw media::MediaError("out of memory");
    media::check(avcodec_parameters_to_context(decoder_.get(), input_->streams[stream_index_]->codecpar),
                 "cannot decode the audio of " + path);
    media::check(avcodec_open2(decoder_.get(), codec, nullptr), "cannot decode the audio of " + path);
    rate_ = decoder_->sample_rate;
    if (rate_ <= 0 || decoder_->ch_layout.nb_channels <= 0) throw media::MediaError("the audio of " + path + " has no format");
    // An unspecified order carries only a count; the default layout for that count gives the
    // resampler a layout it can map.
    if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout_, decoder_->ch_layout.nb_channels);
    else
        media::check(av_channel_layout_copy(&layout_, &decoder_->ch_layout), "cannot read the audio layout");
    packet_ = media::make_packet();
    frame_ = media::make_frame();
    converted_ = media::make_frame();
}

int AudioReader::sample_rate() const { return rate_; }
int AudioReader::channels() const { return layout_.nb_channels; }

double AudioReader::video_duration() const {
    const int video = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        const AVStream* stream = input_->streams[video];
        // The stream's duration is in its own time base; the container's fallback is in
        // AV_TIME_BASE units.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) return stream->duration * av_q2d(stream->time_base);
    }
    if (input_->duration != AV_NOPTS_VALUE && input_->duration > 0) return input_->duration / static_cast<double>(AV_TIME_BASE);
    return 0;
}

std::int64_t AudioReader::declared_frames() const {
    if (!decoder_) return 0;
    const AVStream* stream = input_->streams[stream_index_];
    // Example: a duration of 90000 in a 1/90000 time base at 48000 Hz gives 48000 sample frames.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate_});
    if (input_->duration != AV_NOPTS_VALUE && input_->duration > 0)
        return av_rescale_q(input_->duration, AV_TIME_BASE_Q, AVRational{1, rate_});
    return 0;
}

bool AudioReader::feed_decoder() {
    if (drained_) return false;
    for (;;) {
        const int read = av_read_frame(input_.get(), packet_.get());
        // At end of file a null packet puts the decoder into draining mode. drained_ makes it sent
        // once, and true lets read() collect the frames still buffered.
        if (read == AVERROR_EOF) {
            drained_ = true;
            media::check(avcodec_send_packet(decoder_.get(), nullptr), "cannot decode the audio");
            return true;
        }
        media::check(read, "cannot read the audio");
        if (packet_->stream_index != stream_index_) {
            av_packet_unref(packet_.get());
            continue;
        }
        const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent == AVERROR_INVALIDDATA) continue; // a damaged packet is a moment of silence, not a failure
        media::check(sent, "cannot decode the audio");
        return true;
    }
}

void AudioReader::convert(std::vector<std::int16_t>& samples) {
    // Frames keep the stream's first rate and layout even if the stream changes them midway,
    // because a WAV file has only one format.
    av_frame_unref(converted_.get());
    converted_->format = AV_SAMPLE_FMT_S16;
    converted_->sample_rate = rate_;
    media::check(av_channel_layout_copy(&converted_->ch_layout, &layout_), "cannot convert the audio");
    // The frame's unspecified layout is replaced by the default for its channel count, as the
    // resampler needs an ordered layout.
    if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int count = frame_->ch_layout.nb_channels;
        av_channel_layout_uninit(&frame_->ch_layout);
        av_channel_layout_default(&frame_->ch_layout, count);
    }
    // The resampler is created lazily from the first frame's format, rate and layout. A later
    // frame that differs makes swr_convert_frame return AVERROR_INPUT_CHANGED. The resampler is
    // then reconfigured from that frame, and the conversion is retried once into a freshly
    // prepared output frame.
    if (!resampler_) {
        SwrContext* raw = nullptr;
        media::check(swr_alloc_set_opts2(&raw, &layout_, AV_SAMPLE_FMT_S16, rate_, &frame_->ch_layout,
                                         static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr),
                     "cannot convert the audio");
        resampler_.reset(raw);
    }
    int done = swr_convert_frame(resampler_.get(), converted_.get(), frame_.get());
    if (done == AVERROR_INPUT_CHANGED) {
        media::check(swr_config_frame(resampler_.get(), converted_.get(), frame_.get()), "cannot convert the audio");
        av_frame_unref(converted_.get());
        converted_->format = AV_SAMPLE_FMT_S16;
        converted_->sample_rate = rate_;
        media::check(av_channel_layout_copy(&converted_->ch_layout, &layout_), "cannot convert the audio");
        done = swr_convert_frame(resampler_.get(), converted_.get(), frame_.get());
    }
    media::check(done, "cannot convert the audio");
    // S16 is interleaved, so everything lies in data[0]; 1024 stereo frames make 2048 values.
    const std::size_t count = static_cast<std::size_t>(converted_->nb_samples) * layout_.nb_channels;
    samples.resize(count);
    if (count > 0) std::memcpy(samples.data(), converted_->data[0], count * sizeof(std::int16_t));
}

bool AudioReader::read(std::vector<std::int16_t>& samples) {
    samples.clear();
    if (!decoder_) return false;
    for (;;) {
        const int got = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (got == 0) {
            convert(samples);
            av_frame_unref(frame_.get());
            // A conversion that yields nothing, as the resampler may hold samples back, continues
            // the loop. A true return therefore always comes with a non-empty piece.
            if (!samples.empty()) return true;
            continue;
        }
        if (got == AVERROR_EOF) {
            // What the resampler still holds back.
            if (!resampler_) return false;
            av_frame_unref(converted_.get());
            converted_->format = AV_SAMPLE_FMT_S16;
            converted_->sample_rate = rate_;
            media::check(av_channel_layout_copy(&converted_->ch_layout, &layout_), "cannot convert the audio");
            // Passing no input flushes up to 4096 sample frames per call. Later reads see EOF
            // again and flush on until swr_convert returns 0.
            converted_->nb_samples = 4096;
            media::check(av_frame_get_buffer(converted_.get(), 0), "cannot convert the audio");
            const int left = swr_convert(resampler_.get(), converted_->data, 4096, nullptr, 0);
            media::check(left, "cannot convert the audio");
            if (left <= 0) return false;
            samples.assign(reinterpret_cast<const std::int16_t*>(converted_->data[0]),
                           reinterpret_cast<const std::int16_t*>(converted_->data[0]) + left * layout_.nb_channels);
            return true;
        }
        // EAGAIN means the decoder wants input; any other negative code throws.
        if (got != AVERROR(EAGAIN)) media::check(got, "cannot decode the audio");
        if (!feed_decoder()) return false;
    }
}

} // namespace videotool
