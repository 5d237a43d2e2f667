#pragma once
// Calls into a shared library that is opened on its first use instead of at program start. Large
// libraries that few runs need (the movie codecs, the mail client, the GTK dialogs) each bring
// dozens of dependencies, which the loader would otherwise map and relocate in every process.
//
// A binding file includes the library's own headers and defines each function it uses under the
// library's own name, so callers stay unchanged:
//     LAZY_FUNCTION(kAvCodec, avcodec_open2, 3)
// The parameter and result types are taken from the header's declaration; a wrong parameter count
// does not compile (two C functions of one name). The first call opens the library by its SONAME
// and looks the symbol up; later calls go straight through. A missing library or symbol ends the
// process with a message naming both, as the loader ends a program whose library is missing at
// start (the callers have no error path for it). Binding files should declare the
// headers hidden (#pragma GCC visibility push(hidden)) so that the program does not export the
// stand-ins to the libraries it opens. Any thread may call.
#include "script/ScriptApi.h"

#include <atomic>
#include <tuple>

// The address of `symbol` in the library `soname` (opened with RTLD_NOW | RTLD_LOCAL, never
// closed). Never null: prints "ERROR: ..." to stderr and aborts when either is missing.
ORVEL_API void* LazyLibrarySymbol(const char* soname, const char* symbol);
// True when the library `soname` is loaded in this process (whether by us or by the loader).
ORVEL_API bool LazyLibraryLoaded(const char* soname);

template <typename Function> struct LazyTraits;
template <typename Result, typename... Args> struct LazyTraits<Result(Args...)> {
    using Pointer = Result (*)(Args...);
    using ResultType = Result;
    template <int Index> using Arg = std::tuple_element_t<Index, std::tuple<Args...>>;
};
template <typename Result, typename... Args> struct LazyTraits<Result(Args..., ...)> {
    using Pointer = Result (*)(Args..., ...);
};

// The real function behind `slot`, looked up on the first call. Two threads that race here look
// the symbol up twice and store the same address.
template <typename Function>
typename LazyTraits<Function>::Pointer LazyResolve(std::atomic<void*>& slot, const char* soname,
                                                   const char* symbol) {
    void* address = slot.load(std::memory_order_acquire);
    if (!address) {
        address = LazyLibrarySymbol(soname, symbol);
        slot.store(address, std::memory_order_release);
    }
    return reinterpret_cast<typename LazyTraits<Function>::Pointer>(address);
}

#define LAZY_ARG(name, index) typename LazyTraits<decltype(name)>::template Arg<index>
#define LAZY_PARAMS_0(n)
#define LAZY_PARAMS_1(n) LAZY_ARG(n, 0) a0
#define LAZY_PARAMS_2(n) LAZY_PARAMS_1(n), LAZY_ARG(n, 1) a1
#define LAZY_PARAMS_3(n) LAZY_PARAMS_2(n), LAZY_ARG(n, 2) a2
#define LAZY_PARAMS_4(n) LAZY_PARAMS_3(n), LAZY_ARG(n, 3) a3
#define LAZY_PARAMS_5(n) LAZY_PARAMS_4(n), LAZY_ARG(n, 4) a4
#define LAZY_PARAMS_6(n) LAZY_PARAMS_5(n), LAZY_ARG(n, 5) a5
#define LAZY_PARAMS_7(n) LAZY_PARAMS_6(n), LAZY_ARG(n, 6) a6
#define LAZY_PARAMS_8(n) LAZY_PARAMS_7(n), LAZY_ARG(n, 7) a7
#define LAZY_PARAMS_9(n) LAZY_PARAMS_8(n), LAZY_ARG(n, 8) a8
#define LAZY_PARAMS_10(n) LAZY_PARAMS_9(n), LAZY_ARG(n, 9) a9
#define LAZY_PARAMS_11(n) LAZY_PARAMS_10(n), LAZY_ARG(n, 10) a10
#define LAZY_ARGS_0
#define LAZY_ARGS_1 a0
#define LAZY_ARGS_2 LAZY_ARGS_1, a1
#define LAZY_ARGS_3 LAZY_ARGS_2, a2
#define LAZY_ARGS_4 LAZY_ARGS_3, a3
#define LAZY_ARGS_5 LAZY_ARGS_4, a4
#define LAZY_ARGS_6 LAZY_ARGS_5, a5
#define LAZY_ARGS_7 LAZY_ARGS_6, a6
#define LAZY_ARGS_8 LAZY_ARGS_7, a7
#define LAZY_ARGS_9 LAZY_ARGS_8, a8
#define LAZY_ARGS_10 LAZY_ARGS_9, a9
#define LAZY_ARGS_11 LAZY_ARGS_10, a10

// Defines the C function `name` (declared by the library's header, with `arity` parameters) as a
// call through to the same function of the library `soname`.
#define LAZY_FUNCTION(soname, name, arity)                                                                   \
    extern "C" typename LazyTraits<decltype(name)>::ResultType(name)(LAZY_PARAMS_##arity(name)) {            \
        static std::atomic<void*> slot{nullptr};                                                             \
        return LazyResolve<decltype(name)>(slot, soname, #name)(LAZY_ARGS_##arity);                          \
    }

// For a stand-in written by hand (a variadic function that reads its values itself): the real
// function `name` of `soname`, as a pointer of the header's type.
#define LAZY_REAL(soname, name)                                                                              \
    ([]() {                                                                                                  \
        static std::atomic<void*> slot{nullptr};                                                             \
        return LazyResolve<decltype(name)>(slot, soname, #name);                                             \
    }())
