// The one translation unit that compiles the Boost.JSON and Boost.URL sources;
// Debian ships no built libraries for them.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
