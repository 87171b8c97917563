#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/AudioSink.h"
#include "platform/AudioSource.h"
#include "platform/CaptureError.h"
#include "platform/CaptureStream.h"
#include "platform/InputMonitor.h"
#include "platform/Keychain.h"
#include "platform/LibraryLoader.h"
#include "platform/NoiseSuppressor.h"
#include "platform/SpeechRecognizer.h"
#include "platform/linux/SystemCursor.h"

namespace kivo {
namespace {

// Each case runs in a process of its own (a library, once loaded or failed,
// stays so for the process), without the library it needs: the caller gets
// its own typed error saying which library is missing, or goes on without
// it where it can, and nothing crashes. The process prints the error and
// exits 0 when the outcome is the expected one.
struct MissingCase {
    const char* name;
    const char* library;
    std::function<std::string()> run;  // the error seen, or "" when it went on without
    std::string expected;              // the sentence's start; "" when it goes on without
};

void runWithout(const MissingCase& c) {
    setenv("KIVO_MISSING_LIBRARIES", c.library, 1);
    std::string seen;
    try {
        seen = c.run();
    } catch (const std::exception& e) {
        std::cerr << "unexpected error: " << e.what() << std::endl;
        std::_Exit(2);
    }
    std::cerr << "seen: " << seen << std::endl;
    const bool expectedSeen = c.expected.empty() ? seen.empty() : seen.rfind(c.expected, 0) == 0;
    const bool named = c.expected.empty() || seen.find(c.library) != std::string::npos;
    std::_Exit(expectedSeen && named ? 0 : 1);
}

template <class Error>
std::string errorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

std::string screenCaptureError() {
    return errorOf<CaptureError>([] {
        CaptureConfiguration configuration;
        configuration.width = 64;
        configuration.height = 64;
        CaptureStream::create()->start(ContentFilter{}, configuration, {}, {});
    });
}

TEST(MissingLibraries, EachCallerSaysWhichLibraryIsMissing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<MissingCase> cases = {
        {"microphone", "libpulse.so.0",
         [] {
             return errorOf<CaptureError>([] {
                 SoundServer::microphone("")->start({48000, 1}, [](const AudioBuffer&) {});
             });
         },
         "The sound library couldn't be loaded: "},
        {"microphone list", "libpulse.so.0",
         [] { return SoundServer::microphones().empty() ? std::string() : std::string("devices listed"); }, ""},
        {"preview sound", "libpulse-simple.so.0",
         [] { return makeAudioSink() ? std::string("a sink") : std::string(); }, ""},
        {"speech", "libpocketsphinx.so.3",
         [] {
             const std::vector<float> silence(16000, 0.0f);
             return errorOf<SpeechError>([&] { makeSpeechRecognizer()->recognize(silence); });
         },
         "The speech recognition libraries couldn't be loaded: "},
        {"noise suppression", "libspeexdsp.so.1",
         [] { return errorOf<LibraryMissing>([] { NoiseSuppressor::make(48000); }); },
         "The noise suppression library couldn't be loaded: "},
        {"screen capture without Composite", "libxcb-composite.so.0", screenCaptureError,
         "The screen capture libraries couldn't be loaded: "},
        {"screen capture without Damage", "libxcb-damage.so.0", screenCaptureError,
         "The screen capture libraries couldn't be loaded: "},
        {"screen capture without XFixes", "libXfixes.so.3", screenCaptureError,
         "The screen capture libraries couldn't be loaded: "},
        {"clicks and keys", "libXi.so.6",
         [] { return errorOf<CaptureError>([] { InputMonitor::create()->start([](const InputEvent&) {}); }); },
         "The screen capture libraries couldn't be loaded: "},
        // The editor's pointer is then our own drawn arrow.
        {"cursor theme", "libXcursor.so.1",
         [] { return SystemCursor::load("left_ptr", 24) ? std::string("a theme's arrow") : std::string(); }, ""},
        {"keyring", "libsecret-1.so.0",
         [] { return errorOf<SecretStoreError>([] { Keychain::secretService()->read("kivo.test", "nobody"); }); },
         "The keyring library couldn't be loaded: "},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(runWithout(c), testing::ExitedWithCode(0), "seen: ");
    }
}

}  // namespace
}  // namespace kivo
