/*
 * Defines these where complete.hpp makes the held types complete, as unique_ptr's deleter needs.
 */
#include "container/complete.hpp"

namespace container {

Repository::Repository() = default;
Repository::~Repository() = default;
Helper::Helper() = default;
Helper::~Helper() = default;
Service::Service() = default;
Service::~Service() = default;

}  // namespace container
