/*
 * Lets media code call FFmpeg under its usual function names while the libraries are opened by the
 * program itself and not by the linker. One macro list drives it all: it's expanded once into an
 * enum of positions, once into the names handed to the loader, and once into functions that bear
 * FFmpeg's names. A call from media code enters one of those functions, which goes through the one
 * shared loader to the real function. Since the three expansions read the same list, a line added,
 * moved or removed there changes them together, and nothing else needs renumbering.
 */
#include "platform/media/MediaLibraries.h"

#include "platform/media/Ffmpeg.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

// Every FFmpeg function the media classes call: return type, name, parameters
// and the arguments passed on. A call of one missing here fails to link
// ("undefined reference to av_..."): add its line. The compiler checks each
// line against FFmpeg's own declaration.
#define KIVO_FFMPEG_FUNCTIONS(F)                                                                                      \
    F(AVBufferRef*, av_buffer_create, (uint8_t * a, size_t b, void (*c)(void*, uint8_t*), void* d, int e),            \
      (a, b, c, d, e))                                                                                                \
    F(void, av_buffer_unref, (AVBufferRef * *a), (a))                                                                 \
    F(int, av_buffersink_get_frame, (AVFilterContext * a, AVFrame * b), (a, b))                                       \
    F(int, av_buffersrc_add_frame_flags, (AVFilterContext * a, AVFrame * b, int c), (a, b, c))                        \
    F(void, av_channel_layout_default, (AVChannelLayout * a, int b), (a, b))                                          \
    F(AVCodecID, av_codec_get_id, (const AVCodecTag* const* a, unsigned int b), (a, b))                               \
    F(AVRational, av_d2q, (double a, int b), (a, b))                                                                  \
    F(int, av_dict_copy, (AVDictionary * *a, const AVDictionary* b, int c), (a, b, c))                                \
    F(void, av_dict_free, (AVDictionary * *a), (a))                                                                   \
    F(AVDictionaryEntry*, av_dict_get, (const AVDictionary* a, const char* b, const AVDictionaryEntry* c, int d),     \
      (a, b, c, d))                                                                                                   \
    F(int, av_dict_set, (AVDictionary * *a, const char* b, const char* c, int d), (a, b, c, d))                       \
    F(int, av_dict_set_int, (AVDictionary * *a, const char* b, int64_t c, int d), (a, b, c, d))                       \
    F(double, av_display_rotation_get, (const int32_t* a), (a))                                                       \
    F(void, av_display_rotation_set, (int32_t * a, double b), (a, b))                                                 \
    F(AVFrame*, av_frame_alloc, (), ())                                                                               \
    F(void, av_frame_free, (AVFrame * *a), (a))                                                                       \
    F(int, av_frame_get_buffer, (AVFrame * a, int b), (a, b))                                                         \
    F(int, av_frame_is_writable, (AVFrame * a), (a))                                                                  \
    F(void, av_frame_move_ref, (AVFrame * a, AVFrame * b), (a, b))                                                    \
    F(int, av_frame_ref, (AVFrame * a, const AVFrame* b), (a, b))                                                     \
    F(void, av_frame_unref, (AVFrame * a), (a))                                                                       \
    F(int, av_image_get_buffer_size, (AVPixelFormat a, int b, int c, int d), (a, b, c, d))                            \
    F(int, av_index_search_timestamp, (AVStream * a, int64_t b, int c), (a, b, c))                                    \
    F(unsigned int, av_int_list_length_for_size, (unsigned int a, const void* b, uint64_t c), (a, b, c))              \
    F(int, av_interleaved_write_frame, (AVFormatContext * a, AVPacket * b), (a, b))                                   \
    F(void, av_log_set_level, (int a), (a))                                                                           \
    F(int, av_opt_set_bin, (void* a, const char* b, const uint8_t* c, int d, int e), (a, b, c, d, e))                 \
    F(AVPacket*, av_packet_alloc, (), ())                                                                             \
    F(void, av_packet_free, (AVPacket * *a), (a))                                                                     \
    F(void, av_packet_move_ref, (AVPacket * a, AVPacket * b), (a, b))                                                 \
    F(void, av_packet_rescale_ts, (AVPacket * a, AVRational b, AVRational c), (a, b, c))                              \
    F(void, av_packet_unref, (AVPacket * a), (a))                                                                     \
    F(const AVPixFmtDescriptor*, av_pix_fmt_desc_get, (AVPixelFormat a), (a))                                         \
    F(int, av_read_frame, (AVFormatContext * a, AVPacket * b), (a, b))                                                \
    F(int64_t, av_rescale_q, (int64_t a, AVRational b, AVRational c), (a, b, c))                                      \
    F(int64_t, av_rescale_q_rnd, (int64_t a, AVRational b, AVRational c, AVRounding d), (a, b, c, d))                 \
    F(int, av_seek_frame, (AVFormatContext * a, int b, int64_t c, int d), (a, b, c, d))                               \
    F(char*, av_strdup, (const char* a), (a))                                                                         \
    F(uint8_t*, av_stream_get_side_data, (const AVStream* a, AVPacketSideDataType b, size_t* c), (a, b, c))           \
    F(uint8_t*, av_stream_new_side_data, (AVStream * a, AVPacketSideDataType b, size_t c), (a, b, c))                 \
    F(int, av_strerror, (int a, char* b, size_t c), (a, b, c))                                                        \
    F(int, av_write_frame, (AVFormatContext * a, AVPacket * b), (a, b))                                               \
    F(int, av_write_trailer, (AVFormatContext * a), (a))                                                              \
    F(AVCodecContext*, avcodec_alloc_context3, (const AVCodec* a), (a))                                               \
    F(const AVCodec*, avcodec_find_decoder, (AVCodecID a), (a))                                                       \
    F(const AVCodec*, avcodec_find_encoder_by_name, (const char* a), (a))                                             \
    F(void, avcodec_flush_buffers, (AVCodecContext * a), (a))                                                         \
    F(void, avcodec_free_context, (AVCodecContext * *a), (a))                                                         \
    F(const char*, avcodec_get_name, (AVCodecID a), (a))                                                              \
    F(int, avcodec_open2, (AVCodecContext * a, const AVCodec* b, AVDictionary** c), (a, b, c))                        \
    F(int, avcodec_parameters_copy, (AVCodecParameters * a, const AVCodecParameters* b), (a, b))                      \
    F(int, avcodec_parameters_from_context, (AVCodecParameters * a, const AVCodecContext* b), (a, b))                 \
    F(int, avcodec_parameters_to_context, (AVCodecContext * a, const AVCodecParameters* b), (a, b))                   \
    F(int, avcodec_receive_frame, (AVCodecContext * a, AVFrame * b), (a, b))                                          \
    F(int, avcodec_receive_packet, (AVCodecContext * a, AVPacket * b), (a, b))                                        \
    F(int, avcodec_send_frame, (AVCodecContext * a, const AVFrame* b), (a, b))                                        \
    F(int, avcodec_send_packet, (AVCodecContext * a, const AVPacket* b), (a, b))                                      \
    F(const AVFilter*, avfilter_get_by_name, (const char* a), (a))                                                    \
    F(AVFilterGraph*, avfilter_graph_alloc, (), ())                                                                   \
    F(int, avfilter_graph_config, (AVFilterGraph * a, void* b), (a, b))                                               \
    F(int, avfilter_graph_create_filter,                                                                              \
      (AVFilterContext * *a, const AVFilter* b, const char* c, const char* d, void* e, AVFilterGraph* f),             \
      (a, b, c, d, e, f))                                                                                             \
    F(void, avfilter_graph_free, (AVFilterGraph * *a), (a))                                                           \
    F(int, avfilter_graph_parse_ptr,                                                                                  \
      (AVFilterGraph * a, const char* b, AVFilterInOut** c, AVFilterInOut** d, void* e), (a, b, c, d, e))             \
    F(AVFilterInOut*, avfilter_inout_alloc, (), ())                                                                   \
    F(void, avfilter_inout_free, (AVFilterInOut * *a), (a))                                                           \
    F(int, avformat_alloc_output_context2,                                                                            \
      (AVFormatContext * *a, const AVOutputFormat* b, const char* c, const char* d), (a, b, c, d))                    \
    F(void, avformat_close_input, (AVFormatContext * *a), (a))                                                        \
    F(int, avformat_find_stream_info, (AVFormatContext * a, AVDictionary * *b), (a, b))                               \
    F(void, avformat_free_context, (AVFormatContext * a), (a))                                                        \
    F(int, avformat_index_get_entries_count, (const AVStream* a), (a))                                                \
    F(const AVIndexEntry*, avformat_index_get_entry, (AVStream * a, int b), (a, b))                                   \
    F(AVStream*, avformat_new_stream, (AVFormatContext * a, const AVCodec* b), (a, b))                                \
    F(int, avformat_open_input, (AVFormatContext * *a, const char* b, const AVInputFormat* c, AVDictionary** d),      \
      (a, b, c, d))                                                                                                   \
    F(int, avformat_write_header, (AVFormatContext * a, AVDictionary * *b), (a, b))                                   \
    F(int, avio_closep, (AVIOContext * *a), (a))                                                                      \
    F(void, avio_flush, (AVIOContext * a), (a))                                                                       \
    F(int, avio_open, (AVIOContext * *a, const char* b, int c), (a, b, c))                                            \
    F(int64_t, avio_size, (AVIOContext * a), (a))                                                                     \
    F(int, swr_alloc_set_opts2,                                                                                       \
      (SwrContext * *a, AVChannelLayout * b, AVSampleFormat c, int d, AVChannelLayout* e, AVSampleFormat f, int g,    \
       int h, void* i),                                                                                               \
      (a, b, c, d, e, f, g, h, i))                                                                                    \
    F(int, swr_convert, (SwrContext * a, uint8_t * *b, int c, const uint8_t** d, int e), (a, b, c, d, e))             \
    F(void, swr_free, (SwrContext * *a), (a))                                                                         \
    F(int64_t, swr_get_delay, (SwrContext * a, int64_t b), (a, b))                                                    \
    F(int, swr_get_out_samples, (SwrContext * a, int b), (a, b))                                                      \
    F(int, swr_init, (SwrContext * a), (a))                                                                           \
    F(void, sws_freeContext, (SwsContext * a), (a))                                                                   \
    F(SwsContext*, sws_getCachedContext,                                                                              \
      (SwsContext * a, int b, int c, AVPixelFormat d, int e, int f, AVPixelFormat g, int h, SwsFilter* i,             \
       SwsFilter* j, const double* k),                                                                                \
      (a, b, c, d, e, f, g, h, i, j, k))                                                                              \
    F(const int*, sws_getCoefficients, (int a), (a))                                                                  \
    F(SwsContext*, sws_getContext,                                                                                    \
      (int a, int b, AVPixelFormat c, int d, int e, AVPixelFormat f, int g, SwsFilter* h, SwsFilter* i,               \
       const double* j),                                                                                              \
      (a, b, c, d, e, f, g, h, i, j))                                                                                 \
    F(int, sws_scale,                                                                                                 \
      (SwsContext * a, const uint8_t* const* b, const int* c, int d, int e, uint8_t* const* f, const int* g),         \
      (a, b, c, d, e, f, g))                                                                                          \
    F(int, sws_setColorspaceDetails, (SwsContext * a, const int* b, int c, const int* d, int e, int f, int g, int h), \
      (a, b, c, d, e, f, g, h))

namespace {
// One enumerator for each line of the list, in list order, from av_buffer_create to
// sws_setColorspaceDetails. The names given to the loader come from the same list, so the two
// orders agree; a position kept by hand, or a second list, could drift and pair one function's
// name with another's signature. Entries in the list have no separators, so the macro applied to
// it has to supply the comma; the one left after the last entry is allowed both in an enum and in
// a braced list.
enum FfmpegIndex { KIVO_FFMPEG_FUNCTIONS(KIVO_LIBRARY_INDEX) };
}  // namespace

namespace kivo {

namespace {

// Builds the versioned file name the dynamic loader looks up: "avcodec" with major 59 gives
// "libavcodec.so.59". The major belongs in the name because FFmpeg changes struct layouts and
// signatures between majors, and code compiled against one major's headers would misread the
// structs of another. The plain "libavcodec.so" could point at whichever major is installed, and
// often comes only with development packages. Pass the bare library name, without "lib", and never
// null, since it's turned into a std::string.
std::string soname(const char* library, int major) {
    // The conversion to std::string makes the first + a string operation; "lib" + library would
    // add two pointers, which doesn't compile. The rest of the chain then appends to that string.
    return "lib" + std::string(library) + ".so." + std::to_string(major);
}

// Handed to the loader as its last argument, to turn a failure's text into this folder's own
// exception type. Because that type derives from MediaError, a handler for MediaError also catches
// missing libraries, while one that wants to tell them apart can name MediaLibrariesMissing. The
// function must leave by throwing on every path: returning from a [[noreturn]] function is
// undefined behaviour, so don't add a branch that only logs.
[[noreturn]] void failMedia(const std::string& sentence) {
    // The constructor used here is inherited through `using MediaError::MediaError`, so a change
    // to the constructors of MediaError reaches this line. The text is passed on with nothing
    // added, so it has to read as a full message already.
    throw MediaLibrariesMissing(sentence);
}

}  // namespace

// The loader is made by the first call to get here, on whichever thread that is; other threads
// arriving meanwhile wait until it's built, as C++ guarantees for a local static, so no lock is
// needed. If building it throws, the static stays unset and the next call tries again. The majors
// are macros from the FFmpeg headers, so building against a newer FFmpeg changes the file names by
// itself. The libraries are listed by hand, though: a function from a seventh one needs its soname
// here as well as its line in the list.
LibraryLoader& MediaLibraries::ffmpeg() {
    // Never destroyed: worker threads may still call FFmpeg while the process
    // exits.
    static LibraryLoader* const libraries =
        new LibraryLoader("media libraries", "kivo.medialibs",
                          {
                              // Dependencies first, so each opens against the ones already in.
                              soname("avutil", LIBAVUTIL_VERSION_MAJOR),
                              soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
                              soname("swscale", LIBSWSCALE_VERSION_MAJOR),
                              soname("avcodec", LIBAVCODEC_VERSION_MAJOR),
                              soname("avformat", LIBAVFORMAT_VERSION_MAJOR),
                              soname("avfilter", LIBAVFILTER_VERSION_MAJOR),
                          },
                          {KIVO_FFMPEG_FUNCTIONS(KIVO_LIBRARY_NAME)}, failMedia);
    // Can't be a null reference: plain new throws when it fails, and the static is set before any
    // caller gets this far. The loader stays owned by this function, so callers may keep the
    // reference but must not delete it.
    return *libraries;
}

}  // namespace kivo

// Names the loader for the expansion below, so it has to be defined before that and undefined only
// after it, as macros are replaced where they're used. It's a call and not a stored pointer, so no
// global has to be set up before the first use. The kivo:: is needed because this stands outside
// the namespace.
#define KIVO_LIBRARY_LOADER kivo::MediaLibraries::ffmpeg()
// Defines the functions media code links to, at global scope, where FFmpeg's headers declare the
// same names. From the av_frame_ref line, for example, comes an int function taking (AVFrame* a,
// const AVFrame* b) that passes (a, b) on. A function with variable arguments, such as av_log,
// can't be added this way, because C++ can't hand a "..." on to another call. Inline helpers in
// the headers, such as av_q2d, need no line of their own, but whatever a header macro or inline
// calls does: av_opt_set_int_list, for one, expands to av_int_list_length_for_size and
// av_opt_set_bin.
KIVO_LIBRARY_FORWARDERS(KIVO_FFMPEG_FUNCTIONS)
#undef KIVO_LIBRARY_LOADER
