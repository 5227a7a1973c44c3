// The sanitizer build runs Boost.Context's ucontext fibers (CMakeLists.txt),
// which take the record of each thread's running fiber from the library; the
// packaged library is built for the default fibers only, so the record is
// kept here. The normal build compiles nothing of this file.
#if defined(BOOST_USE_UCONTEXT)

#include <boost/context/fiber.hpp>

namespace boost::context::detail {

fiber_activation_record*& fiber_activation_record::current() noexcept {
    // The thread's own context, recorded the first time the thread asks.
    thread_local fiber_activation_record main_context;
    thread_local fiber_activation_record* running = &main_context;
    return running;
}

}  // namespace boost::context::detail

#endif
