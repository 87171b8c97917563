/*
 * Lets the rest of the folder call the sound server's C functions by their usual names without the
 * program being linked to those libraries. One table of functions is expanded three times: into
 * indices, into the names handed to the loader, and into forwarding functions that go through that
 * loader. A call therefore passes from the forwarder to the loader's entry for that function, and
 * the first one creates the loader. The parameters and arguments of each entry stand in
 * parentheses, so that their commas don't split the macro's own arguments.
 */
#include "platform/linux/PulseAudioLibrary.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include "platform/CaptureError.h"

// Every function of the sound server's libraries this folder calls: return
// type, name, parameters and the arguments passed on. A call of one missing
// here fails to link: add its line.
#define KIVO_PULSE_FUNCTIONS(F)                                                                                      \
    F(int, pa_context_connect, (pa_context * a, const char* b, pa_context_flags_t c, const pa_spawn_api* d),         \
      (a, b, c, d))                                                                                                  \
    F(void, pa_context_disconnect, (pa_context * a), (a))                                                            \
    F(int, pa_context_errno, (const pa_context* a), (a))                                                             \
    F(pa_operation*, pa_context_get_server_info,                                                                     \
      (pa_context * a, void (*b)(pa_context*, const pa_server_info*, void*), void* c), (a, b, c))                    \
    F(pa_operation*, pa_context_get_source_info_list,                                                                \
      (pa_context * a, void (*b)(pa_context*, const pa_source_info*, int, void*), void* c), (a, b, c))               \
    F(pa_context_state_t, pa_context_get_state, (const pa_context* a), (a))                                          \
    F(pa_context*, pa_context_new, (pa_mainloop_api * a, const char* b), (a, b))                                     \
    F(void, pa_context_set_state_callback, (pa_context * a, void (*b)(pa_context*, void*), void* c), (a, b, c))      \
    F(void, pa_context_unref, (pa_context * a), (a))                                                                 \
    F(pa_operation_state_t, pa_operation_get_state, (const pa_operation* a), (a))                                    \
    F(void, pa_operation_unref, (pa_operation * a), (a))                                                             \
    F(int, pa_simple_flush, (pa_simple * a, int* b), (a, b))                                                         \
    F(void, pa_simple_free, (pa_simple * a), (a))                                                                    \
    F(pa_usec_t, pa_simple_get_latency, (pa_simple * a, int* b), (a, b))                                             \
    F(pa_simple*, pa_simple_new,                                                                                     \
      (const char* a, const char* b, pa_stream_direction_t c, const char* d, const char* e, const pa_sample_spec* f, \
       const pa_channel_map* g, const pa_buffer_attr* h, int* i),                                                    \
      (a, b, c, d, e, f, g, h, i))                                                                                   \
    F(int, pa_simple_write, (pa_simple * a, const void* b, size_t c, int* d), (a, b, c, d))                          \
    F(int, pa_stream_connect_record, (pa_stream * a, const char* b, const pa_buffer_attr* c, pa_stream_flags_t d),   \
      (a, b, c, d))                                                                                                  \
    F(int, pa_stream_disconnect, (pa_stream * a), (a))                                                               \
    F(int, pa_stream_drop, (pa_stream * a), (a))                                                                     \
    F(pa_context*, pa_stream_get_context, (const pa_stream* a), (a))                                                 \
    F(int, pa_stream_get_latency, (pa_stream * a, pa_usec_t * b, int* c), (a, b, c))                                 \
    F(pa_stream_state_t, pa_stream_get_state, (const pa_stream* a), (a))                                             \
    F(pa_stream*, pa_stream_new, (pa_context * a, const char* b, const pa_sample_spec* c, const pa_channel_map* d),  \
      (a, b, c, d))                                                                                                  \
    F(int, pa_stream_peek, (pa_stream * a, const void** b, size_t* c), (a, b, c))                                    \
    F(size_t, pa_stream_readable_size, (const pa_stream* a), (a))                                                    \
    F(void, pa_stream_set_read_callback, (pa_stream * a, void (*b)(pa_stream*, size_t, void*), void* c), (a, b, c))  \
    F(void, pa_stream_set_state_callback, (pa_stream * a, void (*b)(pa_stream*, void*), void* c), (a, b, c))         \
    F(void, pa_stream_unref, (pa_stream * a), (a))                                                                   \
    F(const char*, pa_strerror, (int a), (a))                                                                        \
    F(void, pa_threaded_mainloop_free, (pa_threaded_mainloop * a), (a))                                              \
    F(pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop * a), (a))                               \
    F(void, pa_threaded_mainloop_lock, (pa_threaded_mainloop * a), (a))                                              \
    F(pa_threaded_mainloop*, pa_threaded_mainloop_new, (), ())                                                       \
    F(void, pa_threaded_mainloop_signal, (pa_threaded_mainloop * a, int b), (a, b))                                  \
    F(int, pa_threaded_mainloop_start, (pa_threaded_mainloop * a), (a))                                              \
    F(void, pa_threaded_mainloop_stop, (pa_threaded_mainloop * a), (a))                                              \
    F(void, pa_threaded_mainloop_unlock, (pa_threaded_mainloop * a), (a))                                            \
    F(void, pa_threaded_mainloop_wait, (pa_threaded_mainloop * a), (a))                                              \
    F(size_t, pa_usec_to_bytes, (pa_usec_t a, const pa_sample_spec* b), (a, b))

namespace {
// Numbers the functions by their order in the table. The list of names given to the loader comes
// from the same table, so a function's number and its name share one position:
// `pa_context_connect` is first in both, `pa_context_disconnect` second. Adding, removing or
// moving a line keeps the two in step, whereas a separate hand-written list could pair a function
// with another one's address.
enum PulseIndex { KIVO_PULSE_FUNCTIONS(KIVO_LIBRARY_INDEX) };
}  // namespace

namespace kivo {

// Creates the loader on the first call and returns the same one afterwards. Initialisation of a
// local static is thread-safe in C++, so threads that make their first sound call at the same
// moment still share one loader. Both libraries are given to it together because the table mixes
// functions of the two, the `pa_simple_` ones belonging to the second. Failures are reported
// through `CaptureError::raise`, so callers meet the same kind of error as for other capture
// problems.
LibraryLoader& PulseAudioLibrary::loader() {
    // Never destroyed: the sound server's threads may still call in while the
    // process exits.
    static LibraryLoader* const libraries =
        new LibraryLoader("sound library", "kivo.soundlib", {"libpulse.so.0", "libpulse-simple.so.0"},
                          {KIVO_PULSE_FUNCTIONS(KIVO_LIBRARY_NAME)}, CaptureError::raise);
    // The reference may be kept for as long as the process runs, since nothing deletes the object
    // behind it.
    return *libraries;
}

}  // namespace kivo

// Names the loader that the forwarders below use. It has to be defined before they are expanded,
// and it is fully qualified because they stand outside the namespace. It is undefined afterwards
// so that the name stays free for another table.
#define KIVO_LIBRARY_LOADER kivo::PulseAudioLibrary::loader()
// Defines the forwarders at global scope, where the sound server's headers declare these
// functions, so that ordinary calls elsewhere resolve to them. The return types and parameters in
// the table must therefore agree with those headers, which are included above.
KIVO_LIBRARY_FORWARDERS(KIVO_PULSE_FUNCTIONS)
#undef KIVO_LIBRARY_LOADER
