// The compiled part of Asio and Beast for the whole program: every file includes their headers
// with separate compilation on (see the top-level CMakeLists.txt), so the functions that are not
// templates live here once.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
