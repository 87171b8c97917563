#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kivo {

// Shared libraries that couldn't be opened, or lack a function we call; what()
// is the sentence for the user ("The sound library couldn't be loaded:
// libpulse.so.0: cannot open shared object file: No such file or directory.").
// Thrown where the owner of a loader gave no error type of its own.
class LibraryMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shared libraries opened when first needed rather than when the program
// starts: the dynamic loader's work on the libraries the first window doesn't
// need (and on everything they pull in) is most of a launch. The functions a
// folder calls are small forwarders (KIVO_LIBRARY_FORWARDERS) that go through
// the table a loader fills; the application starts the loads on threads of
// their own once its first window is on screen, and a call that comes
// earlier, or while a load runs, waits for it on the caller's own thread.
//
// KIVO_MISSING_LIBRARIES (file names separated by ':') makes those files
// fail to open, to see what the user sees without them.
class LibraryLoader {
public:
    // Throws the owner's typed error carrying `sentence`; must not return.
    using Fail = void (*)(const std::string& sentence);

    // `what` names the libraries to the user and in the log ("sound
    // library"); `thread` names the preloading thread. `files` are opened in
    // order (dlopen names); each of `functions` is looked up in them, in that
    // order. Nothing is opened yet. Without `fail`, LibraryMissing is thrown.
    LibraryLoader(std::string what, std::string thread, std::vector<std::string> files,
                  std::vector<std::string> functions, Fail fail = nullptr);
    ~LibraryLoader();  // waits for a load under way
    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;

    // Any thread; returns at once. Starts the load on a thread of its own
    // unless it has started already; a failure is logged here and thrown by
    // the next call of entries().
    void preload();

    // The address of each function, in the order given. Any thread except
    // the main one of a running application (it is logged there): loads on
    // the calling thread when nobody has started, otherwise waits for the
    // load under way. Throws the owner's error, and again on every later
    // call: a failed load is not retried.
    void* const* entries() {
        if (ready_.load(std::memory_order_acquire)) return addresses_.data();
        return waitForEntries();
    }

private:
    void* const* waitForEntries();
    // Opens and looks up everything; on the loading thread, without the lock.
    // `when` is for the log.
    void load(const char* when);
    [[noreturn]] void throwFailure() const;

    const std::string what_;
    const std::string thread_;
    const std::vector<std::string> files_;
    const std::vector<std::string> functions_;
    const Fail fail_;

    // Written by the loading thread only, before ready_ turns true; read
    // after it is.
    std::vector<void*> addresses_;
    std::atomic<bool> ready_{false};

    enum class State { idle, loading, loaded, failed };
    std::mutex mutex_;  // guards state_ and failure_
    std::condition_variable done_;
    State state_ = State::idle;
    std::string failure_;
};

}  // namespace kivo

// For a list of functions written as F(return type, name, (parameters),
// (arguments)): the table's index of each (an enum's body), and its name (an
// initialiser list's body).
#define KIVO_LIBRARY_INDEX(ret, name, params, args) name##Index,
#define KIVO_LIBRARY_NAME(ret, name, params, args) #name,

// For each function of LIST, a function of the library's own name and type
// that calls through the table of KIVO_LIBRARY_LOADER (an expression the
// file defines, then undefines) at `name##Index` (the indices in an unnamed
// namespace at global scope); the compiler checks each against the
// library's declaration. Hidden: exported, they would stand in for the
// library's own functions when its libraries call each other.
#define KIVO_LIBRARY_FORWARDERS(LIST) \
    _Pragma("GCC visibility push(hidden)") extern "C" {LIST(KIVO_LIBRARY_FORWARDER)} _Pragma("GCC visibility pop")
// The arguments are a type, a name and two lists in parentheses already.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KIVO_LIBRARY_FORWARDER(ret, name, params, args)                                                \
    ret name params {                                                                                  \
        return reinterpret_cast<decltype(&::name)>((KIVO_LIBRARY_LOADER).entries()[name##Index]) args; \
    }
// NOLINTEND(bugprone-macro-parentheses)
